// File associations in temporary XDG folders, checked with the desktop's own tools
// (xdg-mime, desktop-file-validate) and against mimeapps.list files as users have them.
#include "platform/file_associations.h"

#include "core/ini_file.h"
#include "desktop_test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vorn {
namespace {

// Checks which MIME types the menu items claim, how one key of a mimeapps.list is edited as text,
// and what switching items on and off does to files, settings and the answers of xdg-mime. The
// tests that touch files share a fixture that points the XDG variables into a fresh temporary
// folder and puts them back afterwards. Its set() builds a new FileAssociations for each call, so
// a later call can know the former defaults only from what was stored. Tests then compare the
// tool's answer, the raw bytes and the backup kept for the type.
const AssociationItem& item(const char* caption)
{
    for (const AssociationItem& i : associationItems())
        if (qstrcmp(i.caption, caption) == 0)
            return i;
    // The test is marked as failed but goes on; the first item is returned because a reference
    // needs an object.
    ADD_FAILURE() << "no item " << caption;
    return associationItems().front();
}

TEST(FileAssociationTypes, OnlyAudioTypesAreTaken)
{
    test::ensureApplication();
    ASSERT_EQ(associationItems().size(), 26u);
    struct Case {
        const char* caption;
        QStringList mustHave;
        QStringList mustNotHave;
    };
    // mustNotHave names types of the same format family that are not audio: MOD must bring
    // audio/x-mod without application/x-object.
    const Case cases[] = {
        { "MP3", { "audio/mpeg" }, {} },
        { "MP2", { "audio/mp2" }, { "video/mpeg" } },
        { "OGG", { "audio/ogg", "audio/x-vorbis+ogg" }, { "video/ogg" } },
        { "MOD", { "audio/x-mod" }, { "application/x-object" } },
        { "AAC", { "audio/mp4", "audio/aac" }, {} },
        { "M3U", { "audio/x-mpegurl" }, { "application/vnd.apple.mpegurl" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        const QStringList types = itemMimeTypes(item(c.caption));
        for (const QString& t : c.mustHave)
            EXPECT_TRUE(types.contains(t)) << types.join(' ').toStdString();
        for (const QString& t : c.mustNotHave)
            EXPECT_FALSE(types.contains(t));
    }
    // The table covers six items; this loop holds all 26 to the audio/ prefix.
    for (const AssociationItem& i : associationItems())
        for (const QString& t : itemMimeTypes(i))
            EXPECT_TRUE(t.startsWith("audio/")) << i.caption << " " << t.toStdString();
    // An empty list is a valid result: these items stay in the menu but have no type to register.
    for (const char* none : { "MP1", "UMX", "OFR", "CDA" })
        EXPECT_TRUE(itemMimeTypes(item(none)).isEmpty()) << none;
    // Shared types: MOD and MTM, OGG and SPX.
    EXPECT_TRUE(itemMimeTypes(item("MTM")).contains("audio/x-mod"));
    const QStringList spx = itemMimeTypes(item("SPX"));
    // One type in common is enough; which one it is depends on the MIME database.
    EXPECT_TRUE(std::any_of(spx.begin(), spx.end(), [](const QString& t) { return itemMimeTypes(item("OGG")).contains(t); }));
}

TEST(MimeAppsListEditing, OneKeyChangesAndEverythingElseStaysByteForByte)
{
    struct Case {
        const char* name;
        QByteArray before;
        QString type, value;
        QByteArray after;
    };
    // A line that is replaced keeps its own line end. In the duplicate group case audio/mpeg=2; in
    // the second group is neither changed nor taken for the current value. A missing final line
    // end is supplied only when the new text goes after it: "k=v" stays unterminated when the key
    // lands in an earlier group, but gets its "\n" when the group is appended.
    const Case cases[] = {
        { "missing file", "", "audio/mpeg", "vornplayer.desktop;", "[Default Applications]\naudio/mpeg=vornplayer.desktop;\n" },
        { "other groups and comments kept", "# mine\n[Added Associations]\naudio/mpeg=a.desktop;\n\n[Default Applications]\n# c\ntext/plain=ed.desktop;\n",
            "audio/mpeg", "vornplayer.desktop;",
            "# mine\n[Added Associations]\naudio/mpeg=a.desktop;\n\n[Default Applications]\n# c\ntext/plain=ed.desktop;\naudio/mpeg=vornplayer.desktop;\n" },
        { "CRLF kept", "[Default Applications]\r\naudio/mpeg=old.desktop;\r\ntext/plain=ed.desktop;\r\n",
            "audio/mpeg", "vornplayer.desktop;",
            "[Default Applications]\r\naudio/mpeg=vornplayer.desktop;\r\ntext/plain=ed.desktop;\r\n" },
        { "new key after the group's last key, not after blank lines",
            "[Default Applications]\nx/y=a;\n\n[Other]\nk=v", "audio/ogg", "vornplayer.desktop;",
            "[Default Applications]\nx/y=a;\naudio/ogg=vornplayer.desktop;\n\n[Other]\nk=v" },
        { "duplicate groups: the first one is edited", "[Default Applications]\na/b=1;\n[Default Applications]\naudio/mpeg=2;\n",
            "audio/mpeg", "vornplayer.desktop;",
            "[Default Applications]\na/b=1;\naudio/mpeg=vornplayer.desktop;\n[Default Applications]\naudio/mpeg=2;\n" },
        { "removal removes the line only", "[Default Applications]\naudio/mpeg=vornplayer.desktop;\nx/y=a;\n", "audio/mpeg", "",
            "[Default Applications]\nx/y=a;\n" },
        { "last line without line end", "[Default Applications]\nx/y=a;", "audio/mpeg", "v.desktop;",
            "[Default Applications]\nx/y=a;\naudio/mpeg=v.desktop;\n" },
        { "file without the group and without a final line end", "[Other]\nk=v", "audio/mpeg", "v.desktop;",
            "[Other]\nk=v\n\n[Default Applications]\naudio/mpeg=v.desktop;\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MimeAppsList list(c.before);
        list.setDefault(c.type, c.value);
        EXPECT_EQ(list.bytes().toStdString(), c.after.toStdString());
        // An empty value asks for removal, and a missing key reads as empty, so this check holds
        // for removals too.
        EXPECT_EQ(list.defaultValue(c.type), c.value);
    }
}

// Gives each test its own data, config and settings paths, two stub programs that xdg-mime
// accepts, and a record of which items are on.
class Associations : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::ensureApplication();
        // A failed assertion here also keeps the test body from running.
        ASSERT_TRUE(dir.isValid());
        data = dir.path() + "/data";
        config = dir.path() + "/config";
        settings = dir.path() + "/settings.ini";
        QDir().mkpath(data + "/applications");
        const char* names[] = { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CURRENT_DESKTOP" };
        // A null array records that the variable was unset. TearDown tells that from a variable
        // set to an empty value by isNull. The values must be saved before the first qputenv
        // below.
        for (int i = 0; i < 4; ++i)
            saved[i] = qEnvironmentVariableIsSet(names[i]) ? qgetenv(names[i]) : QByteArray();
        qputenv("XDG_DATA_HOME", data.toUtf8());
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        // The shared MIME database is found through XDG_DATA_DIRS too.
        qputenv("XDG_DATA_DIRS", (dir.path() + "/system:/usr/local/share:/usr/share").toUtf8());
        // With a desktop named, xdg-mime may ask that desktop's own tools, and a list such as
        // gnome-mimeapps.list would come before the mimeapps.list under test.
        qunsetenv("XDG_CURRENT_DESKTOP");
        // The program that played MP3 files before.
        // Its program exists: xdg-mime passes over a default whose program is missing and
        // would then report whatever player this machine has installed.
        const QString other = dir.path() + "/bin/other";
        writeFile(other, "#!/bin/sh\n");
        QFile::setPermissions(other, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The entry also claims audio/x-mod, which the test of shared types needs as the former
        // default.
        writeFile(data + "/applications/other.desktop",
            "[Desktop Entry]\nType=Application\nName=Other\nExec=" + other.toUtf8()
                + " %f\nMimeType=audio/mpeg;audio/x-mod;\n");
        // xdg-mime takes the first word of Exec as the program and wants it to exist.
        program = dir.path() + "/VornPlayer/VornPlayer";
        writeFile(program, "#!/bin/sh\n");
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void TearDown() override
    {
        // The same order as in SetUp, since saved is matched to the names by index.
        const char* names[] = { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CURRENT_DESKTOP" };
        for (int i = 0; i < 4; ++i) {
            if (saved[i].isNull())
                qunsetenv(names[i]);
            else
                qputenv(names[i], saved[i]);
        }
    }
    // Creates the missing folders and replaces the whole file. It returns void because ASSERT_TRUE
    // needs that; a failure leaves only this function, not the calling test.
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // A missing or unreadable file reads as empty, so a test that expects content fails on the
    // comparison.
    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The child process inherits the variables set with qputenv and so looks in the temporary
    // folders. The answer is a bare name such as other.desktop, without the semicolon of the list
    // file.
    QString queryDefault(const QString& type)
    {
        QProcess p;
        p.start("xdg-mime", { "query", "default", type });
        EXPECT_TRUE(p.waitForFinished(20000));
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    // Sets items on or off the way the menu does: the FileAssociation keys are the memory of
    // which items are on.
    QString set(std::initializer_list<const char*> captions, bool on)
    {
        // A new object each time, as after a restart of the program: the former defaults have to
        // come from the settings file.
        FileAssociations associations(program, settings);
        std::vector<FileAssociations::Change> changes;
        for (const char* c : captions)
            changes.push_back({ &item(c), on });
        // The callback must describe the items as they will be after the change. With MOD and MTM
        // on and MOD being switched off it answers false for MOD and true for MTM, so their shared
        // type is still needed. Items not yet in the map count as off.
        const QString error = associations.apply(changes, [&](const AssociationItem& i) {
            for (const char* c : captions)
                if (qstrcmp(i.caption, c) == 0)
                    return on;
            return state.value(QLatin1String(i.caption));
        });
        // After an error the map keeps its old values, as the change did not take place.
        if (error.isEmpty())
            for (const char* c : captions)
                state[QLatin1String(c)] = on;
        return error;
    }
    // Tells three states apart: "(none)" when no key was written, "" after the type was given
    // back, and otherwise the saved value, which is "-" if there was no default.
    QString backup(const QString& type) { return IniFile(settings).read("FileAssociationBackup", type, "(none)"); }

    QTemporaryDir dir;
    QString data, config, settings, program;
    QByteArray saved[4];
    QHash<QString, bool> state;
};

TEST_F(Associations, TakingMp3AndGivingItBackRestoresTheFormerDefault)
{
    writeFile(config + "/mimeapps.list", "# kept\n[Default Applications]\naudio/mpeg=other.desktop;\ntext/plain=ed.desktop;\n");
    // Proves that xdg-mime reads the temporary folders; otherwise the later answers would say
    // nothing.
    ASSERT_EQ(queryDefault("audio/mpeg"), "other.desktop");

    // An empty string means success; anything else is the message for the user.
    ASSERT_EQ(set({ "MP3" }, true), QString());
    EXPECT_EQ(queryDefault("audio/mpeg"), "vornplayer.desktop");
    EXPECT_EQ(backup("audio/mpeg"), "other.desktop;");
    QProcess validate;
    validate.start("desktop-file-validate", { data + "/applications/vornplayer.desktop" });
    ASSERT_TRUE(validate.waitForFinished(20000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
    // This path has no characters that need quoting, so it must appear as it is.
    EXPECT_TRUE(readFile(data + "/applications/vornplayer.desktop").contains("Exec=" + program.toUtf8() + " %f\n"));

    // Taking it again (Select All over a checked item) keeps the first backup.
    ASSERT_EQ(set({ "MP3" }, true), QString());
    // If the second take saved the current default, the backup would be vornplayer.desktop and
    // giving back could never restore the other program.
    EXPECT_EQ(backup("audio/mpeg"), "other.desktop;");

    ASSERT_EQ(set({ "MP3" }, false), QString());
    EXPECT_EQ(queryDefault("audio/mpeg"), "other.desktop");
    EXPECT_EQ(backup("audio/mpeg"), "");
    // The whole file is compared, so the comment and the text/plain line must have survived both
    // edits.
    EXPECT_EQ(readFile(config + "/mimeapps.list"), "# kept\n[Default Applications]\naudio/mpeg=other.desktop;\ntext/plain=ed.desktop;\n");
}

TEST_F(Associations, TheEntryStartsAProgramWhoseFolderNameHoldsSpacesQuotesAndPercent)
{
    const QString odd = dir.path() + "/Vorn Player's \"folder\" 100% $HOME `x`\\/VornPlayer";
    const QString path = dir.path() + "/odd.desktop";
    writeFile(path, FileAssociations::desktopEntry(odd));
    QProcess validate;
    validate.start("desktop-file-validate", { path });
    ASSERT_TRUE(validate.waitForFinished(20000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
    // Unescaped by the rules of the desktop entry standard, Exec gives back the path whole.
    const QByteArray entry = readFile(path);
    QString exec = QString::fromUtf8(entry.mid(entry.indexOf("Exec=") + 5).split('\n').first());
    QString value;
    // Undoes the outer layer first: \\$ in the file becomes \$ here. The index test keeps a lone
    // backslash at the end from reading past the string.
    for (int i = 0; i < exec.size(); ++i) // string escapes of the file format
        value += (exec[i] == '\\' && i + 1 < exec.size()) ? exec[++i] : exec[i];
    ASSERT_TRUE(value.startsWith('"') && value.endsWith("\" %f"));
    QString argument;
    // Drops the opening quote and the four characters of the ending, quote, space, percent and f:
    // five in all.
    const QString quoted = value.mid(1, value.size() - 5);
    for (int i = 0; i < quoted.size(); ++i) // escapes inside a quoted argument
        argument += (quoted[i] == '\\' && i + 1 < quoted.size()) ? quoted[++i] : quoted[i];
    // Only now is %% a plain percent sign; the field code %f was cut off above, so it can't be
    // mistaken for part of the path.
    argument.replace("%%", "%");
    EXPECT_EQ(argument, odd);
}

TEST_F(Associations, AnotherProgramsLaterChoiceIsLeftAloneAndAMissingFormerDefaultIsNotRestored)
{
    // gone.desktop has no entry file anywhere, while other.desktop was written by SetUp.
    writeFile(config + "/mimeapps.list", "[Default Applications]\naudio/mpeg=gone.desktop;\naudio/flac=other.desktop;\n");
    ASSERT_EQ(set({ "MP3", "FLAC" }, true), QString());
    EXPECT_EQ(queryDefault("audio/flac"), "vornplayer.desktop");
    // Another program takes FLAC meanwhile.
    MimeAppsList list(readFile(config + "/mimeapps.list"));
    // The default is no longer ours, so switching FLAC off must not put other.desktop back over
    // it.
    list.setDefault("audio/flac", "third.desktop;");
    writeFile(config + "/mimeapps.list", list.bytes());

    ASSERT_EQ(set({ "MP3", "FLAC" }, false), QString());
    const MimeAppsList after(readFile(config + "/mimeapps.list"));
    EXPECT_EQ(after.defaultValue("audio/flac"), "third.desktop;");
    // gone.desktop no longer exists: no dangling default is written back.
    EXPECT_EQ(after.defaultValue("audio/mpeg"), "");
}

TEST_F(Associations, SharedTypesStayWhileAnyItemNeedsThemAndItemsWithoutTypesRegisterNothing)
{
    writeFile(config + "/mimeapps.list", "[Default Applications]\naudio/x-mod=other.desktop;\n");
    // MOD takes audio/x-mod first, so other.desktop is saved now. The backup has to outlast MOD
    // being switched off, because MTM holds the type until its own release.
    ASSERT_EQ(set({ "MOD" }, true), QString());
    ASSERT_EQ(set({ "MTM" }, true), QString());
    ASSERT_EQ(set({ "MOD" }, false), QString());
    EXPECT_EQ(queryDefault("audio/x-mod"), "vornplayer.desktop"); // MTM still needs it
    ASSERT_EQ(set({ "MTM" }, false), QString());
    EXPECT_EQ(queryDefault("audio/x-mod"), "other.desktop");

    const QByteArray before = readFile(config + "/mimeapps.list");
    // Switching on items without types succeeds and leaves the list byte for byte as it was.
    ASSERT_EQ(set({ "MP1", "UMX", "OFR", "CDA" }, true), QString());
    EXPECT_EQ(readFile(config + "/mimeapps.list"), before);
}

TEST_F(Associations, SelectAllTakesEveryAudioTypeInOneWrite)
{
    std::vector<FileAssociations::Change> all;
    for (const AssociationItem& i : associationItems())
        all.push_back({ &i, true });
    FileAssociations associations(program, settings);
    // All items count as on once the change is made, so the callback needs no map.
    ASSERT_EQ(associations.apply(all, [](const AssociationItem&) { return true; }), QString());
    const MimeAppsList list(readFile(config + "/mimeapps.list"));
    // defaultApplication gives the name alone, whereas defaultValue returns the raw value with its
    // semicolon.
    for (const AssociationItem& i : associationItems())
        for (const QString& t : itemMimeTypes(i))
            EXPECT_EQ(list.defaultApplication(t), "vornplayer.desktop") << t.toStdString();
    EXPECT_EQ(backup("audio/mpeg"), "-"); // there was no default
    for (auto& c : all)
        c.on = false;
    ASSERT_EQ(associations.apply(all, [](const AssociationItem&) { return false; }), QString());
    // With no former defaults each line is removed; the group header that was added stays.
    EXPECT_EQ(readFile(config + "/mimeapps.list"), "[Default Applications]\n");
}

TEST_F(Associations, UnwritablePlacesGiveAClearMessageAndChangeNothing)
{
    // A read-only mimeapps.list.
    writeFile(config + "/mimeapps.list", "[Default Applications]\naudio/mpeg=other.desktop;\n");
    QFile::setPermissions(config + "/mimeapps.list", QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    EXPECT_EQ(set({ "MP3" }, true), "Unable to write to " + config + "/mimeapps.list");
    EXPECT_EQ(readFile(config + "/mimeapps.list"), "[Default Applications]\naudio/mpeg=other.desktop;\n");
    // The backup must not be stored when the list can't be written, or a default that was never
    // taken would look taken.
    EXPECT_EQ(backup("audio/mpeg"), "(none)");

    // A config folder that is a file.
    const QString blocked = dir.path() + "/blocked";
    writeFile(blocked, "x");
    qputenv("XDG_CONFIG_HOME", blocked.toUtf8());
    // The folder can't be created below a regular file. Only the presence of a message is checked
    // here, not its wording.
    EXPECT_FALSE(set({ "MP3" }, true).isEmpty());
    EXPECT_EQ(readFile(blocked), "x");
    EXPECT_EQ(backup("audio/mpeg"), "(none)");

    // Unset variables: the XDG defaults under the home folder.
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");
    EXPECT_EQ(FileAssociations::configHome(), QDir::homePath() + "/.config");
    EXPECT_EQ(FileAssociations::dataHome(), QDir::homePath() + "/.local/share");
    // The XDG rules allow absolute paths only, so a relative one counts as unset.
    qputenv("XDG_CONFIG_HOME", "relative/ignored");
    EXPECT_EQ(FileAssociations::configHome(), QDir::homePath() + "/.config");
}

TEST_F(Associations, ALargeListWithCrLfIsEditedInPlace)
{
    QByteArray big = "[Added Associations]\r\n";
    // Adds entries until the list reaches 1 MiB; the size ends the loop, not the counter.
    for (int i = 0; big.size() < 1024 * 1024; ++i)
        big += "application/x-test-" + QByteArray::number(i) + "=some-application-" + QByteArray::number(i) + ".desktop;\r\n";
    big += "[Default Applications]\r\naudio/mpeg=other.desktop;\r\n";
    writeFile(config + "/mimeapps.list", big);
    ASSERT_EQ(set({ "MP3" }, true), QString());
    QByteArray expected = big;
    // The filler holds application/ types only, so this replaces just the one line in the last
    // group.
    expected.replace("audio/mpeg=other.desktop;", "audio/mpeg=vornplayer.desktop;");
    // A plain comparison, since EXPECT_EQ would print a megabyte of text on failure.
    EXPECT_TRUE(readFile(config + "/mimeapps.list") == expected);
    ASSERT_EQ(set({ "MP3" }, false), QString());
    EXPECT_TRUE(readFile(config + "/mimeapps.list") == big);
}

} // namespace
} // namespace vorn
