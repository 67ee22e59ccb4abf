// The File Association submenu of the running window, in temporary XDG folders checked with
// xdg-mime: the check marks and the FileAssociation keys follow what was really registered.
#include "window_fixture.h"

#include <QDir>
#include <QProcess>

namespace vorn {
namespace {

class AssociationWiring : public test::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(xdg.isValid());
        for (const char* name : { "XDG_DATA_HOME", "XDG_CONFIG_HOME" })
            saved.append(qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
        qputenv("XDG_DATA_HOME", (xdg.path() + "/data").toUtf8());
        qputenv("XDG_CONFIG_HOME", (xdg.path() + "/config").toUtf8());
        test::writeFile(xdg.path() + "/data/applications/other.desktop",
            "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %f\n");
        test::writeFile(xdg.path() + "/config/mimeapps.list", "[Default Applications]\naudio/mpeg=other.desktop;\n");
    }
    void TearDown() override
    {
        const char* names[] = { "XDG_DATA_HOME", "XDG_CONFIG_HOME" };
        for (int i = 0; i < 2; ++i) {
            if (saved[i].isNull())
                qunsetenv(names[i]);
            else
                qputenv(names[i], saved[i]);
        }
        WindowTest::TearDown();
    }
    QString queryDefault(const QString& type)
    {
        QProcess p;
        p.start("xdg-mime", { "query", "default", type });
        EXPECT_TRUE(p.waitForFinished(20000));
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    QTemporaryDir xdg;
    QList<QByteArray> saved;
};

TEST_F(AssociationWiring, TheMp3ItemTakesAndGivesBackTheTypeAndAFailureLeavesItUnchecked)
{
    start();
    QAction* mp3 = act("MP31");
    ASSERT_FALSE(mp3->isChecked());
    mp3->trigger();
    EXPECT_TRUE(mp3->isChecked());
    EXPECT_EQ(setting("FileAssociation", "MP3"), "1");
    EXPECT_EQ(queryDefault("audio/mpeg"), "vornplayer.desktop");
    EXPECT_TRUE(errors.isEmpty());

    mp3->trigger();
    EXPECT_FALSE(mp3->isChecked());
    EXPECT_EQ(setting("FileAssociation", "MP3"), "0");
    EXPECT_EQ(queryDefault("audio/mpeg"), "other.desktop");

    // AAC registers M4A and AAC and writes both keys; MP1 has no audio type and only its key.
    act("M4A1")->trigger();
    EXPECT_EQ(setting("FileAssociation", "M4A"), "1");
    EXPECT_EQ(setting("FileAssociation", "AAC"), "1");
    EXPECT_EQ(queryDefault("audio/mp4"), "vornplayer.desktop");
    act("MP11")->trigger();
    EXPECT_EQ(setting("FileAssociation", "MP1"), "1");

    // A config folder that cannot be made: the item stays unchecked, the key unwritten, and the
    // user is told.
    test::writeFile(xdg.path() + "/blocked", "x");
    qputenv("XDG_CONFIG_HOME", (xdg.path() + "/blocked").toUtf8());
    act("FLAC1")->trigger();
    EXPECT_FALSE(act("FLAC1")->isChecked());
    EXPECT_EQ(setting("FileAssociation", "FLAC"), "");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains("Unable to write to")) << errors.first().toStdString();
}

TEST_F(AssociationWiring, SelectAllChecksEveryItemAndStoresEveryKey)
{
    start();
    act("SelectAll1")->trigger();
    for (const char* item : { "MP31", "OGG1", "M4A1", "CDA1", "PLS1", "mod1" })
        EXPECT_TRUE(act(item)->isChecked()) << item;
    EXPECT_EQ(queryDefault("audio/x-mod"), "vornplayer.desktop");
    // The keys the next start reads its check marks from (and Select All with them).
    for (const char* key : { "MP3", "MP2", "MP1", "OGG", "WMA", "FLAC", "WAV", "M4A", "AAC", "CDA", "IT",
             "XM", "S3M", "MTM", "UMX", "MO3", "MOD", "AIFF", "AC3", "APE", "MPC", "OFR", "SPX", "TTA", "WV",
             "M3U", "PLS" })
        EXPECT_EQ(setting("FileAssociation", key), "1") << key;
}

} // namespace
} // namespace vorn
