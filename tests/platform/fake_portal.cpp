// A small desktop portal for the tests: org.freedesktop.portal.GlobalShortcuts on the session
// bus it is started on. It grants every shortcut asked for, records what was bound, and emits
// Activated when a test asks through its own interface org.vorn.FakePortal:
//   Activate(s id, s activation_token), Bound() -> s ("id=trigger;..."), SessionOpen() -> b.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDateTime>
#include <QTimer>

#include <cstdio>

// Answers D-Bus calls on one object subtree by hand: main registers the struct types, claims the
// path and then the service name, and the calls under that path arrive in handleMessage.
// CreateSession and BindShortcuts get two answers, a reply carrying a request path at once and a
// Response signal on that path a little later. One session path, an open flag and one string of
// bound keys are all the state, so a new CreateSession or BindShortcuts replaces what the last one
// left.
struct Shortcut {
    QString id;
    QVariantMap properties;
};
Q_DECLARE_METATYPE(Shortcut)

QDBusArgument& operator<<(QDBusArgument& a, const Shortcut& s)
{
    // The fields travel as one D-Bus structure, (sa{sv}); operator>> must read them in this same
    // order.
    a.beginStructure();
    a << s.id << s.properties;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, Shortcut& s)
{
    a.beginStructure();
    a >> s.id >> s.properties;
    a.endStructure();
    return a;
}

namespace {

const QString kRoot = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

class FakePortal : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return QString(); }

    // True means the message was dealt with here; on false QtDBus sends the caller an error reply.
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override
    {
        const QString interface = m.interface();
        const QString member = m.member();
        // The sender's unique name in the form portal paths use: ":1.42" loses its colon and
        // becomes "1_42".
        QString sender = m.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        // A property read gets version number 1 whatever property it names, wrapped in a variant
        // as Get requires.
        if (interface == QLatin1String("org.freedesktop.DBus.Properties") && member == QLatin1String("Get")) {
            bus.send(m.createReply(QVariant::fromValue(QDBusVariant(1u))));
            return true;
        }
        if (interface == kShortcuts && member == QLatin1String("CreateSession")) {
            const QVariantMap options = qdbus_cast<QVariantMap>(m.arguments().value(0));
            // Sender 1_42 with token s1 gives /org/freedesktop/portal/desktop/session/1_42/s1.
            session_ = kRoot + QStringLiteral("/session/%1/%2").arg(sender, options.value("session_handle_token").toString());
            sessionOpen_ = true;
            // The handle goes out as a string, not as an object path.
            answer(m, bus, sender, options, { { QStringLiteral("session_handle"), session_ } });
            return true;
        }
        if (interface == kShortcuts && member == QLatin1String("BindShortcuts")) {
            const QList<Shortcut> asked = qdbus_cast<QList<Shortcut>>(m.arguments().value(1));
            const QVariantMap options = qdbus_cast<QVariantMap>(m.arguments().value(3));
            QStringList bound;
            QList<Shortcut> granted;
            for (const Shortcut& s : asked) {
                const QString trigger = s.properties.value(QStringLiteral("preferred_trigger")).toString();
                // A shortcut without a preferred trigger is still granted and is recorded as
                // "id=".
                bound << s.id + QLatin1Char('=') + trigger;
                granted.append({ s.id, { { QStringLiteral("description"), s.properties.value("description") },
                                           { QStringLiteral("trigger_description"), trigger } } });
            }
            bound_ = bound.join(QLatin1Char(';'));
            answer(m, bus, sender, options, { { QStringLiteral("shortcuts"), QVariant::fromValue(granted) } });
            return true;
        }
        if (interface == QLatin1String("org.freedesktop.portal.Session") && member == QLatin1String("Close")) {
            // Close is answered for whatever path it names, but only the current session's path
            // clears the flag. The path itself is kept.
            if (m.path() == session_)
                sessionOpen_ = false;
            bus.send(m.createReply());
            return true;
        }
        if (interface == QLatin1String("org.vorn.FakePortal")) {
            if (member == QLatin1String("Activate")) {
                QDBusMessage signal = QDBusMessage::createSignal(kRoot, kShortcuts, QStringLiteral("Activated"));
                QVariantMap options;
                // Without a token the key is left out altogether, so the receiver sees it missing
                // rather than empty.
                if (!m.arguments().value(1).toString().isEmpty())
                    options.insert(QStringLiteral("activation_token"), m.arguments().value(1).toString());
                // An empty string is no valid object path, so the root stands in before the first
                // CreateSession.
                signal << QVariant::fromValue(QDBusObjectPath(session_.isEmpty() ? kRoot : session_))
                       << m.arguments().value(0).toString() << qulonglong(123456) << options;
                // The signal goes out before the reply, so it is already on its way when the
                // caller of Activate continues.
                bus.send(signal);
                bus.send(m.createReply());
            } else if (member == QLatin1String("Bound")) {
                bus.send(m.createReply(bound_));
            } else if (member == QLatin1String("SessionOpen")) {
                bus.send(m.createReply(sessionOpen_));
            } else {
                return false;
            }
            return true;
        }
        return false;
    }

private:
    // Replies with the request's object path, then answers on it like a portal: a Response
    // signal once the "user" has agreed.
    void answer(const QDBusMessage& m, const QDBusConnection& bus, const QString& sender,
        const QVariantMap& options, const QVariantMap& results)
    {
        const QString request = kRoot + QStringLiteral("/request/%1/%2").arg(sender, options.value("handle_token").toString());
        bus.send(m.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        // The lambda holds copies because the message and the arguments are gone when the timer
        // fires. The delay puts the Response after the reply that tells the caller its request
        // path.
        QTimer::singleShot(10, [bus, request, results] {
            QDBusMessage response = QDBusMessage::createSignal(request,
                QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            // 0 is the portal's code for success; it must be unsigned to give the signature
            // ua{sv}.
            response << 0u << results;
            QDBusConnection(bus).send(response);
        });
    }

    QString session_;
    bool sessionOpen_ = false;
    QString bound_;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // QtDBus can only marshal the shortcut list inside a variant once both types are registered.
    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<QList<Shortcut>>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    FakePortal portal;
    // The path comes before the name, so a client that waits for the name finds the object ready.
    // SubPath brings in calls on the session paths below the root, which Close needs.
    if (!bus.registerVirtualObject(kRoot, &portal, QDBusConnection::SubPath)
        || !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "fake portal: cannot register on the bus\n");
        return 1;
    }
    return app.exec();
}
