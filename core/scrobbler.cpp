/*
 * Delivers qualified plays to a scrobbling server without blocking the caller. ScrobbleService
 * splits the work between two JobThreads: the store thread loads the queue file and appends plays,
 * and the network thread signs in, submits batches and removes what was dealt with. Both threads
 * share entries_ under queueMutex_, and that lock is not held during a request. A pass first waits
 * for the store thread and the load, then sends batches through a ScrobbleProtocol, whose
 * BatchResult decides whether the plays are removed, set aside, sent again or left for a later
 * pass.
 */
#include "scrobbler.h"

#include "atomic_file.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace vorn::scrobble {

// ---- JobThread ----

void JobThread::post(std::function<void()> job)
{
    // The thread is created while the mutex is held, so two first posts cannot both start one; the
    // new thread blocks in run() until this call releases the lock.
    std::lock_guard lock(mutex_);
    if (stopping_)
        return;
    jobs_.push_back(std::move(job));
    if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
    // Wakes everyone because run() and waitIdle() sleep on the same condition variable; notify_one
    // could pick a waitIdle() caller and leave the job unnoticed.
    changed_.notify_all();
}

void JobThread::postDelayed(std::chrono::milliseconds delay, std::function<void()> job)
{
    std::lock_guard lock(mutex_);
    if (stopping_)
        return;
    timedJob_ = std::move(job);
    timedAt_ = std::chrono::steady_clock::now() + delay;
    if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
    // A thread already sleeping until the old timedAt_ must wake to take up the new time, which
    // may be earlier.
    changed_.notify_all();
}

// Must not be called from a job of this same thread, since the thread would then join itself. A
// second call, such as the destructor's after an explicit stop, finds nothing left to join.
void JobThread::stop(bool runPending)
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        timedJob_ = nullptr;
        if (!runPending)
            jobs_.clear();
        changed_.notify_all();
    }
    // Joined after the lock is released, because run() needs the mutex to finish its job and see
    // stopping_. No new thread can appear meanwhile: both posting methods return once stopping_ is
    // set.
    if (thread_.joinable())
        thread_.join();
}

void JobThread::waitIdle()
{
    std::unique_lock lock(mutex_);
    // A running job has already left jobs_, so busy_ has to be checked as well. For the same
    // reason a job that calls this on its own thread would wait for itself forever.
    changed_.wait(lock, [this] { return (jobs_.empty() && !busy_) || !thread_.joinable(); });
}

void JobThread::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        // The timed job is considered only when no posted job waits, so a due one still lets the
        // posted jobs go first.
        if (jobs_.empty() && !stopping_ && timedJob_) {
            if (std::chrono::steady_clock::now() < timedAt_) {
                // Woken early by a post, a new timed job or stop(): look again.
                changed_.wait_until(lock, timedAt_);
                continue;
            }
            jobs_.push_back(std::move(timedJob_));
            // A moved-from std::function has an unspecified value, so it is emptied explicitly;
            // otherwise the tests of timedJob_ could see the job as still waiting.
            timedJob_ = nullptr;
        }
        changed_.wait(lock, [this] { return stopping_ || !jobs_.empty() || timedJob_; });
        // Jobs are looked at before stopping_, which is how stop(true) gets its pending jobs run:
        // the loop ends only once the list is empty.
        if (jobs_.empty()) {
            if (stopping_)
                break; // nothing left to run
            continue; // a timed job to wait for
        }
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        lock.unlock();
        job();
        // Destroys the job's captures while the mutex is free and busy_ is still true, so their
        // destructors hold up no post and are done before waitIdle() returns.
        job = nullptr;
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
    busy_ = false;
    changed_.notify_all();
}

// ---- Audioscrobbler 1.2 ----

namespace {

    // A handshake or submission answer is a few lines; anything much larger is not one.
    constexpr std::int64_t kMaxAnswerBytes = 64 * 1024;

    // Works on a copy, so the caller's other settings, including the cancel pointer, carry over
    // and only the size limit changes.
    HttpOptions small(const HttpOptions& options)
    {
        HttpOptions o = options;
        o.maxBytes = kMaxAnswerBytes;
        return o;
    }

    // Meant for replies already known to have failed. A transfer error gives its own text; a
    // completed exchange with status 503 gives "HTTP error 503".
    QString httpFailure(const HttpReply& reply)
    {
        if (!reply.transferred)
            return reply.error;
        return QStringLiteral("HTTP error %1").arg(reply.status);
    }

} // namespace

AudioscrobblerProtocol::AudioscrobblerProtocol(Account account)
    : account_(std::move(account))
{
}

void AudioscrobblerProtocol::signOut()
{
    session_.clear();
    nowPlayingUrl_.clear();
    submissionUrl_.clear();
}

SignInOutcome AudioscrobblerProtocol::signIn(const HttpOptions& options)
{
    // The old session goes first, so every failing path below leaves signedIn() false.
    signOut();
    if (!isHttpUrl(account_.server))
        return { SignInOutcome::Failed, QStringLiteral("not an http or https address") };
    // Read once: the same t goes into the URL and into the token's hash, and the server can check
    // the token only if the two agree.
    const std::int64_t t = clock();
    HttpRequest request;
    request.url = handshakeUrl(account_.server, account_.client, account_.user, t,
        handshakeToken(account_.passwordDigest, t));
    const HttpReply reply = httpExchange(request, small(options));
    if (!reply.transferred || reply.status != 200)
        return { SignInOutcome::Failed, httpFailure(reply) };
    const HandshakeAnswer answer = parseHandshakeAnswer(reply.body);
    switch (answer.kind) {
    case HandshakeAnswer::Ok:
        session_ = answer.sessionId;
        nowPlayingUrl_ = answer.nowPlayingUrl;
        submissionUrl_ = answer.submissionUrl;
        return { SignInOutcome::SignedIn, {} };
    case HandshakeAnswer::Refused:
        return { SignInOutcome::Refused, answer.word };
    case HandshakeAnswer::NotUnderstood:
        break;
    }
    return { SignInOutcome::NotUnderstood, {} };
}

void AudioscrobblerProtocol::sendNowPlaying(const Track& track, const HttpOptions& options)
{
    if (!signedIn())
        return;
    HttpRequest request;
    request.url = nowPlayingUrl_;
    request.post = true;
    request.body = nowPlayingBody(session_, track);
    // The answer does not matter: a missed notice changes nothing that lasts.
    httpExchange(request, small(options));
}

ScrobbleProtocol::BatchResult AudioscrobblerProtocol::submit(
    const QList<Track>& tracks, const HttpOptions& options)
{
    if (!signedIn())
        return BatchResult::Keep;
    HttpRequest request;
    request.url = submissionUrl_;
    request.post = true;
    request.body = submissionBody(session_, tracks);
    const HttpReply reply = httpExchange(request, small(options));
    if (!reply.transferred || reply.status != 200)
        return BatchResult::Keep;
    switch (parseSubmissionAnswer(reply.body)) {
    case SubmissionAnswer::Ok:
        return BatchResult::Accepted;
    case SubmissionAnswer::BadSession:
        // The dead session is left in place here; runPass() reacts with signInNow(), and signIn()
        // clears it.
        return BatchResult::SessionLost;
    case SubmissionAnswer::Failed:
        break;
    }
    return BatchResult::Keep;
}

// ---- ListenBrainz ----

ListenBrainzProtocol::ListenBrainzProtocol(Account account)
    : account_(std::move(account))
{
    // Paths are appended directly to the server address, so without the slash "host" and
    // "1/validate-token" would become "host1/validate-token".
    if (!account_.server.endsWith(QLatin1Char('/')))
        account_.server += QLatin1Char('/');
}

// Describes a request with no body, as the token check needs it; the submitting methods set post
// and body themselves.
HttpRequest ListenBrainzProtocol::request(const QString& path) const
{
    HttpRequest r;
    r.url = account_.server + path;
    r.headers.append("Authorization: Token " + account_.token.trimmed().toUtf8());
    r.contentType = QByteArrayLiteral("application/json");
    return r;
}

SignInOutcome ListenBrainzProtocol::signIn(const HttpOptions& options)
{
    signedIn_ = false;
    if (!isHttpUrl(account_.server))
        return { SignInOutcome::Failed, QStringLiteral("not an http or https address") };
    const HttpReply reply = httpExchange(request(QStringLiteral("1/validate-token")), small(options));
    if (!reply.transferred)
        return { SignInOutcome::Failed, reply.error };
    if (reply.status == 401)
        return { SignInOutcome::Refused, {} };
    if (reply.status != 200)
        return { SignInOutcome::Failed, httpFailure(reply) };
    const QJsonDocument doc = QJsonDocument::fromJson(reply.body);
    // A missing or non-boolean "valid" is treated as an answer from something else, not as a bad
    // token. Only an explicit false counts as a refusal.
    if (!doc.isObject() || !doc.object().value(QStringLiteral("valid")).isBool())
        return { SignInOutcome::NotUnderstood, {} };
    if (!doc.object().value(QStringLiteral("valid")).toBool())
        return { SignInOutcome::Refused, {} };
    signedIn_ = true;
    return { SignInOutcome::SignedIn, {} };
}

void ListenBrainzProtocol::sendNowPlaying(const Track& track, const HttpOptions& options)
{
    if (!signedIn_)
        return;
    HttpRequest r = request(QStringLiteral("1/submit-listens"));
    r.post = true;
    r.body = listenBrainzPlayingNow(track, account_.client);
    httpExchange(r, small(options));
}

ScrobbleProtocol::BatchResult ListenBrainzProtocol::submit(
    const QList<Track>& tracks, const HttpOptions& options)
{
    if (!signedIn_)
        return BatchResult::Keep;
    HttpRequest r = request(QStringLiteral("1/submit-listens"));
    r.post = true;
    r.body = listenBrainzListens(tracks, account_.client);
    const HttpReply reply = httpExchange(r, small(options));
    if (!reply.transferred)
        return BatchResult::Keep;
    if (reply.status == 200)
        return BatchResult::Accepted;
    if (reply.status == 401) {
        // With the flag cleared, later passes and now-playing notices end before making a request,
        // until a sign-in succeeds again.
        signedIn_ = false;
        return BatchResult::SignedOut;
    }
    if (reply.status == 400)
        return BatchResult::Rejected; // the listens themselves are malformed (too long ...)
    return BatchResult::Keep; // 429, 5xx: later
}

// ---- ScrobbleService ----

ScrobbleService::ScrobbleService(QString queueFile, std::unique_ptr<ScrobbleProtocol> protocol,
    HttpOptions options, Report report)
    : queueFile_(std::move(queueFile))
    , protocol_(std::move(protocol))
    , options_(std::move(options))
    , report_(std::move(report))
{
    // Points into this object, which stays valid because the service can be neither copied nor
    // assigned. Setting cancel_ thereby reaches requests already in flight.
    options_.cancel = &cancel_;
}

ScrobbleService::~ScrobbleService()
{
    {
        // cancel_ is set under queueMutex_ so that a pass between testing its wait condition and
        // falling asleep cannot miss the wake-up.
        std::lock_guard lock(queueMutex_);
        cancel_ = true;
        queueLoaded_.notify_all();
    }
    // The network thread goes first because a running pass may be waiting for the store thread,
    // which must still be working then. Waiting passes and a timed retry are dropped.
    network_.stop();
    // Plays that qualified a moment ago still reach the queue file.
    store_.stop(true);
}

void ScrobbleService::start()
{
    // The load and the sign-in run side by side; runPass() waits for loaded_, so it does not
    // matter which finishes first.
    store_.post([this] { loadQueue(); });
    network_.post([this] {
        if (signInNow())
            runPass();
    });
}

void ScrobbleService::nowPlaying(const Track& track)
{
    if (!isReportable(track))
        return;
    network_.post([this, track] { protocol_->sendNowPlaying(track, options_); });
}

void ScrobbleService::trackQualified(const Track& track)
{
    if (!isReportable(track))
        return;
    // The id is a placeholder until the lock is held; real ids start at 1, so 0 in heldId_ matches
    // no entry.
    Entry entry { 0, track };
    {
        std::lock_guard lock(queueMutex_);
        entry.id = nextId_++;
        // Held before the append is even posted, so no pass can find the entry in the queue while
        // it is still sendable.
        heldId_ = entry.id;
    }
    store_.post([this, entry = std::move(entry)]() mutable { appendEntry(std::move(entry)); });
}

void ScrobbleService::trackLeft()
{
    std::lock_guard lock(queueMutex_);
    heldId_ = 0;
}

void ScrobbleService::submit()
{
    if (passWaiting_.exchange(true))
        return; // the waiting pass sends everything queued by the time it starts
    network_.post([this] {
        // Cleared before the pass runs, not after, so a submit() made during the pass posts
        // another one and a play released late is not overlooked.
        passWaiting_ = false;
        runPass();
    });
}

void ScrobbleService::setRetryDelays(RetryDelays delays)
{
    retryDelays_ = delays;
    retryDelay_ = delays.first;
}

void ScrobbleService::retryLater()
{
    // JobThread keeps a single timed job, so repeated failures replace the waiting retry instead
    // of piling up.
    network_.postDelayed(retryDelay_, [this] { runPass(); });
    // With the default delays the waits are 1, 2, 4, 8 and 16 minutes, then 30, since 32 is cut to
    // the maximum.
    retryDelay_ = std::min(retryDelay_ * 2, retryDelays_.max);
}

int ScrobbleService::queuedCount()
{
    store_.waitIdle();
    std::lock_guard lock(queueMutex_);
    return static_cast<int>(entries_.size());
}

void ScrobbleService::waitIdle()
{
    store_.waitIdle();
    network_.waitIdle();
    // Waits for the store thread again to cover appends posted while the network thread was
    // finishing.
    store_.waitIdle();
}

void ScrobbleService::loadQueue()
{
    // The file is read without queueMutex_, so trackQualified() is not held up by a long queue. A
    // file that cannot be opened, as on first use, counts as an empty queue.
    QFile file(queueFile_);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    QueueContent content = parseQueueFile(bytes);
    if (!content.badLines.isEmpty()) {
        // Kept aside, never lost: added to the ".bad" file before the queue file drops them.
        QFile aside(asideFile());
        QByteArray old;
        if (aside.open(QIODevice::ReadOnly))
            old = aside.readAll();
        aside.close();
        for (const QByteArray& line : content.badLines)
            old += line + "\r\n";
        if (!writeFileAtomically(asideFile(), old))
            content.badLines.clear(); // leave the file as it is rather than lose them
    }
    std::lock_guard lock(queueMutex_);
    std::deque<Entry> loaded;
    // Loaded tracks may get higher ids than newer plays already in entries_. Ids only identify
    // entries; the order of sending is the order in the deque.
    for (Track& t : content.tracks)
        loaded.push_back(Entry { nextId_++, std::move(t) });
    // Plays that qualified while the file was being read come after the older ones.
    for (Entry& e : entries_)
        loaded.push_back(std::move(e));
    entries_ = std::move(loaded);
    loaded_ = true;
    // The file is rewritten only if it differs from memory: 3 tracks read plus 1 appended before
    // this load make 4 entries, and 4 != 3 triggers the write.
    if (!content.badLines.isEmpty() || entries_.size() != static_cast<size_t>(content.tracks.size()))
        writeQueueLocked();
    queueLoaded_.notify_all();
}

void ScrobbleService::appendEntry(Entry entry)
{
    std::lock_guard lock(queueMutex_);
    entries_.push_back(std::move(entry));
    if (loaded_)
        writeQueueLocked(); // before the load, the load writes it with the older lines
}

// Rewrites the whole file from entries_, including the held track, so a play survives a crash even
// while it is still playing. The caller holds queueMutex_.
bool ScrobbleService::writeQueueLocked()
{
    QList<Track> tracks;
    tracks.reserve(static_cast<qsizetype>(entries_.size()));
    for (const Entry& e : entries_)
        tracks.append(e.track);
    return writeFileAtomically(queueFile_, queueFileBytes(tracks));
}

bool ScrobbleService::signInNow()
{
    const SignInOutcome outcome = protocol_->signIn(options_);
    // Once the service is being destroyed the outcome is not reported, so the callback is not
    // called for a cancelled sign-in.
    if (cancel_)
        return false;
    if (report_)
        report_(outcome);
    return outcome.kind == SignInOutcome::SignedIn;
}

// Matches by id, not position, because the store thread may have appended plays while the batch
// was on its way. Entries not in ids keep their order. Passes reach this only after the load, so
// it does not compete with loadQueue() for the ".bad" file.
void ScrobbleService::removeEntries(const QList<std::uint64_t>& ids, bool setAside)
{
    std::lock_guard lock(queueMutex_);
    QByteArray asideLines;
    std::deque<Entry> kept;
    for (Entry& e : entries_) {
        if (ids.contains(e.id)) {
            if (setAside)
                asideLines += queueLine(e.track) + "\r\n";
        } else {
            kept.push_back(std::move(e));
        }
    }
    if (setAside) {
        QFile aside(asideFile());
        QByteArray old;
        if (aside.open(QIODevice::ReadOnly))
            old = aside.readAll();
        aside.close();
        if (!writeFileAtomically(asideFile(), old + asideLines))
            return; // keep them queued rather than lose them
    }
    entries_ = std::move(kept);
    writeQueueLocked();
}

void ScrobbleService::runPass()
{
    // Everything qualified before this pass is in the queue first.
    store_.waitIdle();
    {
        std::unique_lock lock(queueMutex_);
        // cancel_ is part of the condition so that destruction does not hang on a load that was
        // never posted.
        queueLoaded_.wait(lock, [this] { return loaded_ || cancel_; });
    }
    // Without a session the pass ends quietly and schedules no retry; the plays stay queued.
    if (!protocol_->signedIn())
        return;
    bool retriedSignIn = false;
    // After a refused batch its tracks go one at a time, to find the one the server refuses.
    int singlesLeft = 0;
    while (!cancel_) {
        const int batchLimit = singlesLeft > 0 ? 1 : protocol_->maxBatch();
        QList<std::uint64_t> ids;
        QList<Track> batch;
        {
            // The batch is copied under the lock and sent after its release, so appends go on
            // during a slow request. The queue is read afresh each round, which also picks up
            // plays that arrived during the pass.
            std::lock_guard lock(queueMutex_);
            for (const Entry& e : entries_) {
                if (e.id == heldId_)
                    continue;
                ids.append(e.id);
                batch.append(e.track);
                if (batch.size() == batchLimit)
                    break;
            }
        }
        if (batch.isEmpty())
            return;
        const ScrobbleProtocol::BatchResult result = protocol_->submit(batch, options_);
        // A lost session says nothing about the track, so it is not counted and the same one goes
        // out again after the new sign-in.
        if (singlesLeft > 0 && result != ScrobbleProtocol::BatchResult::SessionLost)
            --singlesLeft;
        switch (result) {
        case ScrobbleProtocol::BatchResult::Accepted:
            retryDelay_ = retryDelays_.first;
            removeEntries(ids, false);
            break;
        case ScrobbleProtocol::BatchResult::Rejected:
            // A refused batch of 50 makes the next 50 answered rounds carry one track each, after
            // which full batches resume. A track refused on its own is the culprit and moves to
            // the ".bad" file.
            if (batch.size() > 1)
                singlesLeft = static_cast<int>(batch.size());
            else
                removeEntries(ids, true);
            break;
        case ScrobbleProtocol::BatchResult::Keep:
            // No answer or a refusal of the moment: the plays wait, and are tried again later
            // even when no track ends meanwhile.
            if (!cancel_)
                retryLater();
            return;
        case ScrobbleProtocol::BatchResult::SessionLost:
            // The protocol's rule: one new handshake, then the same batch again.
            if (retriedSignIn || !signInNow())
                return;
            retriedSignIn = true;
            break;
        case ScrobbleProtocol::BatchResult::SignedOut:
            // No retry is scheduled, since waiting does not mend refused credentials; the plays
            // remain in the queue.
            if (report_ && !cancel_)
                report_({ SignInOutcome::Refused, {} });
            return;
        }
    }
}

} // namespace vorn::scrobble
