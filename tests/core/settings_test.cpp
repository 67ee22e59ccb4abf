// The settings store: kinds, defaults, case rules, the protected Proxy value, appDir.
#include "core_test_home.h"

#include "protected_value.h"
#include "settings.h"

#include <QFileInfo>

#include <sodium.h>
#include <sys/stat.h>

using namespace vorn;

namespace {

// Pins the behaviour of the settings store by writing through writeSetting and comparing the exact
// bytes of the ini file, or by placing bytes with writeBytes and reading them back. Values return
// by two ways, the free read functions and SettingsReader, and several tests ask both so that the
// two cannot drift apart. The steps of a test share the file at settingsPath(); the Proxy tests
// also depend on a key file in the user's config folder. Some tests move these places for one
// block with ScopedEnv, so what is checked inside such a block differs from what is checked after
// it.
class Settings : public vorn::test::CoreHome { };

} // namespace

TEST_F(Settings, FirstStartWithoutFileGivesDefaultsAndFirstWriteCreatesIt)
{
    // Without this precondition the checks below would say nothing about a first start. The reads
    // must also stay ahead of the first write, or the second existence check could not show that
    // reading leaves no file behind.
    ASSERT_FALSE(QFileInfo::exists(settingsPath()));
    EXPECT_EQ(settingsFilePath(), settingsPath());
    EXPECT_EQ(readSetting("settings", "Language", "English"), "English");
    EXPECT_EQ(readSettingInt("settings", "Mode", 4), 4);
    EXPECT_TRUE(readSettingBool("settings", "Seekbar", true));
    EXPECT_FALSE(readSettingBool("settings", "OnTop", false));
    EXPECT_FALSE(QFileInfo::exists(settingsPath())) << "a read must not create the file";

    writeSetting("settings", "DonationMsg", "false", kSettingBoolean);
    EXPECT_EQ(readBytes(settingsPath()), "[settings]\r\nDonationMsg=0\r\n");
    // The default 1 differs from the stored 0, so a key that was not found would show up here.
    EXPECT_EQ(readSettingInt("settings", "DonationMsg", 1), 0);
}

TEST_F(Settings, SectionAndKeyNamesIgnoreCase)
{
    // The first write fixes the spelling of the section header. The two writes to "settings" that
    // follow must land under "[Settings]" instead of opening a second section, and each key keeps
    // the spelling it was first written with.
    writeSetting("Settings", "OnTop", "true", kSettingBoolean);
    writeSetting("settings", "ShowTray", "True", kSettingBoolean);
    writeSetting("settings", "history", "1", kSettingBoolean);
    writeSetting("Last.fm", "user", "me", kSettingString);
    EXPECT_TRUE(readSettingBool("settings", "ontop", false));
    EXPECT_TRUE(readSettingBool("SETTINGS", "ShowTray", false));
    EXPECT_TRUE(readSettingBool("Settings", "History", false));
    EXPECT_EQ(readSetting("Last.FM", "User", ""), "me");
    // One section, whatever the spelling.
    EXPECT_EQ(readBytes(settingsPath()),
        "[Settings]\r\nOnTop=1\r\nShowTray=1\r\nhistory=1\r\n[Last.fm]\r\nuser=me\r\n");
}

TEST_F(Settings, StoredTextReadsByKind)
{
    // Where the stored text is a usable number, the int default differs from the expected int, so
    // falling back to the default cannot pass for a successful read.
    struct Case {
        const char* name;
        const char* stored; // nullptr: key absent
        int intDefault;
        int expectedInt;
        bool boolDefault;
        bool expectedBool;
    };
    // A bool is read as a number that is not zero, with its own default when the text is no
    // number. 0xFFFFFFFF fills 32 bits and reads as -1, while 0x100000000 needs one bit more and
    // gives the default 7. The word "true" is no number either, so its two rows differ only by the
    // default they are given.
    const Case cases[] = {
        { "decimal", "42", 7, 42, false, true },
        { "negative", "-3", 7, -3, false, true },
        { "plus sign", "+3", 7, 3, false, true },
        { "hexadecimal", "0x10", 7, 16, false, true },
        { "hexadecimal upper case", "0X1F", 7, 31, false, true },
        { "hexadecimal all bits", "0xFFFFFFFF", 7, -1, false, true },
        { "hexadecimal too wide", "0x100000000", 7, 7, false, false },
        { "0x alone is no number", "0x", 7, 7, true, true },
        { "bad hex digit", "0x1G", 7, 7, false, false },
        { "trailing text", "12abc", 7, 7, false, false },
        { "true typed by hand, default false", "true", 7, 7, false, false },
        { "true typed by hand, default true", "true", 0, 0, true, true },
        { "one", "1", 0, 1, false, true },
        { "five is true", "5", 0, 5, false, true },
        { "zero", "0", 9, 0, true, false },
        { "empty value", "", 9, 9, true, true },
        { "beyond int", "2147483648", 9, 9, false, false },
        { "int max", "2147483647", 9, 2147483647, false, true },
        { "int min", "-2147483648", 9, -2147483647 - 1, false, true },
        { "blanks around", "  12  ", 9, 12, false, true },
        { "inner blank", "1 2", 9, 9, false, false },
        { "absent", nullptr, 9, 9, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray file = "[settings]\r\n";
        // A null pointer leaves the section without the key, while "" writes the line "value="
        // with nothing after it. For numbers and bools both end in the default.
        if (c.stored)
            file += QByteArray("value=") + c.stored + "\r\n";
        writeBytes(settingsPath(), file);
        EXPECT_EQ(readSettingInt("settings", "value", c.intDefault), c.expectedInt);
        EXPECT_EQ(readSettingBool("settings", "value", c.boolDefault), c.expectedBool);
        // Built anew for each case, after the file has been replaced, and held to the same results
        // as the free functions.
        const SettingsReader reader;
        EXPECT_EQ(reader.readInt("settings", "value", c.intDefault), c.expectedInt);
        EXPECT_EQ(reader.readBool("settings", "value", c.boolDefault), c.expectedBool);
    }
}

TEST_F(Settings, WriteConvertsByKind)
{
    struct Case {
        const char* name;
        const char* value;
        int kind;
        const char* stored; // nullptr: nothing written
    };
    // Numbers are stored in decimal whatever form they came in, so 0x10 becomes 16, and a boolean
    // is reduced to 0 or 1, so 7 becomes 1. A value that does not fit its kind, or an unknown
    // kind, is dropped without an error.
    const Case cases[] = {
        { "string as it is", " a b ", kSettingString, " a b " },
        { "empty string kept as a key", "", kSettingString, "" },
        { "integer", "42", kSettingInteger, "42" },
        { "integer from hexadecimal", "0x10", kSettingInteger, "16" },
        { "integer from text is not written", "abc", kSettingInteger, nullptr },
        { "boolean true", "true", kSettingBoolean, "1" },
        { "boolean True", "True", kSettingBoolean, "1" },
        { "boolean TRUE", "TRUE", kSettingBoolean, "1" },
        { "boolean false", "false", kSettingBoolean, "0" },
        { "boolean from 0", "0", kSettingBoolean, "0" },
        { "boolean from a number", "7", kSettingBoolean, "1" },
        { "boolean from text is not written", "yes", kSettingBoolean, nullptr },
        { "kind 0 writes nothing", "x", 0, nullptr },
        { "kind 4 writes nothing", "x", 4, nullptr },
        { "kind -1 writes nothing", "x", -1, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting without a file makes "nothing written" visible as a file that is still absent,
        // and lets the byte comparison below expect a single key.
        QFile::remove(settingsPath());
        writeSetting("settings", "key", c.value, c.kind);
        if (!c.stored) {
            EXPECT_FALSE(QFileInfo::exists(settingsPath()));
            continue;
        }
        EXPECT_EQ(readBytes(settingsPath()), QByteArray("[settings]\r\nkey=") + c.stored + "\r\n");
    }
}

TEST_F(Settings, EmptyStringKeepsTheKeyAndReadsEmpty)
{
    // The first value matters: the empty write has to replace an existing "/music" and keep the
    // line. Since the key is still there, the read gives the empty text and not its default,
    // unlike an empty value read as a number.
    writeSetting("settings", "MusicFolder", "/music", kSettingString);
    writeSetting("settings", "MusicFolder", "", kSettingString);
    EXPECT_EQ(readBytes(settingsPath()), "[settings]\r\nMusicFolder=\r\n");
    EXPECT_EQ(readSetting("settings", "MusicFolder", "default"), "");
}

TEST_F(Settings, LongValuesReadBackCut)
{
    const QString longPath = QString(5000, QLatin1Char('p'));
    writeSetting("History", "1", longPath, kSettingString);
    // Reads return at most 2047 characters, here the first 2047 of 5000. The test fixes what a
    // read returns, not how much of the value the file holds.
    EXPECT_EQ(readSetting("History", "1", ""), longPath.left(2047));
    EXPECT_EQ(SettingsReader().read("History", "1", ""), longPath.left(2047));
}

TEST_F(Settings, EveryCallSeesHandEditsAtOnce)
{
    writeSetting("settings", "Theme", "Dark", kSettingString);
    // The file is replaced behind the store's back. Text remembered from the first write would
    // either come back as "Dark" in the next read or be put back into the file by the write of
    // Mode.
    writeBytes(settingsPath(), "[settings]\r\nTheme=Light\r\n");
    EXPECT_EQ(readSetting("settings", "Theme", "Default"), "Light");
    writeSetting("settings", "Mode", "1", kSettingInteger);
    EXPECT_EQ(readBytes(settingsPath()), "[settings]\r\nTheme=Light\r\nMode=1\r\n");
}

TEST_F(Settings, ReaderReadsAGroupFromOneInstance)
{
    writeBytes(settingsPath(), "[Hot_keys]\nEnable_Play=0\nPlay=0x58\n[settings]\nhotkey_key=2\n");
    const SettingsReader reader;
    EXPECT_EQ(reader.path(), settingsPath());
    EXPECT_FALSE(reader.readBool("Hot_keys", "Enable_Play", true));
    // Enable_Stop is not in the file, so its default applies although its neighbour Enable_Play is
    // present and off.
    EXPECT_TRUE(reader.readBool("Hot_keys", "Enable_Stop", true));
    EXPECT_EQ(reader.readInt("Hot_keys", "Play", 88), 0x58);
    EXPECT_EQ(reader.readInt("settings", "hotkey_key", 1), 2);
    EXPECT_EQ(reader.read("settings", "TagSyntax", "%TITLE%"), "%TITLE%");
}

TEST_F(Settings, WriteFailureNamesTheFullPath)
{
    // The override names a folder that is not created, so the write has nowhere to go. The value
    // has no slash at its end, yet the message must show one before settings.ini.
    const vorn::test::ScopedEnv missing("VORNPLAYER_HOME", programFolder() + "missing");
    try {
        writeSetting("settings", "Mode", "1", kSettingInteger);
        // Reached only if writeSetting returns normally, which would mean that a lost setting goes
        // unnoticed by the caller.
        FAIL() << "no error raised";
    } catch (const SettingsWriteError& e) {
        EXPECT_EQ(
            QString::fromUtf8(e.what()), "Unable to write to " + programFolder() + "missing/settings.ini");
    }
}

// ---- Proxy ----

TEST_F(Settings, ProxyIsNeverStoredInClearText)
{
    const QString proxy = "alice:s3cr3t@proxy.example:3128";
    writeSetting("settings", "Proxy", proxy, kSettingString);
    const QByteArray file = readBytes(settingsPath());
    // Password, user and host are looked for one by one, because hiding the password alone would
    // still leave the others readable.
    EXPECT_FALSE(file.contains("s3cr3t"));
    EXPECT_FALSE(file.contains("alice"));
    EXPECT_FALSE(file.contains("proxy.example"));
    EXPECT_TRUE(file.contains("Proxy=enc1:"));
    EXPECT_EQ(readSetting("settings", "Proxy", ""), proxy);
    EXPECT_EQ(readSetting("Settings", "proxy", ""), proxy);
    EXPECT_EQ(SettingsReader().read("settings", "Proxy", ""), proxy);

    // Written under another spelling of the section or key, still protected.
    writeSetting("Settings", "PROXY", "bob:pw@h:1", kSettingString);
    // Choosing whether to protect must ignore case just as the lookup does. An exact comparison
    // with "Proxy" would put this value into the file as it is.
    EXPECT_FALSE(readBytes(settingsPath()).contains("bob"));
    EXPECT_EQ(readSetting("settings", "Proxy", ""), "bob:pw@h:1");

    // The same key under another section is an ordinary value.
    writeSetting("other", "Proxy", "plain", kSettingString);
    EXPECT_TRUE(readBytes(settingsPath()).contains("Proxy=plain"));
}

TEST_F(Settings, ProxyKeyFileIsPrivateToTheUser)
{
    writeSetting("settings", "Proxy", "server:8080", kSettingString);
    const QString keyFile = protectedValueKeyFile();
    // The key is kept in the config folder, apart from settings.ini, so a copy of the settings
    // file alone does not carry it.
    EXPECT_EQ(keyFile, tempPath() + "/config/vornplayer/secret.key");
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(keyFile).constData(), &st), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions, here read and write
    // for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The file holds the raw key and nothing else; a line end or a text encoding would change the
    // size.
    EXPECT_EQ(st.st_size, off_t(crypto_secretbox_KEYBYTES));
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(keyFile).absolutePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The key stays the same across writes: the first value still reads after another write.
    writeSetting("settings", "Proxy", "server:8081", kSettingString);
    EXPECT_EQ(readSetting("settings", "Proxy", ""), "server:8081");
}

TEST_F(Settings, ProxyStoredValuesReadByTheirForm)
{
    writeSetting("settings", "Proxy", "u:p@s:1", kSettingString);
    const QByteArray sealed = readBytes(settingsPath());
    // Takes the value from its marker to the end of the file without the line end. This works
    // because Proxy is the only key written so far.
    const QByteArray marked = sealed.mid(sealed.indexOf("enc1:")).trimmed();

    struct Case {
        const char* name;
        QByteArray stored;
        QString expected;
    };
    QByteArray flipped = marked;
    // Swaps one character for another that is sure to differ: 'A' becomes 'B', anything else
    // becomes 'A'. Base64 ends in at most two padding signs, so the third character from the end
    // still belongs to the data.
    flipped[flipped.size() - 3] = flipped[flipped.size() - 3] == 'A' ? 'B' : 'A';
    // Text without the marker is returned as it stands. Text with the marker that cannot be opened
    // gives an empty value, and not "default", because the key is present in every row.
    const Case cases[] = {
        { "clear text by hand", "server:3128", "server:3128" },
        { "clear text with credentials by hand", "u:p@server:3128", "u:p@server:3128" },
        { "empty", "", "" },
        { "protected", marked, "u:p@s:1" },
        { "damaged cipher text", flipped, "" },
        { "not base64", "enc1:***", "" },
        { "too short", "enc1:AAAA", "" },
        { "marker alone", "enc1:", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(settingsPath(), "[settings]\nProxy=" + c.stored + "\n");
        EXPECT_EQ(readSetting("settings", "Proxy", "default"), c.expected);
    }

    // Another user's key (or a lost key): the value reads as empty, never as the stored text.
    writeBytes(settingsPath(), "[settings]\nProxy=" + marked + "\n");
    {
        const vorn::test::ScopedEnv otherUser("XDG_CONFIG_HOME", tempPath() + "/other-config");
        EXPECT_EQ(readSetting("settings", "Proxy", "default"), "");
        // Changes the file while the right key is out of reach. The sealed Proxy line has to be
        // carried over untouched, as the read after this block opens it again with the first key.
        writeSetting("settings", "Mode", "2", kSettingInteger); // makes no key for the reader
    }
    EXPECT_EQ(readSetting("settings", "Proxy", "default"), "u:p@s:1");
}

TEST_F(Settings, ProxySwitchedOffIsStoredEmpty)
{
    writeSetting("settings", "Proxy", "server:1", kSettingString);
    writeSetting("settings", "Proxy", "", kSettingString);
    // An empty value is stored without marker or cipher text, so switching the proxy off leaves a
    // plain empty line.
    EXPECT_EQ(readBytes(settingsPath()), "[settings]\r\nProxy=\r\n");
    EXPECT_EQ(readSetting("settings", "Proxy", "x"), "");
}

// ---- appDir ----

TEST_F(Settings, AppDirFollowsTheOverride)
{
    EXPECT_EQ(appDir(), programFolder());
    {
        // programFolder() already ends in a slash, and a second one must not be added.
        const vorn::test::ScopedEnv withSlash("VORNPLAYER_HOME", programFolder());
        EXPECT_EQ(appDir(), programFolder());
    }
    {
        // A relative override is resolved against the current directory and gets the closing slash
        // that callers rely on when they append a file name.
        const vorn::test::ScopedEnv relative("VORNPLAYER_HOME", "rel/home");
        EXPECT_EQ(appDir(), QDir::currentPath() + "/rel/home/");
    }
    {
        const vorn::test::ScopedEnv empty("VORNPLAYER_HOME", "");
        // The program folder of this test (writable in the build tree).
        const QString exe = QFile::symLinkTarget("/proc/self/exe");
        // An override that is set but empty counts as not set, so the folder of the running
        // executable is used.
        EXPECT_EQ(appDir(), QFileInfo(exe).absolutePath() + "/");
    }
}
