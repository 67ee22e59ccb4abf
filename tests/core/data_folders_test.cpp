// Language files, themes and plug-ins found in two folders, the user's data folder first and then
// the program folder: which file a name gives, what the menus list, and that nothing is copied.
#include "core_test_home.h"

#include "data_folders.h"
#include "settings.h"
#include "theme_file.h"

#include <QDateTime>
#include <QFileInfo>

using namespace vorn;

namespace {

class DataFolders : public vorn::test::CoreHome {
protected:
    // Two folders standing for the user's and the program's "Theme" (or "language") folder.
    QString user() const { return tempPath() + "/user/"; }
    QString shipped() const { return tempPath() + "/shipped/"; }
    QStringList folders() const { return { user(), shipped() }; }

    // Writes a file whose modification time is `age` hours before the test began.
    void writeAged(const QString& path, int ageHours)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        writeBytes(path, "x");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            f.setFileTime(now_.addSecs(-3600 * ageHours), QFileDevice::FileModificationTime));
    }

private:
    const QDateTime now_ = QDateTime::currentDateTime();
};

} // namespace

TEST_F(DataFolders, AFileOfTheUserOrOneShippedNewerWins)
{
    struct File {
        const char* folder; // "user" or "shipped"
        const char* name;
        int ageHours;
    };
    struct Case {
        const char* name;
        std::vector<File> files;
        const char* lookedUp;
        const char* expected; // folder + "/" + file name
    };
    const Case cases[] = {
        { "only the user's own", { { "user", "Mine.ini", 1 } }, "Mine.ini", "user/Mine.ini" },
        { "only shipped", { { "shipped", "Dark.ini", 1 } }, "Dark.ini", "shipped/Dark.ini" },
        { "user's copy changed after the shipped one",
            { { "user", "Dark.ini", 1 }, { "shipped", "Dark.ini", 50 } }, "Dark.ini",
            "user/Dark.ini" },
        { "shipped file of an upgrade, newer than an old copy",
            { { "user", "Dark.ini", 50 }, { "shipped", "Dark.ini", 1 } }, "Dark.ini",
            "shipped/Dark.ini" },
        { "same age: the user's", { { "user", "Dark.ini", 5 }, { "shipped", "Dark.ini", 5 } },
            "Dark.ini", "user/Dark.ini" },
        { "shipped, found without regard to case", { { "shipped", "English.lng", 1 } },
            "english.lng", "shipped/English.lng" },
        { "user's, found without regard to case, newer than the shipped one",
            { { "user", "english.lng", 1 }, { "shipped", "English.lng", 50 } }, "English.lng",
            "user/english.lng" },
        { "a folder of that name is no file", { { "shipped", "Dark.ini", 1 } }, "Light.ini",
            "user/Light.ini" },
        { "in neither folder: the user's path", {}, "Night.ini", "user/Night.ini" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(user()).removeRecursively();
        QDir(shipped()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(user() + "Light.ini"));
        for (const File& f : c.files)
            writeAged(tempPath() + "/" + f.folder + "/" + f.name, f.ageHours);
        EXPECT_EQ(findDataFile(folders(), QString::fromUtf8(c.lookedUp)),
            tempPath() + "/" + QString::fromUtf8(c.expected));
    }
}

TEST_F(DataFolders, MenusListTheFilesOfBothFoldersOnce)
{
    for (const char* name : { "Mine.ini", "Dark.ini", "notes.txt" })
        writeAged(user() + name, 1);
    for (const char* name :
        { "Dark.ini", "Default.ini", "High Contrast.ini", "light.ini", "Old.INI" })
        writeAged(shipped() + name, 1);
    EXPECT_EQ(themeNames(folders()),
        QStringList({ "Dark", "Default", "High Contrast", "light", "Mine" }));
    EXPECT_EQ(dataFolderEntries(folders(), QDir::Files),
        QStringList({ "Dark.ini", "Default.ini", "High Contrast.ini", "light.ini", "Mine.ini",
            "notes.txt", "Old.INI" }));
    // A folder that does not exist adds nothing.
    EXPECT_EQ(themeNames(QStringList { tempPath() + "/none/", shipped() }),
        QStringList({ "Dark", "Default", "High Contrast", "light" }));
    EXPECT_TRUE(themeNames(QStringList { tempPath() + "/none/" }).isEmpty());
}

TEST_F(DataFolders, ThePlayerHomeOverrideStillFindsTheShippedFolders)
{
    // VORNPLAYER_HOME names the user's folder; the shipped files stay beside the program.
    const QString program = QFileInfo(QFile::symLinkTarget("/proc/self/exe")).absolutePath() + "/";
    EXPECT_EQ(programDir(), program);
    EXPECT_EQ(
        dataFolders("Theme"), QStringList({ programFolder() + "Theme/", program + "Theme/" }));
    EXPECT_EQ(dataFolders("language"),
        QStringList({ programFolder() + "language/", program + "language/" }));
    // The program folder itself as the home: one folder.
    const vorn::test::ScopedEnv same("VORNPLAYER_HOME", program);
    EXPECT_EQ(dataFolders("Plug-ins"), QStringList({ program + "Plug-ins/" }));
}

TEST_F(DataFolders, ThePerUserFolderIsMadeButNothingIsCopiedIntoIt)
{
    const vorn::test::ScopedEnv xdg("XDG_DATA_HOME", tempPath() + "/data");
    const QString data = userDataDir();
    EXPECT_EQ(data, tempPath() + "/data/vornplayer/");
    EXPECT_TRUE(QFileInfo(data).isDir());
    EXPECT_EQ(QDir(data).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList());
}
