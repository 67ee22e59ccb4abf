/*
 * Sends balloons to the notification service one call at a time, each answer driving the next
 * step. show() puts a balloon in the single waiting slot; sendNext() takes it out once the
 * service's markup support is known, and sendNotify() sends it and, when the answer arrives, calls
 * sendNext() for whatever was stored meanwhile. busy_ spans these calls, so show() starts the
 * chain only when nothing is in flight. The availability check runs beside this chain with its own
 * counters and leaves busy_ alone.
 */
#include "desktop_notifier.h"

#include "dbus_text.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QUrl>
#include <QVariantMap>

#include <functional>

namespace vorn {

Q_LOGGING_CATEGORY(lcNotify, "vorn.platform.notify", QtWarningMsg)

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");
} // namespace

QString escapeNotificationMarkup(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // A single pass over the source text, so the ampersand of an entity just written is not
    // escaped a second time, as chained replacements could do.
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

DesktopNotifier::DesktopNotifier(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , bus_(bus)
{
}

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::checkAvailability()
{
    if (!bus_.isConnected()) {
        emit availabilityChecked(false);
        return;
    }
    // Two questions to the bus itself (it always answers): does the service run now, and can
    // the bus start it on the first call. Either is enough.
    availabilityAnswers_ = 0;
    availabilityFound_ = false;
    auto ask = [this](const QString& method, const QVariantList& args,
                   std::function<bool(const QDBusMessage&)> found) {
        QDBusMessage call
            = QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, method);
        call.setArguments(args);
        // The watcher is a child of this object: if the notifier is destroyed before the answer,
        // the watcher goes with it and the handler does not run.
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, callTimeoutMs_), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, found](QDBusPendingCallWatcher*) {
                watcher->deleteLater();
                const QDBusMessage reply = watcher->reply();
                // An error or a time-out is not a ReplyMessage. It still counts as an answer, one
                // that found nothing, so the count reaches 2 and the result is reported.
                if (reply.type() == QDBusMessage::ReplyMessage && found(reply))
                    availabilityFound_ = true;
                if (++availabilityAnswers_ == 2) {
                    if (!availabilityFound_)
                        qCInfo(lcNotify) << "no notification service on the session bus";
                    emit availabilityChecked(availabilityFound_);
                }
            });
    };
    ask(QStringLiteral("NameHasOwner"), { kService }, [](const QDBusMessage& reply) {
        return !reply.arguments().isEmpty() && reply.arguments().first().toBool();
    });
    ask(QStringLiteral("ListActivatableNames"), {}, [](const QDBusMessage& reply) {
        return !reply.arguments().isEmpty()
            && reply.arguments().first().toStringList().contains(kService);
    });
}

void DesktopNotifier::show(
    const QString& title, const QString& text, int timeoutSeconds, const QString& imageFile)
{
    if (!bus_.isConnected())
        return;
    // Overwrites a balloon that is still waiting. The cut comes before the cleaning, so NUL
    // characters count towards the limit although they are then dropped.
    waiting_ = Balloon { dbusSafeText(cutToCharacters(title, kTitleLimit)),
        dbusSafeText(cutToCharacters(text, kTextLimit)), timeoutSeconds, imageFile };
    if (!busy_)
        sendNext();
}

void DesktopNotifier::sendNext()
{
    if (!waiting_)
        return;
    if (markup_ == Markup::Unknown) {
        // Whether the service reads the text as markup decides whether "&" and "<" must be
        // written as entities; asked once, before the first balloon.
        busy_ = true;
        // The balloon stays in waiting_ during this question, so a show() that comes meanwhile
        // replaces it and only the newer one is sent.
        const QDBusMessage call = QDBusMessage::createMethodCall(
            kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, callTimeoutMs_), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher](QDBusPendingCallWatcher*) {
                watcher->deleteLater();
                const QDBusMessage reply = watcher->reply();
                const bool markup = reply.type() == QDBusMessage::ReplyMessage
                    && !reply.arguments().isEmpty()
                    && reply.arguments().first().toStringList().contains(
                        QStringLiteral("body-markup"));
                if (reply.type() != QDBusMessage::ReplyMessage)
                    qCInfo(lcNotify) << "notification service did not answer:"
                                     << reply.errorMessage();
                // Leaves Unknown whatever the answer, failure included; otherwise the sendNext()
                // below would ask again instead of sending the balloon.
                markup_ = markup ? Markup::Yes : Markup::No;
                busy_ = false;
                sendNext();
            });
        return;
    }
    // Copied because reset() destroys the stored balloon. The slot must be empty before the call,
    // or the sendNext() that follows the answer would send the same balloon again.
    const Balloon balloon = *waiting_;
    waiting_.reset();
    sendNotify(balloon);
}

void DesktopNotifier::sendNotify(const Balloon& balloon)
{
    busy_ = true;
    QDBusMessage call
        = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("vornplayer"));
    // The notification server's hint for a picture file (a file:// URI), shown in place of the icon.
    if (!balloon.imageFile.isEmpty())
        hints.insert(QStringLiteral("image-path"), QUrl::fromLocalFile(balloon.imageFile).toString(QUrl::FullyEncoded));
    // Only the body is escaped; the title goes out as it is, whatever the service supports.
    const QString body
        = markup_ == Markup::Yes ? escapeNotificationMarkup(balloon.text) : balloon.text;
    // 5 seconds become 5000 ms; zero and negative values become -1, which leaves the time to the
    // service.
    const int expireMs = balloon.timeoutSeconds > 0 ? balloon.timeoutSeconds * 1000 : -1;
    call << QStringLiteral("Vorn Player") << shownId_ << QStringLiteral("dialog-information")
         << balloon.title << body << QStringList() << hints << expireMs;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, callTimeoutMs_), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this, watcher](QDBusPendingCallWatcher*) {
            watcher->deleteLater();
            QDBusPendingReply<uint> reply = *watcher;
            busy_ = false;
            if (reply.isError()) {
                qCInfo(lcNotify) << "balloon not shown:" << reply.error().message();
            } else {
                // The next Notify passes this id as the one to replace. After an error the earlier
                // id stays in use.
                shownId_ = reply.value();
                emit notificationShown(shownId_);
            }
            sendNext();
        });
}

} // namespace vorn
