// The names the program stores and looks up are data that files written by earlier runs and
// every shipped language file rely on: settings.ini's sections, keys and values after a fresh
// start, a click on every option item and back, and a close; and the language section, key and
// English default of every menu item. Both are compared with a checked-in fixture, so a renamed
// identifier can never change a stored name unnoticed. When a change is meant, the failure
// prints the new text for the fixture.
#include "window_fixture.h"

#include "player/online/scrobbling.h"
#include "player/playback/engine_setup.h"
#include "player/shell/player_services.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>

namespace vorn::test {
namespace {

QString readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// The option items of both menus, with what a round trip does with them: a check item is
// clicked twice; a radio group is clicked through and back to the item that was checked.
struct RoundTrip {
    std::vector<const char*> items;
    const char* back = nullptr; // radio groups: the item clicked last
};

const RoundTrip kRoundTrips[] = {
    { { "AlwaysOnTop" } }, { { "ShowTrayIcon" } }, { { "MinimizeToTray" } },
    { { "CloseToTray1" } }, { { "Taskbar1" } }, { { "Vis" } }, { { "Seekbar1" } },
    { { "SlimMode" } }, { { "Globalehotkeys1" } }, { { "MSNSong1" } }, { { "History2" } },
    // Proxy1 is left out: switching it on asks for the proxy's address in a dialog.
    { { "Ftp1" } }, { { "RememberPlaylist1" } }, { { "ShowBalloonHints1" } },
    { { "SplitRecording1" } }, { { "GaplessPlayback1" } },
    // The scrobbling items ask for an account; the test cancels the input boxes.
    { { "LastFM1" } }, { { "ListenBrainz1" } },
    { { "Shuffle1", "Repeat1", "NoRepeat1", "Shuffle2", "Repeat2", "NoRepeat2", "RepeatAll2" },
        "RepeatAll1" },
    { { "MinimizeVornPlayer1", "ExitVornPlayer1" }, "NoFunction1" },
    { { "Down" }, "UP" },
    { { "Trans20", "Trans40", "Trans50", "Trans60", "Trans80" }, "Trans100" },
    { { "MP31", "SelectAll1" } },
    { { "ReplayGainTrack1", "ReplayGainAlbum1" }, "ReplayGainOff1" },
    { { "Crossfade1s", "Crossfade2s", "Crossfade3s", "Crossfade5s", "Crossfade8s", "Crossfade10s" },
        "CrossfadeOff" },
};

class StoredKeysTest : public WindowTest {
protected:
    QString fixture(const char* name) const
    {
        return QStringLiteral(VORN_PLAYER_TEST_FIXTURES "/") + QString::fromLatin1(name);
    }
    void expectFixture(const char* name, const QString& actual)
    {
        // A missing fixture reads as empty and fails here too, printing the text to check in.
        const QString expected = readText(fixture(name));
        EXPECT_EQ(actual, expected) << "new text for " << name << ":\n"
                                    << "<<<<\n" << actual.toStdString() << ">>>>";
    }
};

TEST_F(StoredKeysTest, SettingsWrittenByAFreshStartAndAnOptionsRoundTripAreUnchanged)
{
    start();
    if (auto* scrobbling = dynamic_cast<Scrobbling*>(window->services()->scrobbler()))
        scrobbling->setAskText([](const QString&, const QString&, bool, const QString&) {
            return std::optional<QString>();
        });
    // Without a notification service on the test's bus the item is greyed out; its key is
    // what this test is about.
    test::waitFor([this] { return !act("ShowBalloonHints1")->isEnabled(); }, 5000);
    act("ShowBalloonHints1")->setEnabled(true);
    for (const RoundTrip& trip : kRoundTrips) {
        for (const char* item : trip.items) {
            SCOPED_TRACE(item);
            act(item)->trigger();
            if (!trip.back)
                act(item)->trigger();
        }
        if (trip.back)
            act(trip.back)->trigger();
    }
    window->services()->engineSetup()->volumeDown();
    window->services()->engineSetup()->volumeUp();
    window->close();
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();

    // The window's place and size depend on the screen; the home folder on the run.
    QString text = readText(home() + QStringLiteral("settings.ini"));
    text.replace(home(), QStringLiteral("<home>/"));
    static const QRegularExpression geometry(QStringLiteral("^(Left|Top|Width|Height)=-?\\d+\\r$"),
        QRegularExpression::MultilineOption);
    text.replace(geometry, QStringLiteral("\\1=<number>\r"));
    expectFixture("settings_after_round_trip.ini", text);
}

TEST_F(StoredKeysTest, LanguageKeysOfTheMenuItemsAreUnchanged)
{
    start();
    QStringList lines;
    for (QAction* a : window->findChildren<QAction*>()) {
        const QString section = a->property("langSection").toString();
        if (section.isEmpty())
            continue;
        lines.append(a->objectName() + QLatin1Char(' ') + section + QLatin1Char('/')
            + a->property("langKey").toString() + QLatin1Char(' ')
            + a->property("langDefault").toString());
    }
    std::sort(lines.begin(), lines.end());
    expectFixture("menu_language_keys.txt", lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

} // namespace
} // namespace vorn::test
