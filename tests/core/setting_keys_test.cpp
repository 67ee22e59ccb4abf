// Settings read and written by their key of the one table: the stored text of each kind, the
// default of an absent key, the families whose key is named at run time, and the secrets.
#include "core_test_home.h"

#include "setting_keys.h"
#include "settings.h"

#include <QFileInfo>

using namespace vorn;

namespace {

// Adds nothing to CoreHome but the suite name. The tests count on starting without a settings
// file: the first asserts that none exists, and the second compares the whole file byte for byte.
class SettingKeys : public vorn::test::CoreHome { };

TEST_F(SettingKeys, AbsentKeysReadTheirTableDefaultWithoutCreatingTheFile)
{
    EXPECT_EQ(readSetting(setting::language), "English");
    EXPECT_EQ(readSetting(setting::titlePattern), "%TITLE% - %ARTIST% (%ALBUM%)");
    EXPECT_EQ(readSetting(setting::volume), 5000);
    EXPECT_EQ(readSetting(setting::playMode), 4);
    EXPECT_TRUE(readSetting(setting::seekBar));
    EXPECT_FALSE(readSetting(setting::alwaysOnTop));
    // The caller passes the default along with a key named at run time, so 88 comes back here
    // because nothing is stored under "Play".
    EXPECT_EQ(readSetting(setting::shortcutKey, "Play", 88), 88);
    EXPECT_FALSE(readSetting(setting::fileAssociation, "MP3"));
    EXPECT_EQ(readSetting(setting::history, "1"), "");
    const SettingsReader reader;
    EXPECT_EQ(reader.read(setting::volume), 5000);
    EXPECT_TRUE(reader.read(setting::gaplessPlayback));
    EXPECT_EQ(reader.read(setting::lastFmServer), "http://post.audioscrobbler.com/");
    // Checked last so that it covers the reads above, both through readSetting and through
    // SettingsReader.
    EXPECT_FALSE(QFileInfo::exists(settingsPath()));
}

TEST_F(SettingKeys, EachKindIsWrittenInItsStoredForm)
{
    // The order of these writes matters: the expected bytes list sections, and keys within them,
    // in the order they were first written.
    writeSetting(setting::donationPrompt, 0);
    writeSetting(setting::seekBar, false);
    writeSetting(setting::alwaysOnTop, true);
    writeSetting(setting::volume, 4500);
    writeSetting(setting::lastPlayed, QString());
    writeSetting(setting::fileAssociation, "MP3", true);
    writeSetting(setting::plugins, "libx.so", false);
    writeSetting(setting::history, "2", "/m/a.vpl");
    writeSetting(setting::windowWidth, 231);
    // Booleans as "1"/"0", integers in decimal, an empty string kept as an empty value; the
    // main section is one section whichever part wrote first.
    EXPECT_EQ(readBytes(settingsPath()),
        "[settings]\r\nDonationMsg=0\r\nSeekbar=0\r\nOnTop=1\r\nvolume=4500\r\nLastPlayed=\r\n"
        "[FileAssociation]\r\nMP3=1\r\n[plugins]\r\nlibx.so=0\r\n[History]\r\n2=/m/a.vpl\r\n"
        "[Size]\r\nWidth=231\r\n");
    // These stored values are the opposite of the table defaults, or differ from them (4500
    // against 5000), so a read that fell back to the default would fail here.
    EXPECT_FALSE(readSetting(setting::seekBar));
    EXPECT_TRUE(readSetting(setting::alwaysOnTop));
    EXPECT_EQ(readSetting(setting::volume), 4500);
    // Written as "MP3" and read as "mp3": a key named at run time is found whatever its case.
    EXPECT_TRUE(readSetting(setting::fileAssociation, "mp3"));
    EXPECT_EQ(readSetting(setting::history, "2"), "/m/a.vpl");
    const SettingsReader reader;
    EXPECT_FALSE(reader.read(setting::seekBar));
    EXPECT_TRUE(reader.read(setting::fileAssociation, "MP3"));
    EXPECT_FALSE(reader.read(setting::plugins, "libx.so"));
}

TEST_F(SettingKeys, ValuesWrittenByHandUnderAnotherSpellingAreRead)
{
    // Written as raw bytes because writeSetting would store its own spelling and number form,
    // never "0x10" or "true".
    writeBytes(settingsPath(),
        "[Settings]\r\nontop=5\r\nVOLUME=0x10\r\nSeekbar=true\r\n[Hot_Keys]\r\n[LAST.FM]\r\n"
        "User=me\r\n[shortcuts]\r\nplay=300\r\n");
    // Any nonzero number such as 5 reads as true, though a write stores "1".
    EXPECT_TRUE(readSetting(setting::alwaysOnTop));
    // The 0x prefix is honoured: 0x10 is 16, not 0 or 10.
    EXPECT_EQ(readSetting(setting::volume), 16);
    // "true" is no number: the default.
    EXPECT_TRUE(readSetting(setting::seekBar));
    EXPECT_EQ(readSetting(setting::lastFmUser), "me");
    // The stored 300 wins over the caller's default of 88.
    EXPECT_EQ(readSetting(setting::shortcutKey, "Play", 88), 300);
}

TEST_F(SettingKeys, SecretsAreStoredProtectedAndReadInClearText)
{
    const struct {
        const StringSetting* key;
        const char* value;
    } cases[] = {
        { &setting::proxy, "alice:s3cr3t@proxy.example:3128" },
        { &setting::lastFmPassword, "0123456789abcdef0123456789abcdef" },
        { &setting::listenBrainzToken, "token-of-the-user" },
        { &setting::remoteCode, "k3y0fth3r3m0t3p4g3x" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key->key);
        writeSetting(*c.key, QString::fromLatin1(c.value));
        const QByteArray file = readBytes(settingsPath());
        // The file is kept between rounds, so this searches everything stored so far, not just the
        // newest line.
        EXPECT_FALSE(file.contains(c.value));
        EXPECT_TRUE(file.contains(QByteArray(c.key->key) + "=enc1:"));
        EXPECT_EQ(readSetting(*c.key), c.value);
        EXPECT_EQ(SettingsReader().read(*c.key), c.value);
    }
    // The user name beside the password is no secret.
    writeSetting(setting::lastFmUser, "alice");
    // QByteArray::contains is case-sensitive, so this pins the lower-case key as well as the
    // readable value.
    EXPECT_TRUE(readBytes(settingsPath()).contains("user=alice"));
}

} // namespace
