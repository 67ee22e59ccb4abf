// Track submission of the player: the Last.fm item (Audioscrobbler 1.2 to the server of the
// setting "Last.fm"/server) and the ListenBrainz item, their input boxes, the capture of a
// local track's tags when it starts, and the 1 Hz counter that decides when a play counts.
// The network and the queue files are the services' business (core/scrobbler.h): nothing here
// waits for them. While both items are off there is no service, no thread and no running timer.
// Main thread.
#pragma once

#include "core/scrobble_protocol.h"
#include "core/scrobbler.h"
#include "vornaudio/engine.h"
#include "vornaudio/tags.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QTimer;
class QWidget;

namespace vorn {

struct ScrobblingControls {
    QAction* lastFmItem = nullptr;
    QAction* listenBrainzItem = nullptr;
    QAction* proxyItem = nullptr; // the proxy of settings/Proxy is used only while it is checked
    // The window's 1 Hz timer: it runs only while a service is on and a local track plays.
    QTimer* counterTimer = nullptr;
};

class Scrobbling : public QObject {
    Q_OBJECT
public:
    // Asks for a text (title, prompt, masked input, pre-filled text); nullopt when cancelled.
    using AskText = std::function<std::optional<QString>(
        const QString& title, const QString& prompt, bool masked, const QString& text)>;
    // Shows a message to the user (a refusal word, an error text).
    using ErrorReporter = std::function<void(const QString& text)>;

    Scrobbling(ScrobblingControls controls, AskText askText, ErrorReporter reportError,
        QObject* parent = nullptr);
    // The services end a request in flight and wait for their threads.
    ~Scrobbling() override;
    // Replaces the input boxes (tests answer them).
    void setAskText(AskText askText) { askText_ = std::move(askText); }

    // ---- what the window asks of it ----
    // Nothing to do at this point: a service loads its queue file on its own thread when it
    // starts, so a long backlog never delays the window.
    void loadQueue() { }
    // The services whose item is checked load their queues and sign in.
    void startHandshake();
    // The items were toggled and show their new state; the input boxes decide what they end at.
    void setEnabled(bool on);
    void setListenBrainzEnabled(bool on);

    // ---- from the track player ----
    // A local file started playing on channel: its tags (read once when the entry started) and
    // its length are captured now, also while both items are off, so that a service switched on
    // during the track can count it (a play left early is queued after its channel is gone);
    // the now-playing notices go out.
    void localTrackStarted(vornaudio::Handle channel, const vornaudio::TagFields& tags);
    // Pause and resume of the current track: paused time is not counted.
    void setPaused(bool paused);
    // The current track is left, however (its end, Next, Previous, Stop, a new choice): a play
    // that counted may now be sent, once the caller's work (the next start) is done.
    void trackLeft();
    // The current track played to its end: as trackLeft, and the plays still waiting are sent
    // whether or not this one counted.
    void trackEnded();

    bool lastFmOn() const { return lastFm_ != nullptr; }
    bool listenBrainzOn() const { return listenBrainz_ != nullptr; }
    bool counting() const;
    const scrobble::PlayCounter& counter() const { return counter_; }
    // The services, for tests: null while off.
    scrobble::ScrobbleService* lastFmService() const { return lastFm_.get(); }
    scrobble::ScrobbleService* listenBrainzService() const { return listenBrainz_.get(); }

private:
    bool lastFmClicked(bool checked);
    bool listenBrainzClicked(bool checked);
    void startLastFm();
    void startListenBrainz();
    void stopLastFm();
    void stopListenBrainz();
    void onSignIn(bool lastFm, const scrobble::SignInOutcome& outcome);
    void joinCurrentTrack(scrobble::ScrobbleService& service, bool wasCounting);
    void leaveTrack(bool ended);
    void restartCount();
    void reportQualifiedPlay();
    int playedSeconds() const;
    void tick();
    void updateTimer();
    void submitAll();
    HttpOptions httpOptions() const;
    // A settings write; a refused one is reported and gives false.
    template <typename Key, typename Value>
    bool write(const Key& key, const Value& value);

    ScrobblingControls controls_;
    QPointer<QTimer> timer_;
    AskText askText_;
    ErrorReporter reportError_;
    std::unique_ptr<scrobble::ScrobbleService> lastFm_;
    std::unique_ptr<scrobble::ScrobbleService> listenBrainz_;
    scrobble::PlayCounter counter_;
    std::optional<scrobble::Track> current_; // the local track playing, captured at its start
    bool paused_ = false;
    // Playing time of the current track, kept without a timer: a service switched on during
    // the track starts counting from it.
    QElapsedTimer playing_; // runs while the track plays, invalid while paused
    qint64 playedMs_ = 0; // banked before the last pause
    // The services that were told the current play counted.
    bool lastFmHasPlay_ = false;
    bool listenBrainzHasPlay_ = false;
};

// The default input box: QInputDialog on parent.
Scrobbling::AskText inputBoxOn(QWidget* parent);

} // namespace vorn
