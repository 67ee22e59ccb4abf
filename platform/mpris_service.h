// The player on the session bus as an MPRIS2 media player (org.mpris.MediaPlayer2.vornplayer):
// what desktop media controls, lock screens, media keys and playerctl talk to. Main thread.
//
// The service holds no playback state of its own: it asks the player (MprisPlayer) whenever a
// property is read, so Position costs nothing until a client asks for it and no timer runs.
// The player calls stateChanged() after anything that may change a property; the service then
// compares every property with what it last announced and sends one PropertiesChanged for the
// changed ones when control returns to the event loop, so a burst of changes (a track change)
// costs one signal.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace vorn {

enum class MprisPlaybackStatus { Stopped, Playing, Paused };

// The current entry as a media player describes it.
struct MprisTrack {
    // Number of the start that made this the current track (counts every start, so a row
    // played again gets a new number); 0 when there is no current track.
    quint64 startNumber = 0;
    QString title;
    QStringList artists;
    QString album;
    QString url; // file:// URL of a local file, the location of a stream
    qint64 lengthUs = -1; // -1 when unknown (streams)
    QString artUrl; // file:// URL of the cached cover; empty when there is none
    int trackNumber = 0; // its number on the album (xesam:trackNumber); 0 when unknown

    bool operator==(const MprisTrack&) const = default;
};

// What the media player's controls may do now (the popup menu's states).
struct MprisAbilities {
    bool goNext = false;
    bool goPrevious = false;
    bool play = false;
    bool pause = false;
    bool seek = false;

    bool operator==(const MprisAbilities&) const = default;
};

// The player as the service sees it. Every member runs on the main thread.
class MprisPlayer {
public:
    virtual ~MprisPlayer() = default;

    virtual MprisPlaybackStatus playbackStatus() const = 0;
    virtual MprisTrack currentTrack() const = 0;
    virtual qint64 positionUs() const = 0;
    virtual double volume() const = 0; // 0..1
    virtual MprisAbilities abilities() const = 0;
    virtual QStringList supportedMimeTypes() const { return {}; }

    virtual void setVolume(double volume) = 0; // 0..1 (the service clamps)
    virtual void playPause() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void next() = 0;
    virtual void previous() = 0;
    // Moves the current track to positionUs, which lies within [0, length].
    virtual void seekTo(qint64 positionUs) = 0;
    // Adds and plays a local file (absolute path) or an http/https stream. False when the
    // player cannot play it (no such file, not a supported type).
    virtual bool openLocation(const QString& location) = 0;
    virtual void raise() = 0;
    // Ends the program through its close sequence, never into the tray. Called from the event
    // loop, after the D-Bus call that asked for it was answered.
    virtual void quit() = 0;
};

class MprisService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kServiceName = "org.mpris.MediaPlayer2.vornplayer";
    static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";

    explicit MprisService(MprisPlayer& player, QObject* parent = nullptr);
    ~MprisService() override;

    // Puts the player on the bus: the object at once, the name with an asynchronous request
    // (another process holding it makes this one take "<name>.instance<pid>"). False when the
    // bus is not connected or the object cannot be registered.
    bool start(const QDBusConnection& bus);
    // The bus name this process holds, once the bus granted it (empty before).
    QString busName() const { return busName_; }

    // Something the properties show may have changed: announce the differences once control
    // returns to the event loop.
    void stateChanged();
    // The player moved the position by itself (seek bar, keys): tell clients. Seeks asked for
    // over the bus are announced by the service.
    void seeked(qint64 positionUs);

    // The object path of a track id (what mpris:trackid carries and SetPosition compares).
    static QString trackIdPath(quint64 startNumber);

signals:
    // The bus granted the name (tests wait for it).
    void nameAcquired(const QString& name);

private:
    friend class MprisRootAdaptor;
    friend class MprisPlayerAdaptor;
    struct Snapshot;
    void flushChanges();
    void requestName(const QString& name, bool fallBack);
    Snapshot takeSnapshot() const;

    MprisPlayer& player_;
    QDBusConnection bus_;
    QObject* object_ = nullptr; // the registered object, parent of both adaptors
    class MprisPlayerAdaptor* playerAdaptor_ = nullptr;
    std::unique_ptr<Snapshot> announced_;
    bool flushPending_ = false;
    bool registered_ = false;
    QString busName_;
};

} // namespace vorn
