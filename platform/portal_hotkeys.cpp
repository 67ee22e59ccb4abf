// Global keys through the desktop portal (org.freedesktop.portal.GlobalShortcuts): a session is
// created, the eight shortcuts are bound with their preferred triggers (the desktop may ask the
// user and may choose other keys), and the portal's Activated signal reports a press. Every
// call is asynchronous, so nothing here waits for the desktop. Main thread.
#include "hotkey_backends.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <QObject>

namespace vorn {

Q_LOGGING_CATEGORY(lcPortalHotkeys, "vorn.hotkeys.portal", QtWarningMsg)

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

// One entry of the portal's shortcut array, both in the request and in the answer; on the wire it
// is the D-Bus structure (sa{sv}).
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

// The order of the fields here is the wire format, so it must stay the same as in operator>>.
QDBusArgument& operator<<(QDBusArgument& a, const PortalShortcut& s)
{
    a.beginStructure();
    a << s.id << s.properties;
    a.endStructure();
    return a;
}

const QDBusArgument& operator>>(const QDBusArgument& a, PortalShortcut& s)
{
    a.beginStructure();
    a >> s.id >> s.properties;
    a.endStructure();
    return a;
}

} // namespace
} // namespace vorn

// The macro specialises a Qt template and so must stand at global scope, which is why namespace
// vorn is closed and reopened around it.
Q_DECLARE_METATYPE(vorn::PortalShortcut)

namespace vorn {
namespace {

// Finds the hotkey whose table id equals the one the portal sent. An unknown id sets found to
// false and returns Hotkey::Play only as a filler, so callers must test found first.
Hotkey hotkeyOfId(const QString& id, bool& found)
{
    for (int i = 0; i < kHotkeyCount; ++i) {
        const HotkeyInfo& info = hotkeyInfo(Hotkey(i));
        if (id == QLatin1String(info.id)) {
            found = true;
            return info.hotkey;
        }
    }
    found = false;
    return Hotkey::Play;
}

// bind() asks for a session through request(); the answer reaches onResponseMessage(), then
// onResponse(), which runs the handler stored for that request. That handler keeps the session and
// calls bindShortcuts(), whose own answer fills bound_ and calls changed_. From then on
// onActivatedMessage() turns presses into activated_ calls. Answers can arrive after a release()
// or a newer bind(), so each handler carries the generation it was made for.
class PortalHotkeys final : public QObject, public HotkeyBackend {
    Q_OBJECT
public:
    PortalHotkeys(QDBusConnection bus, HotkeyActivated activated, HotkeysChanged changed)
        : bus_(std::move(bus))
        , activated_(std::move(activated))
        , changed_(std::move(changed))
    {
        // QtDBus needs both the structure and its list registered before bindShortcuts() can send
        // a QList<PortalShortcut> inside a QVariant.
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<QList<PortalShortcut>>();
        // This failure is known at once, so changed_ is not called; the caller can read
        // unavailableReason() right after construction.
        if (!bus_.isConnected()) {
            reason_ = QStringLiteral("There is no session bus, so the desktop portal cannot be reached.");
            return;
        }
        // Subscribed once for the object's whole life, not per session; onActivatedMessage() sorts
        // out signals of other sessions.
        const bool subscribed = bus_.connect(kPortalService, kPortalPath, kShortcutsInterface, QStringLiteral("Activated"), this,
            SLOT(onActivatedMessage(QDBusMessage)));
        if (!subscribed)
            qCWarning(lcPortalHotkeys, "cannot subscribe to the portal's Activated signal");
        // Whether the desktop offers the interface at all, asked without waiting.
        QDBusMessage get = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << kShortcutsInterface << QStringLiteral("version");
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(get), this);
        // Only an error matters: the version number itself is not used. The watcher is a child of
        // this object, so a reply after destruction finds no receiver.
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            if (w->isError()) {
                reason_ = QStringLiteral("The desktop portal offers no GlobalShortcuts interface.");
                changed_();
            }
        });
    }
    ~PortalHotkeys() override { release(); }

    void bind(const std::vector<HotkeyBinding>& bindings) override
    {
        if (!bus_.isConnected())
            return;
        // Makes every earlier answer stale. If bind() takes generation 3 and release() then moves
        // it to 4, the late CreateSession answer for 3 sees 3 != 4 and closes its session instead
        // of storing it.
        const quint64 generation = ++generation_;
        // Kept because the bindings are needed twice later: to build the BindShortcuts call and to
        // filter its answer.
        wanted_ = bindings;
        const QString sessionToken = QStringLiteral("vornplayer_session_%1").arg(generation);
        request(QStringLiteral("CreateSession"), { QVariant::fromValue(QVariantMap {
                    { QStringLiteral("session_handle_token"), sessionToken } }) },
            [this, generation](const QVariantMap& results) {
                const QVariant handle = results.value(QStringLiteral("session_handle"));
                // The handle is accepted as a string or as an object path; path() is used only
                // when toString() gives nothing.
                const QString session = handle.canConvert<QDBusObjectPath>() && handle.toString().isEmpty()
                    ? handle.value<QDBusObjectPath>().path()
                    : handle.toString();
                if (generation != generation_) { // released or replaced meanwhile
                    closeSession(session);
                    return;
                }
                // Must be set before bindShortcuts(), which sends session_ as its first argument.
                session_ = session;
                bindShortcuts(generation);
            });
    }

    void release() override
    {
        // Raised first so that answers still under way can neither store a session nor fill bound_
        // again.
        ++generation_;
        wanted_.clear();
        closeSession(session_);
        session_.clear();
        // changed_ reports only a real loss of keys. The destructor comes through here too, so the
        // callback must still be usable when this object is destroyed with keys bound.
        if (!bound_.empty()) {
            bound_.clear();
            changed_();
        }
    }

    std::vector<Hotkey> bound() const override { return bound_; }
    QString unavailableReason() const override { return reason_; }

public slots:
    // Activated(o session_handle, s shortcut_id, t timestamp, a{sv} options)
    void onActivatedMessage(const QDBusMessage& message)
    {
        const QList<QVariant> args = message.arguments();
        if (args.size() < 4 || session_.isEmpty())
            return;
        // The signal reports which session was triggered, so presses belonging to another session
        // are dropped here.
        const QString session = args.at(0).value<QDBusObjectPath>().path();
        if (session != session_)
            return;
        bool found = false;
        const Hotkey hotkey = hotkeyOfId(args.at(1).toString(), found);
        // A known id is not enough: the desktop may have granted only some of the shortcuts, and
        // only those in bound_ are reported.
        if (!found || std::find(bound_.begin(), bound_.end(), hotkey) == bound_.end())
            return;
        QVariantMap options;
        // QtDBus hands over a nested a{sv} still marshalled as a QDBusArgument, which has to be
        // streamed out; toMap() serves a value that is already a map.
        if (args.at(3).canConvert<QDBusArgument>())
            args.at(3).value<QDBusArgument>() >> options;
        else
            options = args.at(3).toMap();
        // The portal's timestamp has 64 bits and only the low 32 are passed on, so 4294967301
        // arrives as 5. Without an activation_token the text is empty.
        activated_(hotkey, quint32(args.at(2).toULongLong()),
            options.value(QStringLiteral("activation_token")).toString());
    }

private:
    void onResponse(uint response, const QVariantMap& results)
    {
        // The signal's object path is that of the Request, which is the key request() stored the
        // handler under.
        const QString path = message().path();
        auto it = pending_.find(path);
        if (it == pending_.end())
            return;
        // Moved out and erased before it runs, because the CreateSession handler calls request()
        // again, which inserts into pending_.
        auto handler = std::move(it->second);
        pending_.erase(it);
        // Each request has a path of its own and is answered once, so its subscription ends here.
        bus_.disconnect(kPortalService, path, kRequestInterface, QStringLiteral("Response"), this,
            SLOT(onResponseMessage(QDBusMessage)));
        if (response != 0) { // 1: the user said no, 2: failed
            qCInfo(lcPortalHotkeys, "the portal refused the shortcuts (response %u)", response);
            return;
        }
        handler(results);
    }

private:
    void closeSession(const QString& session)
    {
        // The reply to Close is not awaited. The empty check lets release() run when no session
        // was ever created.
        if (!session.isEmpty() && bus_.isConnected())
            bus_.asyncCall(QDBusMessage::createMethodCall(kPortalService, session,
                QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close")));
    }

    // The sender of the Response being handled.
    QDBusMessage message() const { return currentResponse_; }

    // Calls a portal method that answers through a Request object. The Response signal is
    // subscribed on the request's predictable path before the call, so it cannot be missed.
    void request(const QString& method, QVariantList arguments,
        std::function<void(const QVariantMap&)> handler)
    {
        // The counter gives every call its own token and so its own path. For the bus name ":1.42"
        // the first call gets ".../request/1_42/vornplayer_1": the colon is cut off and dots
        // become underscores, as the portal builds it.
        const QString token = QStringLiteral("vornplayer_%1").arg(++requests_);
        QString sender = bus_.baseService().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
        // The last argument must be the method's options map; it is taken off, given the token the
        // path was built from, and put back in last place.
        QVariantMap options = arguments.takeLast().toMap();
        options.insert(QStringLiteral("handle_token"), token);
        arguments.append(options);
        pending_[path] = std::move(handler);
        bus_.connect(kPortalService, path, kRequestInterface, QStringLiteral("Response"), this,
            SLOT(onResponseMessage(QDBusMessage)));
        QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kShortcutsInterface, method);
        call.setArguments(arguments);
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
        // This reply tells only whether the call itself was accepted; the result comes with the
        // Response signal. After an error the stored handler is dropped, since it has nothing to
        // wait for.
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, path, method](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            if (w->isError()) {
                qCInfo(lcPortalHotkeys, "%s failed: %s", qUtf8Printable(method),
                    qUtf8Printable(w->error().message()));
                reason_ = QStringLiteral("The desktop portal offers no GlobalShortcuts interface.");
                pending_.erase(path);
                changed_();
            }
        });
    }

    // Second step of bind(), run from the CreateSession handler once session_ is set; generation
    // is handed on so that this answer can be checked as well.
    void bindShortcuts(quint64 generation)
    {
        QList<PortalShortcut> shortcuts;
        for (const HotkeyBinding& b : wanted_) {
            const HotkeyInfo& info = hotkeyInfo(b.hotkey);
            shortcuts.append({ QLatin1String(info.id),
                { { QStringLiteral("description"), QLatin1String(info.description) },
                    { QStringLiteral("preferred_trigger"), portalTrigger(b) } } });
        }
        request(QStringLiteral("BindShortcuts"),
            { QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(shortcuts),
                QString(), QVariantMap() },
            [this, generation](const QVariantMap& results) {
                // By now the answer belongs to a released or replaced binding, and bound_ must not
                // be touched.
                if (generation != generation_)
                    return;
                // bound_ becomes the wanted keys that were also granted: wanted A, B, C and an
                // answer listing C, A gives A, C.
                bound_.clear();
                const QDBusArgument list = results.value(QStringLiteral("shortcuts")).value<QDBusArgument>();
                QList<PortalShortcut> granted;
                list >> granted;
                // Registration order, whatever order the portal lists them in.
                for (const HotkeyBinding& b : wanted_)
                    for (const PortalShortcut& s : granted)
                        if (s.id == QLatin1String(hotkeyInfo(b.hotkey).id))
                            bound_.push_back(b.hotkey);
                changed_();
            });
    }

public slots:
    void onResponseMessage(const QDBusMessage& message)
    {
        const QList<QVariant> args = message.arguments();
        if (args.size() < 2)
            return;
        // onResponse() reads the request path through message(), so the signal is held here for
        // exactly the length of that call.
        currentResponse_ = message;
        QVariantMap results;
        const QVariant second = args.at(1);
        if (second.canConvert<QDBusArgument>())
            second.value<QDBusArgument>() >> results;
        else
            results = second.toMap();
        onResponse(args.at(0).toUInt(), results);
        currentResponse_ = QDBusMessage();
    }

private:
    QDBusConnection bus_;
    HotkeyActivated activated_;
    HotkeysChanged changed_;
    QString reason_;
    // Object path of the current session; empty until CreateSession is answered and again after
    // release().
    QString session_;
    std::vector<HotkeyBinding> wanted_;
    std::vector<Hotkey> bound_;
    // Handlers of unanswered requests, keyed by request object path.
    std::map<QString, std::function<void(const QVariantMap&)>> pending_;
    QDBusMessage currentResponse_;
    // Raised by bind() and release(); an answer counts only if it carries the current value.
    quint64 generation_ = 0;
    quint64 requests_ = 0;
};

} // namespace

std::unique_ptr<HotkeyBackend> makePortalHotkeys(
    QDBusConnection bus, HotkeyActivated activated, HotkeysChanged changed)
{
    return std::make_unique<PortalHotkeys>(std::move(bus), std::move(activated), std::move(changed));
}

} // namespace vorn

#include "portal_hotkeys.moc"
