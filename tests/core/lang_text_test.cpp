// The language lookup: present, empty and missing keys, file-name case, and calls from several
// threads while the language changes.
#include "core_test_home.h"

#include "lang_text.h"
#include "settings.h"

#include <atomic>
#include <thread>
#include <vector>

using namespace vorn;

namespace {

// Language files go into the "language" folder beneath the program folder that CoreHome provides,
// so a test sets up a translation by writing a file and, when it needs another language, the
// "Language" setting.
class LangTextTest : public vorn::test::CoreHome {
protected:
    // Returns void because ASSERT_TRUE leaves the function with a plain return. A failure ends
    // this helper but not the calling test. mkpath also succeeds when the folder exists, so one
    // test can call this repeatedly.
    void writeLanguage(const QString& fileName, const QByteArray& text)
    {
        ASSERT_TRUE(QDir().mkpath(programFolder() + "language"));
        writeBytes(programFolder() + "language/" + fileName, text);
    }
};

} // namespace

TEST_F(LangTextTest, WithoutLanguageFolderEveryTextIsTheDefault)
{
    // Nothing was written here, neither file nor setting, so "English" is the name reported when
    // no language is stored, even without an English.lng.
    EXPECT_EQ(langText("menu", "01", "Play"), "Play");
    EXPECT_EQ(langText("strings", "03", "Error"), "Error");
    EXPECT_EQ(currentLanguage(), "English");
}

TEST_F(LangTextTest, LookupRule)
{
    // CRLF line ends and the blanks around "Someone" must not reach the returned value. "04=" has
    // a key but no value, and must give the empty text rather than the default.
    writeLanguage("English.lng",
        "[menu]\r\n01=Abspielen\r\n04=\r\n[Options]\r\n19=Lautstärke\r\n[Vorn.Info]\r\n"
        "Modified by=  Someone  \r\n");
    struct Case {
        const char* name;
        const char* section;
        const char* key;
        const char* defaultText;
        const char* expected;
    };
    const Case cases[] = {
        { "translated key", "menu", "01", "Play", "Abspielen" },
        { "present key with empty value", "menu", "04", "Stop", "" },
        { "missing key", "menu", "05", "Previous", "Previous" },
        { "missing section", "tray", "01", "Now Playing:", "Now Playing:" },
        { "section spelled in lower case", "options", "19", "Volume", "Lautstärke" },
        { "key with a blank in its name", "Vorn.Info", "Modified by", "", "Someone" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(langText(c.section, c.key, QString::fromUtf8(c.defaultText)),
            QString::fromUtf8(c.expected));
    }
}

TEST_F(LangTextTest, FileNamesMatchWithoutRegardToCase)
{
    writeLanguage("English.lng", "[menu]\n01=from English.lng\n");
    writeSetting("settings", "Language", "english", kSettingString);
    EXPECT_EQ(langText("menu", "01", "Play"), "from English.lng");
    EXPECT_EQ(currentLanguage(), "english");
    EXPECT_EQ(languageFilePath("english"), programFolder() + "language/English.lng");
    EXPECT_EQ(languageFilePath("ENGLISH"), programFolder() + "language/English.lng");

    // An exact match wins over a case-insensitive one.
    writeLanguage("english.lng", "[menu]\n01=from english.lng\n");
    // The lookup above already found English.lng for the same setting, so that earlier result must
    // not stick once a closer match appears.
    EXPECT_EQ(langText("menu", "01", "Play"), "from english.lng");
}

TEST_F(LangTextTest, UnknownLanguageFallsBackToDefaultsAndIsRemembered)
{
    // The content is a valid section and key; only the extension keeps it from being used. The
    // path returned below ends in .lng although no such file exists.
    writeLanguage("readme.txt", "[menu]\n01=not a language\n");
    writeSetting("settings", "Language", "readme", kSettingString);
    EXPECT_EQ(langText("menu", "01", "Play"), "Play");
    EXPECT_EQ(currentLanguage(), "readme");
    EXPECT_EQ(languageFilePath("readme"), programFolder() + "language/readme.lng");
}

TEST_F(LangTextTest, EachCallReadsTheCurrentSetting)
{
    writeLanguage("Deutsch.lng", "[menu]\n01=Abspielen\n");
    writeLanguage("Français.lng", "[menu]\n01=Lecture\n");
    EXPECT_EQ(langText("menu", "01", "Play"), "Play");
    // The section and key are spelled differently in the two writes, "Settings"/"Language" and
    // "settings"/"language", and both must reach the same stored value.
    writeSetting("Settings", "Language", "Deutsch", kSettingString);
    EXPECT_EQ(langText("menu", "01", "Play"), "Abspielen");
    writeSetting("settings", "language", "Français", kSettingString);
    EXPECT_EQ(langText("menu", "01", "Play"), "Lecture");
    EXPECT_EQ(currentLanguage(), "Français");
}

TEST_F(LangTextTest, SafeFromSeveralThreadsWhileTheLanguageChanges)
{
    writeLanguage("Deutsch.lng", "[menu]\n01=Abspielen\n");
    writeLanguage("Nederlands.lng", "[menu]\n01=Afspelen\n");
    writeSetting("settings", "Language", "Deutsch", kSettingString);

    std::atomic<bool> stop { false };
    std::atomic<int> bad { 0 };
    std::atomic<int> lookups { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            while (!stop.load()) {
                const QString text = langText("menu", "01", "Play");
                const QString name = currentLanguage();
                // The text and the name come from two separate calls, and the language may change
                // between them. Each is therefore checked against both languages, not against the
                // other. The default "Play" counts as bad too.
                if ((text != "Abspielen" && text != "Afspelen")
                    || (name != "Deutsch" && name != "Nederlands"))
                    bad.fetch_add(1);
                lookups.fetch_add(1);
            }
        });
    }
    for (int i = 0; i < 60; ++i) {
        writeSetting("settings", "Language", i % 2 ? "Deutsch" : "Nederlands", kSettingString);
        // The two calls name opposite languages. The last round, i = 59, stores "Deutsch" and then
        // sets "Nederlands", yet the final lookup expects "Abspielen": the stored setting decides.
        setCurrentLanguage(i % 2 ? "Nederlands" : "Deutsch"); // the main thread's own updates
    }
    // Let every thread finish some lookups after the last change, however loaded the machine.
    const int seen = lookups.load();
    while (lookups.load() < seen + 30)
        std::this_thread::yield();
    stop = true;
    // The threads use the local atomics by reference, so they must end before this function
    // returns, and before the final count is read.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(langText("menu", "01", "Play"), "Abspielen");
}
