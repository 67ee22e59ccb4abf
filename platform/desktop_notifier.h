// Balloon hints as desktop notifications (org.freedesktop.Notifications on the session bus).
// Main thread.
//
// Every call to the notification service is asynchronous: a service that is slow or never
// answers costs the player nothing. At most one Notify call is in flight; a balloon asked for
// meanwhile waits for its answer (or its time-out) and then replaces the shown one, so balloons
// never stack. Only the newest waiting balloon is kept.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <optional>

namespace vorn {

class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr int kTitleLimit = 63; // characters of a balloon's title
    static constexpr int kTextLimit = 255; // characters of a balloon's text
    static constexpr int kDefaultCallTimeoutMs = 3000;

    // bus: the session bus; a bus that is not connected makes every call a no-op.
    explicit DesktopNotifier(const QDBusConnection& bus, QObject* parent = nullptr);
    ~DesktopNotifier() override;

    // Asks the bus whether a notification service runs or can be started on demand, and reports
    // the answer with availabilityChecked. Without a connected bus it reports false at once.
    void checkAvailability();
    // Shows a balloon with the information icon, replacing the previous one. title is cut to
    // kTitleLimit characters and text to kTextLimit (never inside a surrogate pair); a
    // timeoutSeconds of 0 leaves the time the service's own default. imageFile, when given, is
    // a picture file the balloon shows (the cover of a track).
    void show(const QString& title, const QString& text, int timeoutSeconds,
        const QString& imageFile = QString());
    // Time-out of one call to the service (tests shorten it).
    void setCallTimeout(int ms) { callTimeoutMs_ = ms; }

signals:
    void availabilityChecked(bool available);
    // The service answered a Notify call with this id (tests wait for it).
    void notificationShown(uint id);

private:
    struct Balloon {
        QString title;
        QString text;
        int timeoutSeconds = 0;
        QString imageFile;
    };
    void sendNext();
    void sendNotify(const Balloon& balloon);

    QDBusConnection bus_;
    int callTimeoutMs_ = kDefaultCallTimeoutMs;
    uint shownId_ = 0; // id of the balloon on screen (0: none), replaced by the next one
    bool busy_ = false; // a call to the service is in flight
    std::optional<Balloon> waiting_;
    enum class Markup { Unknown, Yes, No } markup_ = Markup::Unknown;
    int availabilityAnswers_ = 0;
    bool availabilityFound_ = false;
};

// text with "&", "<" and ">" written as entities, for services that read the body as markup.
QString escapeNotificationMarkup(const QString& text);

} // namespace vorn
