// Balloons as desktop notifications, against a notification service on a private session bus
// that records every Notify call and can be told to stay silent.
#include "platform/desktop_notifier.h"

#include "platform_test_env.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QVariantMap>

namespace vorn {
namespace {

    using test::waitWithEvents;

    // A notification service: answers as the freedesktop interface says and keeps every call.
    class NotificationServer : public QObject, protected QDBusContext {
        Q_OBJECT
        Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
    public:
        struct Call {
            QString app;
            uint replacesId = 0;
            QString icon;
            QString summary;
            QString body;
            QVariantMap hints;
            int timeout = 0;
        };
        // The service lives in the test's own thread, so calls arrive while waitWithEvents() runs
        // the event loop. That is why the tests wait before they look at this list, and why it
        // needs no lock.
        QList<Call> calls;
        bool answer = true; // false: never answer a Notify call
        bool markup = false; // announce "body-markup"
        // The first new balloon gets 41, a number a test can recognise when it comes back as
        // replacesId.
        uint nextId = 41;

    public slots:
        QStringList GetCapabilities()
        {
            return markup ? QStringList { QStringLiteral("body"), QStringLiteral("body-markup") }
                          : QStringList { QStringLiteral("body") };
        }
        uint Notify(const QString& app, uint replacesId, const QString& icon,
            const QString& summary, const QString& body, const QStringList& actions,
            const QVariantMap& hints, int timeout)
        {
            // Kept before the answer is decided, so calls that never get a reply are counted too.
            // The actions are not recorded.
            calls.append({ app, replacesId, icon, summary, body, hints, timeout });
            if (!answer) {
                // Qt then sends no reply of its own and the returned 0 goes nowhere: the caller
                // sees a call that hangs until its time-out.
                setDelayedReply(true); // and never reply
                return 0;
            }
            return replacesId != 0 ? replacesId : nextId++;
        }
        void CloseNotification(uint) { }
    };

    class DesktopNotifierTest : public ::testing::Test {
    protected:
        void SetUp() override { ASSERT_TRUE(test::ensureBusAndApplication()); }
        void TearDown() override
        {
            if (serverBus_) {
                // The service must be gone before the next test, as one of them starts by
                // expecting none. serverBus_ is dropped before disconnectFromBus(), since Qt keeps
                // a connection open while an object still refers to it.
                serverBus_->unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
                serverBus_->unregisterService(QStringLiteral("org.freedesktop.Notifications"));
                serverBus_.reset();
                QDBusConnection::disconnectFromBus(QStringLiteral("notify-server"));
            }
        }
        // Puts the recording service on the bus under its well-known name.
        void startServer()
        {
            // A named connection of its own: the notifier uses sessionBus(), so the two are
            // separate peers and the calls really cross the bus.
            serverBus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
                QDBusConnection::SessionBus, QStringLiteral("notify-server")));
            ASSERT_TRUE(serverBus_->isConnected());
            // The object comes before the name: as soon as the name is seen on the bus, a client
            // may call it.
            ASSERT_TRUE(serverBus_->registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                &server_, QDBusConnection::ExportAllSlots));
            ASSERT_TRUE(serverBus_->registerService(QStringLiteral("org.freedesktop.Notifications")));
        }
        bool checkAvailability(DesktopNotifier& notifier)
        {
            std::optional<bool> answer;
            QObject::connect(&notifier, &DesktopNotifier::availabilityChecked,
                [&](bool available) { answer = available; });
            notifier.checkAvailability();
            EXPECT_TRUE(waitWithEvents([&] { return answer.has_value(); }, 5000));
            return answer.value_or(false);
        }

        NotificationServer server_;
        std::unique_ptr<QDBusConnection> serverBus_;
    };

    TEST_F(DesktopNotifierTest, AvailableOnlyWhileAServiceIsOnTheBus)
    {
        DesktopNotifier notifier(QDBusConnection::sessionBus());
        EXPECT_FALSE(checkAvailability(notifier));
        startServer();
        EXPECT_TRUE(checkAvailability(notifier));

        // A name that was never connected gives a connection object that is not open. The check
        // still has to report, with false, or the wait for its answer would fail.
        DesktopNotifier noBus(QDBusConnection(QStringLiteral("not-connected")));
        EXPECT_FALSE(checkAvailability(noBus));
        noBus.show(QStringLiteral("title"), QStringLiteral("text"), 5); // does nothing, no crash
    }

    TEST_F(DesktopNotifierTest, EachBalloonReplacesTheLastWithTitleTextAndTimeOut)
    {
        startServer();
        DesktopNotifier notifier(QDBusConnection::sessionBus());
        uint shown = 0;
        QObject::connect(
            &notifier, &DesktopNotifier::notificationShown, [&](uint id) { shown = id; });
        notifier.show(QStringLiteral("Now Playing:"), QStringLiteral("Band - Song"), 10);
        // The second balloon can name the first in replacesId once the service's reply with the id
        // has arrived, so the test waits for the signal and not just for the call.
        ASSERT_TRUE(waitWithEvents([&] { return shown != 0; }, 5000));
        notifier.show(QStringLiteral("Now Playing:"), QStringLiteral("Next Song"), 0);
        ASSERT_TRUE(waitWithEvents([&] { return server_.calls.size() == 2; }, 5000));

        const auto& first = server_.calls.at(0);
        EXPECT_EQ(first.app, QStringLiteral("Vorn Player"));
        EXPECT_EQ(first.replacesId, 0u);
        EXPECT_EQ(first.icon, QStringLiteral("dialog-information"));
        EXPECT_EQ(first.summary, QStringLiteral("Now Playing:"));
        EXPECT_EQ(first.body, QStringLiteral("Band - Song"));
        // Seconds in show(), milliseconds on the bus: 10 becomes 10000.
        EXPECT_EQ(first.timeout, 10000);
        EXPECT_EQ(first.hints.value(QStringLiteral("desktop-entry")).toString(),
            QStringLiteral("vornplayer"));

        const auto& second = server_.calls.at(1);
        EXPECT_EQ(second.replacesId, 41u); // the first balloon's id: replaced, not stacked
        EXPECT_EQ(second.body, QStringLiteral("Next Song"));
        EXPECT_EQ(second.timeout, -1); // no time-out set: the service's default
    }

    TEST_F(DesktopNotifierTest, ABalloonWithAPictureNamesItsFileAsImagePath)
    {
        startServer();
        DesktopNotifier notifier(QDBusConnection::sessionBus());
        // The path becomes a file URL, so its spaces turn into %20.
        notifier.show(QStringLiteral("Now Playing:"), QStringLiteral("Song"), 5,
            QStringLiteral("/tmp/covers dir/ab cd.jpg"));
        ASSERT_TRUE(waitWithEvents([&] { return server_.calls.size() == 1; }, 5000));
        EXPECT_EQ(server_.calls.at(0).hints.value(QStringLiteral("image-path")).toString(),
            QStringLiteral("file:///tmp/covers%20dir/ab%20cd.jpg"));
        // The hint belongs to one balloon: it must not carry over to the next.
        notifier.show(QStringLiteral("Now Playing:"), QStringLiteral("Radio"), 5);
        ASSERT_TRUE(waitWithEvents([&] { return server_.calls.size() == 2; }, 5000));
        EXPECT_FALSE(server_.calls.at(1).hints.contains(QStringLiteral("image-path")));
    }

    TEST_F(DesktopNotifierTest, TitlesAndTextsAreCutByCharactersAndEscapedOnlyForMarkup)
    {
        const QString note = QStringLiteral("\U0001F3B5"); // one character, two UTF-16 units
        struct Case {
            const char* name;
            bool markup;
            QString title;
            QString text;
            QString expectedTitle;
            QString expectedBody;
        };
        // Titles keep 63 characters and texts 255, counted in whole characters. In the third case
        // the title has 62 + 2 = 64, of which 63 stay; these are 64 UTF-16 units, so a cut at 63
        // units would split the note. D-Bus strings must be valid UTF-8 without NUL: the NUL is
        // dropped and each lone surrogate becomes U+FFFD, while the other odd characters pass.
        // Entities go into the body; the title stays as it is even with markup.
        const Case cases[] = {
            { "markup service gets entities", true, QStringLiteral("A&&&B"),
                QStringLiteral("<b>Tom & Jerry</b> &&&"), QStringLiteral("A&&&B"),
                QStringLiteral("&lt;b&gt;Tom &amp; Jerry&lt;/b&gt; &amp;&amp;&amp;") },
            { "plain service gets the text as it is", false, QStringLiteral("T"),
                QStringLiteral("<b>Tom & Jerry</b>"), QStringLiteral("T"),
                QStringLiteral("<b>Tom & Jerry</b>") },
            { "63 and 255 characters, a pair is never split", false,
                QString(62, QLatin1Char('t')) + note + note, QString(254, QLatin1Char('x')) + note + note,
                QString(62, QLatin1Char('t')) + note, QString(254, QLatin1Char('x')) + note },
            { "10,000 characters", false, QString(10000, QChar(0x4E2D)),
                QString(10000, QChar(0x05D0)), QString(63, QChar(0x4E2D)),
                QString(255, QChar(0x05D0)) },
            { "NUL and lone surrogates do not reach the bus", false,
                QStringLiteral("a") + QChar(0) + QStringLiteral("b"),
                QStringLiteral("x") + QChar(0xD800) + QStringLiteral("y") + QChar(0xDC00)
                    + QStringLiteral("\u200F\u0301\uFFFE\u00A0\t"),
                QStringLiteral("ab"),
                QStringLiteral("x\uFFFDy\uFFFD\u200F\u0301\uFFFE\u00A0\t") },
        };
        startServer();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Set before the notifier is made, so that its question about markup gets this case's
            // answer. Emptying calls makes index 0 this case's balloon.
            server_.markup = c.markup;
            server_.calls.clear();
            DesktopNotifier notifier(QDBusConnection::sessionBus()); // asks for markup afresh
            notifier.show(c.title, c.text, 5);
            ASSERT_TRUE(waitWithEvents([&] { return server_.calls.size() == 1; }, 5000));
            EXPECT_EQ(server_.calls.at(0).summary, c.expectedTitle);
            EXPECT_EQ(server_.calls.at(0).body, c.expectedBody);
        }
    }

    TEST_F(DesktopNotifierTest, AServiceThatNeverAnswersNeitherBlocksNorLosesTheNewestBalloon)
    {
        startServer();
        server_.answer = false;
        DesktopNotifier notifier(QDBusConnection::sessionBus());
        // Short, so that the hanging calls end within the test.
        notifier.setCallTimeout(300);
        notifier.show(QStringLiteral("Now Playing:"), QStringLiteral("one"), 5);
        ASSERT_TRUE(waitWithEvents([&] { return server_.calls.size() == 1; }, 5000));
        // While that call hangs, two more arrive: only the newest is sent, once the hanging call
        // has timed out.
        notifier.show(QStringLiteral("Now Playing:"), QStringLiteral("two"), 5);
        notifier.show(QStringLiteral("Now Playing:"), QStringLiteral("three"), 5);
        // One call is out at a time and the newer balloon waits in the notifier, where "three"
        // takes the place of "two".
        EXPECT_EQ(server_.calls.size(), 1);
        ASSERT_TRUE(waitWithEvents([&] { return server_.calls.size() == 2; }, 5000));
        EXPECT_EQ(server_.calls.at(1).body, QStringLiteral("three"));
        // The condition is never true, so this just runs the event loop for 800 ms, longer than
        // the 300 ms after which the call for "three" is given up too. A late "two" or a repeated
        // "three" would show up as a third call.
        waitWithEvents([] { return false; }, 800);
        EXPECT_EQ(server_.calls.size(), 2);

        // The service wakes up: the next balloon is shown as usual.
        server_.answer = true;
        uint shown = 0;
        QObject::connect(
            &notifier, &DesktopNotifier::notificationShown, [&](uint id) { shown = id; });
        ASSERT_TRUE(waitWithEvents([&] { return server_.calls.size() == 2; }, 1000));
        notifier.show(QStringLiteral("Now Playing:"), QStringLiteral("four"), 5);
        // A shown id proves that the timed-out calls have not left the notifier stuck waiting.
        ASSERT_TRUE(waitWithEvents([&] { return shown != 0; }, 5000));
        EXPECT_EQ(server_.calls.last().body, QStringLiteral("four"));
    }

} // namespace
} // namespace vorn

#include "desktop_notifier_test.moc"
