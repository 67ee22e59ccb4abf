// The two track-submission services, Audioscrobbler 1.2 (Last.fm and every server that speaks
// it) and ListenBrainz, behind one service object each. A service keeps its own queue file of
// qualified plays and talks to its server on a network thread of its own; its queue file is
// written on a second thread, so neither a slow server nor a large queue ever holds up the
// caller. Every call returns at once. The threads start with the first call, so a service that
// is never used costs nothing.
//
// Durability: a play is appended to the queue file (replaced atomically) when it qualifies,
// before any network attempt, and leaves the file only when the server has accepted it. A line
// of the file that cannot be read is moved to the queue file's name + ".bad" and never sent.
//
// Calls: any thread (the player makes them on the main thread). The report callback runs on
// the network thread.
#pragma once

#include "http_request.h"
#include "scrobble_protocol.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vorn::scrobble {

// A thread that runs posted jobs one after another, started by the first post.
class JobThread {
public:
    JobThread() = default;
    ~JobThread() { stop(); }
    JobThread(const JobThread&) = delete;
    JobThread& operator=(const JobThread&) = delete;

    void post(std::function<void()> job);
    // Runs job once delay has passed, in turn with the posted jobs. There is one such timed job:
    // a new one replaces the one still waiting. stop() drops it; waitIdle() does not wait for it.
    void postDelayed(std::chrono::milliseconds delay, std::function<void()> job);
    // Drops the jobs not yet started (or, with runPending, runs them first), waits for the
    // running one and ends the thread. Later posts are ignored.
    void stop(bool runPending = false);
    // Blocks until every job posted so far has run.
    void waitIdle();

private:
    void run();

    // Guarded by mutex_.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    std::function<void()> timedJob_;
    std::chrono::steady_clock::time_point timedAt_;
    bool stopping_ = false;
    bool busy_ = false;
    std::thread thread_;
};

// How a sign-in ended (the handshake of 1.2, the token check of ListenBrainz).
struct SignInOutcome {
    enum Kind {
        SignedIn,
        Refused, // text: the server's refusal word (1.2) or empty (ListenBrainz: a bad token)
        NotUnderstood, // the server answered with something that is not the protocol
        Failed, // no answer: text is the network error
    };
    Kind kind = Failed;
    QString text;
};

// The protocol side of a service. Runs on the service's network thread only.
class ScrobbleProtocol {
public:
    virtual ~ScrobbleProtocol() = default;

    enum class BatchResult {
        Accepted, // the server took every track: they leave the queue
        Rejected, // the server refuses these tracks for good (a malformed listen)
        Keep, // try again later (network error, refusal of the moment)
        SessionLost, // sign in again, then retry
        SignedOut, // the credentials are no longer accepted
    };

    virtual SignInOutcome signIn(const HttpOptions& options) = 0;
    virtual bool signedIn() const = 0;
    virtual void signOut() = 0;
    virtual void sendNowPlaying(const Track& track, const HttpOptions& options) = 0;
    virtual BatchResult submit(const QList<Track>& tracks, const HttpOptions& options) = 0;
    virtual int maxBatch() const = 0;
};

// Audioscrobbler 1.2: handshake GET, form POSTs to the two addresses the handshake gives.
class AudioscrobblerProtocol : public ScrobbleProtocol {
public:
    struct Account {
        QString server; // the handshake address, e.g. "http://post.audioscrobbler.com/"
        QString user;
        QString passwordDigest; // md5 of the password, 32 hexadecimal digits
        ClientId client;
    };
    explicit AudioscrobblerProtocol(Account account);

    SignInOutcome signIn(const HttpOptions& options) override;
    bool signedIn() const override { return session_.size() == 32; }
    void signOut() override;
    void sendNowPlaying(const Track& track, const HttpOptions& options) override;
    BatchResult submit(const QList<Track>& tracks, const HttpOptions& options) override;
    int maxBatch() const override { return kMaxTracksPerSubmission; }

    // The clock of the handshake token (tests set a fixed one).
    std::function<std::int64_t()> clock = &utcNow;

private:
    Account account_;
    QString session_;
    QString nowPlayingUrl_;
    QString submissionUrl_;
};

// ListenBrainz: JSON POSTs to <server>1/submit-listens with "Authorization: Token <token>";
// the sign-in is a check of the token at <server>1/validate-token.
class ListenBrainzProtocol : public ScrobbleProtocol {
public:
    struct Account {
        QString server; // the API address, e.g. "https://api.listenbrainz.org/"
        QString token;
        ListenBrainzClient client;
    };
    explicit ListenBrainzProtocol(Account account);

    SignInOutcome signIn(const HttpOptions& options) override;
    bool signedIn() const override { return signedIn_; }
    void signOut() override { signedIn_ = false; }
    void sendNowPlaying(const Track& track, const HttpOptions& options) override;
    BatchResult submit(const QList<Track>& tracks, const HttpOptions& options) override;
    int maxBatch() const override { return 100; }

private:
    HttpRequest request(const QString& path) const;

    Account account_;
    bool signedIn_ = false;
};

class ScrobbleService {
public:
    using Report = std::function<void(const SignInOutcome&)>;

    // queueFile: the service's queue file; protocol: the server's protocol, used only on the
    // network thread from now on.
    ScrobbleService(QString queueFile, std::unique_ptr<ScrobbleProtocol> protocol,
        HttpOptions options, Report report);
    // Cancels a request in flight and waits for the threads (a request notices the
    // cancellation within about a second).
    ~ScrobbleService();
    ScrobbleService(const ScrobbleService&) = delete;
    ScrobbleService& operator=(const ScrobbleService&) = delete;

    // Loads the queue file and signs in; then sends the backlog. Call it first: a submission
    // pass waits for the load.
    void start();
    // A track started: the now-playing notice, when signed in.
    void nowPlaying(const Track& track);
    // The playing track qualified: it is appended to the queue file now and held back from
    // submission until trackLeft() (so it is never reported while it still plays).
    void trackQualified(const Track& track);
    // The qualified track was left (ended, skipped, stopped): it may be sent.
    void trackLeft();
    // A submission pass: the queue, oldest first, in batches, while the server accepts them.
    // A pass asked for while another still waits to start is that same pass. When a pass ends
    // on a failure (no answer, a refusal of the moment) with plays still waiting, another one
    // follows on its own after a delay that doubles after each failure, up to a bound, and
    // starts again from the first after the server took a batch.
    void submit();

    // The retry delays after failed passes; call before start(). Tests shorten them.
    struct RetryDelays {
        std::chrono::milliseconds first { std::chrono::minutes(1) };
        std::chrono::milliseconds max { std::chrono::minutes(30) };
    };
    void setRetryDelays(RetryDelays delays);

    QString queueFile() const { return queueFile_; }
    QString asideFile() const { return queueFile_ + QStringLiteral(".bad"); }
    // The tracks waiting (after the load); for tests and benchmarks.
    int queuedCount();
    // Blocks until the work posted so far is done; for tests and benchmarks.
    void waitIdle();

private:
    struct Entry {
        std::uint64_t id;
        Track track;
    };
    void loadQueue(); // store thread
    void appendEntry(Entry entry); // store thread
    void runPass(); // network thread
    void retryLater(); // network thread
    bool signInNow(); // network thread
    void removeEntries(const QList<std::uint64_t>& ids, bool setAside); // network thread
    bool writeQueueLocked(); // queueMutex_ held

    const QString queueFile_;
    std::unique_ptr<ScrobbleProtocol> protocol_; // network thread only
    HttpOptions options_;
    Report report_;
    std::atomic<bool> cancel_ { false };
    std::atomic<bool> passWaiting_ { false }; // a pass is posted and has not started yet

    // Network thread only (set before start()).
    RetryDelays retryDelays_;
    std::chrono::milliseconds retryDelay_ = retryDelays_.first; // the next one

    // Guarded by queueMutex_: the queue as it stands in the file.
    std::mutex queueMutex_;
    std::condition_variable queueLoaded_;
    bool loaded_ = false;
    std::deque<Entry> entries_;
    std::uint64_t nextId_ = 1;
    std::uint64_t heldId_ = 0; // the qualified track still playing

    JobThread store_;
    JobThread network_;
};

} // namespace vorn::scrobble
