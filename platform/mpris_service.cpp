/*
 * Offers the player to desktop media controls over D-Bus as an MPRIS media player. start() exports
 * one object that carries two adaptors and then asks the bus for the service name. Client calls
 * pass through the adaptors to the MprisPlayer, whose getters also answer property reads at the
 * moment they are asked. In the other direction, stateChanged() schedules a flush that compares
 * the player with the last announced snapshot and sends the differences in a single signal, while
 * seeked() reports jumps of the position. State changes are ignored until start() has registered
 * the object.
 */
#include "mpris_service.h"

#include "dbus_text.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unistd.h>

namespace vorn {

Q_LOGGING_CATEGORY(lcMpris, "vorn.platform.mpris", QtWarningMsg)

namespace {
const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
// The object path MPRIS reserves for "no current track"; a track id may not be left empty, since
// an empty string is no valid object path.
const QString kNoTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

QString statusText(MprisPlaybackStatus status)
{
    // Without a default case, compilers that check enum switches can point out a state added
    // later. Stopped leaves the switch and shares the final return, which also covers values
    // outside the enum.
    switch (status) {
    case MprisPlaybackStatus::Playing:
        return QStringLiteral("Playing");
    case MprisPlaybackStatus::Paused:
        return QStringLiteral("Paused");
    case MprisPlaybackStatus::Stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

// Builds the Metadata property. Fields that are unknown are left out instead of being sent empty,
// apart from the title, which is sent even when empty.
QVariantMap metadataMap(const MprisTrack& track)
{
    QVariantMap map;
    // Start number 0 means that nothing is loaded; the map then holds the NoTrack id alone.
    if (track.startNumber == 0) {
        map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(kNoTrack)));
        return map;
    }
    map.insert(QStringLiteral("mpris:trackid"),
        QVariant::fromValue(QDBusObjectPath(MprisService::trackIdPath(track.startNumber))));
    map.insert(QStringLiteral("xesam:title"), dbusSafeText(track.title));
    QStringList artists;
    // Empty names are dropped one by one, so a list of only empty names yields no artist entry at
    // all.
    for (const QString& artist : track.artists) {
        if (!artist.isEmpty())
            artists << dbusSafeText(artist);
    }
    if (!artists.isEmpty())
        map.insert(QStringLiteral("xesam:artist"), artists);
    if (!track.album.isEmpty())
        map.insert(QStringLiteral("xesam:album"), dbusSafeText(track.album));
    if (track.trackNumber > 0)
        map.insert(QStringLiteral("xesam:trackNumber"), track.trackNumber);
    if (!track.url.isEmpty())
        map.insert(QStringLiteral("xesam:url"), dbusSafeText(track.url));
    // A negative length means unknown, while 0 is a real value and is sent. The cast fixes the
    // D-Bus type to a signed 64-bit integer, which MPRIS expects for microseconds.
    if (track.lengthUs >= 0)
        map.insert(QStringLiteral("mpris:length"), qlonglong(track.lengthUs));
    if (!track.artUrl.isEmpty())
        map.insert(QStringLiteral("mpris:artUrl"), dbusSafeText(track.artUrl));
    return map;
}
} // namespace

// Builds the id clients hand back in SetPosition: start number 7 gives "/org/vornplayer/Track/7".
// A new start number therefore makes ids handed out earlier stale.
QString MprisService::trackIdPath(quint64 startNumber)
{
    return QStringLiteral("/org/vornplayer/Track/%1").arg(startNumber);
}

// The state clients were last told about. The position is not part of it, because it moves all the
// time during playback; clients work it out themselves and hear of jumps through Seeked.
struct MprisService::Snapshot {
    MprisPlaybackStatus status = MprisPlaybackStatus::Stopped;
    MprisTrack track;
    double volume = 0;
    MprisAbilities abilities;
};

// The object at /org/mpris/MediaPlayer2; its context lets the adaptors answer with errors.
class MprisObject : public QObject, public QDBusContext {
    Q_OBJECT // the bus finds the context through the meta-object
public:
    explicit MprisObject(QObject* parent)
        : QObject(parent)
    {
    }
};

// org.mpris.MediaPlayer2
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
public:
    MprisRootAdaptor(QObject* object, MprisService& service)
        : QDBusAbstractAdaptor(object)
        , service_(service)
    {
        setAutoRelaySignals(false);
    }
    bool canQuit() const { return true; }
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Vorn Player"); }
    QString desktopEntry() const { return QStringLiteral("vornplayer"); }
    QStringList supportedUriSchemes() const
    {
        return { QStringLiteral("file"), QStringLiteral("http"), QStringLiteral("https") };
    }
    QStringList supportedMimeTypes() const { return service_.player_.supportedMimeTypes(); }

public slots:
    void Raise() { service_.player_.raise(); }
    void Quit()
    {
        // After the answer went out: the close sequence takes this service down.
        MprisPlayer* player = &service_.player_;
        // The service is the context object, so the call is dropped if the service is destroyed
        // before the event loop reaches it.
        QMetaObject::invokeMethod(
            &service_, [player] { player->quit(); }, Qt::QueuedConnection);
    }

private:
    MprisService& service_;
};

// org.mpris.MediaPlayer2.Player
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)
public:
    MprisPlayerAdaptor(MprisObject* object, MprisService& service)
        : QDBusAbstractAdaptor(object)
        , object_(object)
        , service_(service)
    {
        setAutoRelaySignals(true);
    }
    MprisPlayer& player() const { return service_.player_; }

    QString playbackStatus() const { return statusText(player().playbackStatus()); }
    // Rate, MinimumRate and MaximumRate all read this, which tells clients that the speed is
    // fixed.
    double rate() const { return 1.0; }
    QVariantMap metadata() const { return metadataMap(player().currentTrack()); }
    double volume() const { return player().volume(); }
    void setVolume(double volume)
    {
        // NaN has to be caught before std::clamp, whose comparisons would all be false and let it
        // through. Other values are limited: 1.7 becomes 1.0 and -0.3 becomes 0.0.
        if (std::isnan(volume))
            return;
        player().setVolume(std::clamp(volume, 0.0, 1.0));
        // The player may round the value: clients learn what it became.
        service_.stateChanged();
    }
    qlonglong position() const
    {
        // Without a track the position is reported as 0 and the player is not asked.
        return player().currentTrack().startNumber == 0 ? 0 : player().positionUs();
    }
    bool canGoNext() const { return player().abilities().goNext; }
    bool canGoPrevious() const { return player().abilities().goPrevious; }
    bool canPlay() const { return player().abilities().play; }
    bool canPause() const { return player().abilities().pause; }
    bool canSeek() const { return player().abilities().seek; }
    bool canControl() const { return true; }

public slots:
    void Next() { player().next(); }
    void Previous() { player().previous(); }
    void Pause() { player().pause(); }
    void PlayPause() { player().playPause(); }
    void Stop() { player().stop(); }
    void Play() { player().play(); }
    // Moves by a relative offset in microseconds. Going back past the start stops at 0: from
    // 4000000 an offset of -10000000 gives 0. Going past a known end acts like Next: with length
    // 180000000, position 175000000 and offset 10000000 the target 185000000 is too far. A target
    // exactly at the end is still a seek.
    void Seek(qlonglong offset)
    {
        if (!player().abilities().seek)
            return;
        const MprisTrack track = player().currentTrack();
        if (track.startNumber == 0)
            return;
        const qint64 now = player().positionUs();
        qint64 target;
        // The forward sum is compared by subtraction first, because now + offset could overflow;
        // it then sticks at the largest 64-bit value.
        if (offset < 0)
            target = now < -offset ? 0 : now + offset;
        else
            target = now > std::numeric_limits<qint64>::max() - offset
                ? std::numeric_limits<qint64>::max()
                : now + offset;
        // With an unknown length there is no end to compare with, so the target goes to the player
        // as it is.
        if (track.lengthUs >= 0 && target > track.lengthUs) {
            player().next();
            return;
        }
        seekAndAnnounce(target);
    }
    // Moves to an absolute position. Unlike Seek, a position outside the track is ignored, neither
    // limited nor turned into Next; 0 and the exact length are accepted.
    void SetPosition(const QDBusObjectPath& trackId, qlonglong position)
    {
        const MprisTrack track = player().currentTrack();
        if (!player().abilities().seek || track.startNumber == 0
            || trackId.path() != MprisService::trackIdPath(track.startNumber))
            return; // a stale id: the track changed since the client looked
        if (position < 0 || (track.lengthUs >= 0 && position > track.lengthUs))
            return;
        seekAndAnnounce(position);
    }
    // Accepts a location only after checking its scheme, then gives the player a plain local path
    // for file URLs or a fully encoded URL for http and https. Each refusal is answered with a
    // D-Bus error, sent through object_ because that is where the context of the current call
    // lives.
    void OpenUri(const QString& uri)
    {
        const QUrl url(uri, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        QString location;
        if (scheme == QLatin1String("file") && url.isLocalFile()) {
            location = url.toLocalFile();
            // Directories fail this test as well as missing paths. The return after the error
            // keeps the player from being asked to open the location anyway.
            if (!QFileInfo(location).isFile()) {
                object_->sendErrorReply(QDBusError::InvalidArgs,
                    QStringLiteral("No such file: %1").arg(dbusSafeText(location)));
                return;
            }
        } else if ((scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            && url.isValid() && !url.host().isEmpty()) {
            location = url.toString(QUrl::FullyEncoded);
        } else {
            object_->sendErrorReply(QDBusError::NotSupported,
                QStringLiteral("Only file, http and https locations can be opened"));
            return;
        }
        if (!player().openLocation(location))
            object_->sendErrorReply(
                QDBusError::NotSupported, QStringLiteral("Not a supported file type"));
    }

signals:
    void Seeked(qlonglong Position);

private:
    // Announces the position read back from the player after the seek, not the requested target,
    // so clients get what the player itself reports.
    void seekAndAnnounce(qint64 target)
    {
        player().seekTo(target);
        emit Seeked(player().positionUs());
    }

    MprisObject* object_;
    MprisService& service_;
};

// QDBusConnection has no default constructor, so bus_ starts out under a placeholder name until
// start() assigns the real connection.
MprisService::MprisService(MprisPlayer& player, QObject* parent)
    : QObject(parent)
    , player_(player)
    , bus_(QStringLiteral("vorn-no-bus"))
{
}

MprisService::~MprisService()
{
    // The object and its adaptors are children of this service and are deleted only after this
    // body, so the bus stops routing calls to them first. busName_ is empty when no name was
    // granted, and then there is none to give back.
    if (registered_) {
        bus_.unregisterObject(QLatin1String(kObjectPath));
        if (!busName_.isEmpty())
            bus_.interface()->unregisterService(busName_);
    }
}

bool MprisService::start(const QDBusConnection& bus)
{
    if (!bus.isConnected()) {
        qCWarning(lcMpris) << "no session bus: the player is not offered to media controls";
        return false;
    }
    bus_ = bus;
    auto* object = new MprisObject(this);
    object_ = object;
    // The adaptors attach themselves to the object as its children, which is how ExportAdaptors
    // finds them and why their pointers need no delete.
    new MprisRootAdaptor(object, *this);
    playerAdaptor_ = new MprisPlayerAdaptor(object, *this);
    if (!bus_.registerObject(QLatin1String(kObjectPath), object, QDBusConnection::ExportAdaptors)) {
        qCWarning(lcMpris) << "media player object not registered:" << bus_.lastError().message();
        return false;
    }
    registered_ = true;
    // The first flush compares against this snapshot, so it must exist before the event loop can
    // run flushChanges.
    announced_ = std::make_unique<Snapshot>(takeSnapshot());
    // Requested last, so that a client that sees the name appear finds the object already in
    // place. The answer arrives later: true from start() means that the object is exported, not
    // that the name is held.
    requestName(QLatin1String(kServiceName), true);
    return true;
}

// Asks for the name without blocking. If it is refused or the call fails, one more attempt is made
// with the process id appended, such as ".instance4242" for process 4242; that attempt passes
// false for fallBack, which ends the chain.
void MprisService::requestName(const QString& name, bool fallBack)
{
    // With this flag the bus refuses at once when another process holds the name, instead of
    // putting this one in a queue for it.
    constexpr uint kDoNotQueue = 4;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("RequestName"));
    call << name << kDoNotQueue;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this, watcher, name, fallBack](QDBusPendingCallWatcher*) {
            watcher->deleteLater();
            QDBusPendingReply<uint> reply = *watcher;
            constexpr uint kPrimaryOwner = 1, kAlreadyOwner = 4;
            if (!reply.isError()
                && (reply.value() == kPrimaryOwner || reply.value() == kAlreadyOwner)) {
                busName_ = name;
                emit nameAcquired(name);
            } else if (fallBack) {
                requestName(QStringLiteral("%1.instance%2").arg(name).arg(::getpid()), false);
            } else {
                qCWarning(lcMpris) << "media player name not granted:" << name;
            }
        });
}

MprisService::Snapshot MprisService::takeSnapshot() const
{
    Snapshot s;
    s.status = player_.playbackStatus();
    s.track = player_.currentTrack();
    s.volume = player_.volume();
    s.abilities = player_.abilities();
    return s;
}

void MprisService::stateChanged()
{
    // Several calls within one turn of the event loop share one flush, so a track change that
    // touches status, metadata and abilities reaches clients as one signal.
    if (!registered_ || flushPending_)
        return;
    flushPending_ = true;
    QMetaObject::invokeMethod(this, &MprisService::flushChanges, Qt::QueuedConnection);
}

void MprisService::flushChanges()
{
    // Cleared before the player is read, so a change reported from here on schedules another
    // flush.
    flushPending_ = false;
    if (!registered_)
        return;
    const Snapshot now = takeSnapshot();
    // A reference to the stored snapshot, not a copy: all comparisons have to be done before
    // *announced_ is overwritten below.
    const Snapshot& old = *announced_;
    QVariantMap changed;
    if (now.status != old.status)
        changed.insert(QStringLiteral("PlaybackStatus"), statusText(now.status));
    if (!(now.track == old.track))
        changed.insert(QStringLiteral("Metadata"), metadataMap(now.track));
    if (now.volume != old.volume)
        changed.insert(QStringLiteral("Volume"), now.volume);
    // Compares one flag, chosen by member pointer, and adds it under its D-Bus property name if it
    // differs.
    const auto ability = [&](const char* name, bool MprisAbilities::*field) {
        if (now.abilities.*field != old.abilities.*field)
            changed.insert(QLatin1String(name), now.abilities.*field);
    };
    ability("CanGoNext", &MprisAbilities::goNext);
    ability("CanGoPrevious", &MprisAbilities::goPrevious);
    ability("CanPlay", &MprisAbilities::play);
    ability("CanPause", &MprisAbilities::pause);
    ability("CanSeek", &MprisAbilities::seek);
    *announced_ = now;
    if (changed.isEmpty())
        return;
    // Qt's adaptors do not send PropertiesChanged by themselves, so the signal is put together by
    // hand. Its arguments are the interface, the changed values and the list of invalidated
    // properties, which stays empty because the new values are included.
    QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(kObjectPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    signal << kPlayerInterface << changed << QStringList();
    bus_.send(signal);
}

void MprisService::seeked(qint64 positionUs)
{
    // The adaptor exists only once start() has created it; before that the jump is dropped.
    if (playerAdaptor_)
        emit playerAdaptor_->Seeked(positionUs);
}

} // namespace vorn

#include "mpris_service.moc"
