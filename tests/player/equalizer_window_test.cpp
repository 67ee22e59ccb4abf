// Options > Equalizer...: the stored curve applied at start, the window's changes heard at once
// and stored in [Equalizer], presets built in and saved by name, import and export of
// ParametricEQ.txt, captions from the language file and the theme's colours.
#include "window_fixture.h"

#include "player/playback/equalizer_settings.h"
#include "player/playback/equalizer_window.h"
#include "vornaudio/equalizer.h"
#include "vornaudio/equalizer_text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

namespace vorn {
namespace {

using test::WindowTest;
namespace va = vornaudio;

// A preamp and two filters, a low shelf and a peak; the import test expects them in the engine, in
// the window's text and, in a shorter form, in the settings.
const char* const kAutoEq = "Preamp: -6.2 dB\n"
                            "Filter 1: ON LSC Fc 105 Hz Gain 5.5 dB Q 0.71\n"
                            "Filter 2: ON PK Fc 2000 Hz Gain -3.1 dB Q 1.41\n";

// The engine has one curve for the whole process, read back with va::equalizer(). The tests change
// the window's controls and compare that curve and the stored settings with what they expect.
class EqualizerWindowTest : public WindowTest {
protected:
    void TearDown() override
    {
        // The window goes first, so that nothing it does while closing comes after the reset.
        WindowTest::TearDown();
        va::setEqualizer({}); // the engine's curve outlives the window
    }
    // Opens the window through its menu action, as a user does, and finds it among the main
    // window's children. Its messages go to the list below, where a test can read them. The result
    // may be null, so callers assert before they use it.
    EqualizerWindow* open()
    {
        act("Equalizer1")->trigger();
        auto* eq = window->findChild<EqualizerWindow*>();
        EXPECT_NE(eq, nullptr);
        if (eq) {
            EXPECT_TRUE(eq->isVisible());
            eq->setMessageSink([this](const QString& text) { messages.append(text); });
        }
        return eq;
    }
    // Finds a control by object name and type; both must match, and a miss is reported with the
    // name.
    template <typename T> T* part(EqualizerWindow* eq, const char* name)
    {
        T* w = eq->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString stored(const char* key) { return setting(QStringLiteral("Equalizer"), QString::fromLatin1(key)); }
    QString writeText(const char* name, const char* text)
    {
        const QString path = home() + QString::fromLatin1(name);
        test::writeFile(path, text);
        return path;
    }

    // Grows over the whole test; a test that counts messages clears it before the step in
    // question.
    QStringList messages;
};

TEST_F(EqualizerWindowTest, StoredCurveReachesTheEngineAtStartAndBadValuesGiveDefaults)
{
    struct Case {
        const char* what;
        const char* ini;
        va::EqualizerCurve expected;
    };
    // Ten different values, so a swapped or shifted band would show.
    va::EqualizerCurve graphic;
    graphic.enabled = true;
    graphic.preamp = -2.5;
    graphic.bands = { 1, 2, 3, 4, 5, -6, -7, -8, -9, 12 };
    va::EqualizerCurve parametric;
    parametric.enabled = true;
    parametric.mode = va::EqMode::Parametric;
    parametric.preamp = -6.2;
    // A parametric curve keeps its graphic bands beside the filters; they come back when the mode
    // is changed.
    parametric.bands = { 3, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    parametric.filters = { { va::FilterType::LowShelf, 105, 5.5, 0.71 },
        { va::FilterType::Peaking, 2000, -3.1, 1.41 } };
    va::EqualizerCurve defaults;
    // A stored filter is type, frequency, gain and Q, with semicolons between filters. In the last
    // case each value is wrong in its own way: no number, an unknown mode, three bands instead of
    // ten, a filter without its Q. The mode is read in any letter case, though the window writes
    // it small.
    const Case cases[] = {
        { "graphic", "[Equalizer]\r\nEnabled=1\r\nMode=graphic\r\nPreamp=-2.5\r\n"
                     "Bands=1,2,3,4,5,-6,-7,-8,-9,12\r\n", graphic },
        { "parametric, the bands kept", "[Equalizer]\r\nEnabled=1\r\nMode=Parametric\r\nPreamp=-6.2\r\n"
                                        "Bands=3,0,0,0,0,0,0,0,0,0\r\nFilters=LSC 105 5.5 0.71;PK 2000 -3.1 1.41\r\n",
            parametric },
        { "nothing stored", "", defaults },
        { "values that are none", "[Equalizer]\r\nEnabled=x\r\nMode=fancy\r\nPreamp=loud\r\n"
                                  "Bands=1,2,3\r\nFilters=PK 1 2\r\n", defaults },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The engine keeps its curve from case to case. Without this, "nothing stored" would start
        // with the parametric curve of the case before.
        va::setEqualizer({});
        start(c.ini);
        EXPECT_EQ(va::equalizer(), c.expected);
        // Closed and destroyed before the next start, so that two main windows do not share the
        // settings and the engine.
        window->close();
        window.reset();
    }
}

TEST_F(EqualizerWindowTest, WindowChangesAreHeardAtOnceAndStoredByClose)
{
    start();
    EqualizerWindow* eq = open();
    ASSERT_NE(eq, nullptr);
    EXPECT_EQ(act("Equalizer1")->text(), QStringLiteral("Equalizer..."));
    // The curve starts switched off, so one click turns it on.
    part<QCheckBox>(eq, "EqualizerEnabled")->click();
    // 65 stands for 6.5 dB, and -30 on the preamp for -3 dB.
    part<QSlider>(eq, "EqualizerBand5")->setValue(65); // tenths of a dB
    part<QSlider>(eq, "EqualizerPreamp")->setValue(-30);
    // Whole curves are compared, so a change to any other band or to the mode would fail as well.
    va::EqualizerCurve expected;
    expected.enabled = true;
    expected.bands[5] = 6.5;
    expected.preamp = -3;
    EXPECT_EQ(va::equalizer(), expected) << "heard before anything is stored";
    // The labels show a sign and one decimal, while the settings below take the shortest form:
    // -3.0 here, -3 there.
    EXPECT_EQ(part<QLabel>(eq, "EqualizerBand5Value")->text(), QStringLiteral("+6.5"));
    EXPECT_EQ(part<QLabel>(eq, "EqualizerPreampValue")->text(), QStringLiteral("-3.0"));

    eq->close();
    // Read without waiting: close stores what is still pending before it returns.
    EXPECT_EQ(stored("Enabled"), QStringLiteral("1"));
    EXPECT_EQ(stored("Mode"), QStringLiteral("graphic"));
    EXPECT_EQ(stored("Preamp"), QStringLiteral("-3"));
    EXPECT_EQ(stored("Bands"), QStringLiteral("0,0,0,0,0,6.5,0,0,0,0"));
    EXPECT_EQ(stored("Filters"), QString());
    EXPECT_EQ(stored("Preset"), QString());

    // Opened again, it shows what plays; off keeps the bands.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The deferred deletes were sent just before, so findChild in open() cannot come upon a closed
    // window that still waits for its deletion.
    eq = open();
    ASSERT_NE(eq, nullptr);
    EXPECT_EQ(part<QSlider>(eq, "EqualizerBand5")->value(), 65);
    part<QCheckBox>(eq, "EqualizerEnabled")->click();
    EXPECT_FALSE(va::equalizer().enabled);
    EXPECT_EQ(va::equalizer().bands[5], 6.5);
    // Nothing closes or flushes the window here, so the value can only come from its own delayed
    // store.
    EXPECT_TRUE(test::waitFor([this] { return stored("Enabled") == QStringLiteral("0"); }, 5000))
        << "stored a moment after the change, also with the window open";
}

TEST_F(EqualizerWindowTest, PresetsBuiltInAndSavedByName)
{
    start();
    EqualizerWindow* eq = open();
    ASSERT_NE(eq, nullptr);
    auto* presets = part<QComboBox>(eq, "EqualizerPreset");
    const int rock = presets->findText(QStringLiteral("Rock"));
    // Not merely found: entry 0 is the one shown when no preset is chosen, so a preset comes after
    // it.
    ASSERT_GT(rock, 0);
    presets->setCurrentIndex(rock);
    // setCurrentIndex does not send activated, which Qt keeps for a choice by the user; the test
    // sends it itself. The same goes for the other choices below.
    emit presets->activated(rock);
    EXPECT_TRUE(va::equalizer().enabled) << "a chosen preset is heard";
    // Index 1 counts in the list of built-in presets, not in the combo box.
    EXPECT_EQ(va::equalizer().bands, va::builtInPresets()[1].bands);
    EXPECT_FALSE(part<QPushButton>(eq, "EqualizerDeletePreset")->isEnabled());

    part<QSlider>(eq, "EqualizerBand0")->setValue(-40);
    EXPECT_EQ(presets->currentIndex(), 0) << "changed by hand: no preset any more";
    // The name becomes a key of the settings file, where an equals sign would end the key: My=Cans
    // is kept as MyCans.
    ASSERT_TRUE(eq->savePreset(QStringLiteral("My=Cans")));
    EXPECT_EQ(presets->currentText(), QStringLiteral("MyCans"));
    EXPECT_TRUE(part<QPushButton>(eq, "EqualizerDeletePreset")->isEnabled());
    // Read back with the parser for preset texts, so the check does not depend on how the text is
    // laid out.
    const auto saved = curveFromPresetText(setting(QStringLiteral("EqualizerPresets"), QStringLiteral("MyCans")));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->bands, va::equalizer().bands);

    // Names are compared without regard to letter case, so rock collides with Rock.
    EXPECT_FALSE(eq->savePreset(QStringLiteral("rock")));
    // The list was not cleared in this test, so one message also means that saving MyCans gave
    // none.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], QStringLiteral("This name belongs to a built-in preset."));

    // Back to Flat, then to the saved one.
    const int flat = presets->findText(QStringLiteral("Flat"));
    presets->setCurrentIndex(flat);
    emit presets->activated(flat);
    EXPECT_TRUE(va::equalizer().isTransparent());
    // Looked up by name again, as the place of an entry may change when presets are added.
    const int mine = presets->findText(QStringLiteral("MyCans"));
    presets->setCurrentIndex(mine);
    emit presets->activated(mine);
    EXPECT_EQ(va::equalizer().bands, saved->bands);
    // Stores at once what would otherwise wait for the delay.
    eq->flushSettings();
    EXPECT_EQ(stored("Preset"), QStringLiteral("MyCans"));

    eq->deleteSelectedPreset();
    // Gone from the combo box and from the stored presets alike.
    EXPECT_EQ(presets->findText(QStringLiteral("MyCans")), -1);
    EXPECT_TRUE(userPresetNames().isEmpty());
}

TEST_F(EqualizerWindowTest, ImportTakesAnAutoEqFileAndAMalformedOneChangesNothing)
{
    start();
    EqualizerWindow* eq = open();
    ASSERT_NE(eq, nullptr);
    // Makes the curve differ from the defaults, so a failed import that reset it would be noticed.
    // The 3 dB turn up again in the stored bands at the end.
    part<QSlider>(eq, "EqualizerBand2")->setValue(30);
    const va::EqualizerCurve before = va::equalizer();

    struct Bad {
        const char* file;
        const char* text;
        const char* reason;
    };
    // The first text opens with a good preamp line, so a reader that applied lines as it went
    // would leave -1 dB behind. The reason counts lines from 1; the empty file has no line to
    // name.
    const Bad bad[] = {
        { "words.txt", "Preamp: -1 dB\nnot an equalizer\n", "line 2 is not understood" },
        { "lowpass.txt", "Filter 1: ON LP Fc 100 Hz\n", "line 1 has a filter type other than PK, LSC or HSC" },
        { "empty.txt", "", "it holds no filter" },
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.file);
        messages.clear();
        const QString path = writeText(b.file, b.text);
        EXPECT_FALSE(eq->importFile(path));
        ASSERT_EQ(messages.size(), 1);
        // Both texts go into one call of arg, so a percent sign in the path is not taken for a
        // place to fill in.
        EXPECT_EQ(messages[0], QStringLiteral("The file %1 is not an equalizer curve: %2.").arg(path, QString::fromLatin1(b.reason)));
        EXPECT_EQ(va::equalizer(), before);
    }
    messages.clear();
    EXPECT_FALSE(eq->importFile(home() + QStringLiteral("missing.txt")));
    EXPECT_EQ(messages, QStringList { QStringLiteral("The file could not be read.") });
    EXPECT_EQ(va::equalizer(), before);

    ASSERT_TRUE(eq->importFile(writeText("ParametricEQ.txt", kAutoEq)));
    const va::EqualizerCurve imported = va::equalizer();
    // The curve was off until now and the file says nothing about it: an import switches the
    // equalizer on, as choosing a preset does.
    EXPECT_TRUE(imported.enabled);
    EXPECT_EQ(imported.mode, va::EqMode::Parametric);
    EXPECT_EQ(imported.preamp, -6.2);
    // Compared with the reader's own result for the same text, so both sides went through the same
    // conversion of numbers.
    EXPECT_EQ(imported.filters, va::readParametricEq(kAutoEq).curve->filters);
    EXPECT_EQ(part<QComboBox>(eq, "EqualizerMode")->currentIndex(), 1);
    EXPECT_TRUE(part<QPlainTextEdit>(eq, "EqualizerFilters")->toPlainText().contains(
        QStringLiteral("Filter 2: ON PK Fc 2000 Hz Gain -3.1 dB Q 1.41")));

    // The folder is made here because exportFile does not create one, as the failing export below
    // shows.
    const QString exported = home() + QStringLiteral("export/ParametricEQ.txt");
    QDir().mkpath(home() + QStringLiteral("export"));
    ASSERT_TRUE(eq->exportFile(exported));
    QFile file(exported);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file holds the parametric curve; the graphic bands the window keeps beside it are not
    // part of the format.
    const auto reread = va::readParametricEq(file.readAll().toStdString()).curve;
    ASSERT_TRUE(reread.has_value());
    EXPECT_EQ(reread->mode, va::EqMode::Parametric);
    // Exact equality: the numbers must survive being written as text and read again.
    EXPECT_EQ(reread->preamp, imported.preamp);
    EXPECT_EQ(reread->filters, imported.filters);
    messages.clear();
    EXPECT_FALSE(eq->exportFile(home() + QStringLiteral("no/such/folder/eq.txt")));
    EXPECT_EQ(messages, QStringList { QStringLiteral("The file could not be written.") });

    eq->close();
    EXPECT_EQ(stored("Mode"), QStringLiteral("parametric"));
    EXPECT_EQ(stored("Filters"), QStringLiteral("LSC 105 5.5 0.71;PK 2000 -3.1 1.41"));
    // Band 2 still has the 3 dB set before the import: the filters were added beside the bands and
    // did not replace them.
    EXPECT_EQ(stored("Bands"), QStringLiteral("0,0,3,0,0,0,0,0,0,0"));
}

TEST_F(EqualizerWindowTest, CaptionsComeFromTheLanguageFileAndColoursFromTheTheme)
{
    // Written before the start so that the language is there to be loaded. The key for the
    // parametric mode is left out on purpose of the check on English further down.
    test::writeFile(home() + QStringLiteral("language/Deutsch.lng"),
        "[Equalizer]\r\n01=Equalizer...\r\n03=Ein\r\n21=Linear\r\n");
    start("Language=Deutsch\r\n");
    // A changed copy of the theme in use, so that only the background differs. It is set before
    // the window exists, which must take it up when it opens.
    ThemeState theme = window->theme();
    theme.backgroundColor = QColor(0x12, 0x34, 0x56);
    window->setTheme(theme);
    EqualizerWindow* eq = open();
    ASSERT_NE(eq, nullptr);
    EXPECT_EQ(part<QCheckBox>(eq, "EqualizerEnabled")->text(), QStringLiteral("Ein"));
    EXPECT_NE(part<QComboBox>(eq, "EqualizerPreset")->findText(QStringLiteral("Linear")), -1);
    EXPECT_EQ(part<QComboBox>(eq, "EqualizerMode")->itemText(1), QStringLiteral("Parametric")); // missing key: English
    // The picture is taken once the window is really on the screen, with its layout done.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(eq));
    const QImage shot = eq->grab().toImage();
    // Two pixels in from the lower left corner lies the margin, where the window's own background
    // shows and no control covers it.
    EXPECT_EQ(shot.pixelColor(2, shot.height() - 2), QColor(0x12, 0x34, 0x56));
    // A theme chosen while the window is open colours it too.
    theme.backgroundColor = QColor(0x65, 0x43, 0x21);
    window->setTheme(theme);
    const QImage again = eq->grab().toImage();
    EXPECT_EQ(again.pixelColor(2, again.height() - 2), QColor(0x65, 0x43, 0x21));
}

} // namespace
} // namespace vorn
