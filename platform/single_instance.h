// One running player per user and display. The first process listens on a local socket that
// only its user can open; a later process hands its command-line paths to it as one text
// ("path|path|"), waits for the answer and ends. Main thread.
//
// Wire format of one hand-off: 4 bytes big-endian length, then that many bytes of UTF-8 text.
// The listener answers with one byte 'K' after the text was handled, then closes. A peer that
// sends nothing, too much (more than kMaxHandoffBytes), or stalls is dropped after a time-out;
// bytes that are not UTF-8 arrive as replacement characters (such paths never name a file).
// Both ends check the other's credentials (SO_PEERCRED): a process of another user is never
// handed a path and never heard.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QSocketNotifier;

namespace vorn {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxHandoffBytes = 16 * 1024 * 1024;
    static constexpr int kPeerTimeoutMs = 5000;
    static constexpr int kMaxPeers = 32;

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // Folder of the socket and lock file: $XDG_RUNTIME_DIR when it is a private folder of this
    // user, else <temp>/vornplayer-<uid>, created 0700 (an existing one must be a real folder
    // of ours that nobody else may enter). Empty when no private folder can be had: the player
    // then runs without the single-instance service (with a log line).
    static QString runtimeDir();
    // Full socket path: <runtimeDir>/vornplayer-<uid>-<display>.sock; empty as above.
    static QString socketPath();

    enum class Outcome {
        Primary, // this process now serves; handoffReceived() reports later starts
        HandedOff, // another player runs and answered
        NoAnswer, // another player runs but did not answer in time
        Failed, // could not listen (the player runs without single-instance service)
    };
    // Under a lock file (so two processes started at once end as one): connects to a running
    // player and hands the text over, or listens when none runs.
    Outcome start(const QString& handoffText, int answerTimeoutMs = 10000);

    // Sends one hand-off to the listener at socketPath; true when it answered in time.
    static bool sendHandoff(const QString& socket, const QString& text, int timeoutMs);

    bool listening() const { return listenFd_ >= 0; }

    // Until the player is ready, hand-offs are answered at once and kept; setReady(true)
    // reports the kept ones in their order of arrival, later ones as they come.
    void setReady(bool ready);

signals:
    // The text of a later start. Handlers run synchronously; the answer is sent afterwards.
    void handoffReceived(const QString& text);

private:
    struct Peer;
    void onNewConnection();
    void readPeer(std::shared_ptr<Peer> peer);
    void finishPeer(const std::shared_ptr<Peer>& peer);
    void stopListening();

    void deliver(const QString& text);

    // The listening socket (a plain AF_UNIX stream socket, so the player needs no network
    // library) and the socket file it is bound to; -1 when not listening.
    int listenFd_ = -1;
    QString listenPath_;
    QSocketNotifier* listenNotifier_ = nullptr;
    int peers_ = 0;
    bool ready_ = false;
    QStringList pending_;
};

} // namespace vorn
