/*
 * Moves bytes from a libcurl transfer on a network thread to a blocking reader through a ring
 * buffer. run() calls transfer() for each connection; libcurl calls onHeader() and onBody() from
 * there, and body bytes pass the ICY demuxer, then go to the download callback, the Ogg title
 * parser and the ring, in that order. A full ring blocks the network thread, which slows the
 * server down; an empty one blocks read(). One mutex guards the shared state, and the listeners
 * are called after it is released. start() launches the thread, and abort() has to wake it
 * wherever it sleeps.
 */
#include "curl_source.h"

#include "../log.h"
#include "curl_api.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <mutex>

#include <curl/curl.h>
#include <pthread.h>

namespace vornaudio::detail {

namespace {

    // Lowers the case of text alone, so prefix must be given in lower case.
    bool startsWithNoCase(const std::string& text, const char* prefix)
    {
        std::size_t n = std::strlen(prefix);
        if (text.size() < n)
            return false;
        for (std::size_t i = 0; i < n; ++i) {
            if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
                return false;
        }
        return true;
    }

    std::string trim(std::string s)
    {
        auto notSpace = [](unsigned char c) { return !std::isspace(c); };
        s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
        // base() of the reverse iterator points just past the last non-space character, so a
        // string of spaces ends up empty.
        s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
        return s;
    }

    // The longest sleep of the network thread in one poll.
    constexpr long long kMaxPollMs = 1000;

} // namespace

std::string locationForLog(const std::string& url)
{
    auto scheme = url.find("://");
    // Without a scheme the parts cannot be told apart, so nothing of the text is shown.
    if (scheme == std::string::npos)
        return "<location>";
    const std::size_t start = scheme + 3;
    std::size_t end = url.find_first_of("/?#", start);
    if (end == std::string::npos)
        end = url.size();
    std::string authority = url.substr(start, end - start);
    // The last '@' counts, so a password with an '@' in it goes as a whole. For u:p@host the index
    // is 3, and erasing four characters leaves host.
    auto at = authority.rfind('@');
    if (at != std::string::npos)
        authority.erase(0, at + 1); // user and password stay out of logs
    // Starts at the end of the authority, so the path is kept and the cut falls at the query or
    // fragment.
    std::size_t pathEnd = url.find_first_of("?#", end);
    if (pathEnd == std::string::npos)
        pathEnd = url.size();
    // The query often carries listener keys: left out too.
    return url.substr(0, start) + authority + url.substr(end, pathEnd - end);
}

bool isNetworkLocation(const std::string& url)
{
    return startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://")
        || startsWithNoCase(url, "ftp://");
}

CurlSource::CurlSource(NetRequest request, DownloadCallback download)
    : request_(std::move(request))
    , download_(std::move(download))
{
    // At least 4096 bytes, so the modulo operations on the ring size never divide by zero. The
    // size stays fixed from here on, which lets waitReady() read it without the lock.
    ring_.resize(std::max<std::size_t>(request_.capacity, 4096));
    api_ = curlApi();
    multi_ = api_ ? api_->multi_init() : nullptr;
}

CurlSource::~CurlSource()
{
    // The order matters: the network thread uses multi_ until it has been joined, so the cleanup
    // comes last. The join is needed although abort() waits, because finished_ is set shortly
    // before the thread really ends.
    abort();
    if (thread_.joinable())
        thread_.join();
    if (multi_)
        api_->multi_cleanup(static_cast<CURLM*>(multi_));
}

void CurlSource::start()
{
    // No thread will run, so this does what the end of run() would do: ended_ lets readers return
    // instead of waiting, and the empty callback marks the end of the download.
    if (!multi_) {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
            error_ = api_ ? "curl_multi_init failed" : "libcurl cannot be loaded";
        }
        if (download_)
            download_(nullptr, 0);
        return;
    }
    thread_ = std::thread([this] { run(); });
}

namespace {
    constexpr auto kReconnectWindow = std::chrono::seconds(60);
} // namespace

void CurlSource::run()
{
    pthread_setname_np(pthread_self(), "vorn-net");
    std::deque<Clock::time_point> tries; // reconnect tries of the last minute
    Transfer t;
    while (true) {
        t = transfer();
        bool aborted;
        {
            std::lock_guard lock(mutex_);
            aborted = aborted_;
        }
        // A live stream (a radio: no length, no end of its own) that ends or stalls lost its
        // connection; anything else ends where its data ends.
        liveStream_ = liveStream_ || t.live;
        // liveStream_ stays set once a live body was seen. A reconnect try that fails before any
        // body has t.live false, and would otherwise end the loop after one try.
        if (aborted || !liveStream_)
            break;
        const auto now = Clock::now();
        // Tries are stored in time order, so the expired ones are all at the front. The number
        // left is also the index of the next pause: with the default pauses, two recent tries
        // select 2000 ms.
        while (!tries.empty() && now - tries.front() >= kReconnectWindow)
            tries.pop_front();
        const std::string reason = t.result == CURLE_OK
            ? std::string("the server closed the stream")
            : std::string(api_->easy_strerror(static_cast<CURLcode>(t.result)));
        const auto& pauses = request_.reconnectPauses;
        // Also keeps the index into pauses below in range; an empty list means no reconnecting at
        // all.
        if (tries.size() >= pauses.size()) {
            log("network: " + locationForLog(request_.url) + ": " + reason + "; "
                + std::to_string(pauses.size())
                + " reconnect tries within a minute failed, the stream ends");
            break;
        }
        setReconnecting(true);
        {
            std::unique_lock lock(mutex_);
            // Sleeps on spaceFree_ because abort() notifies it. The predicate looks at aborted_
            // alone, so a read() that frees space meanwhile does not shorten the pause.
            spaceFree_.wait_until(
                lock, now + pauses[tries.size()], [&] { return aborted_; });
            if (aborted_)
                break;
        }
        // Taken after the pause, so the window counts from the moment the try starts.
        tries.push_back(Clock::now());
        log("network: " + locationForLog(request_.url) + ": " + reason + "; reconnecting (try "
            + std::to_string(tries.size()) + " of " + std::to_string(pauses.size()) + ")");
    }
    // Reached after giving up or an abort too, so the flag never outlives the download.
    setReconnecting(false);
    const auto result = static_cast<CURLcode>(t.result);

    bool aborted;
    long code;
    {
        // ended_ and error_ change under one lock, so whoever sees the end also sees its reason.
        std::lock_guard lock(mutex_);
        ended_ = true;
        if (result != CURLE_OK && error_.empty())
            error_ = api_->easy_strerror(result);
        aborted = aborted_;
        code = responseCode_;
    }
    // An abort is no failure to report, and for a live stream the loop above has already logged
    // the reason.
    if (result != CURLE_OK && !aborted && !liveStream_) {
        std::string line
            = "network: " + locationForLog(request_.url) + ": " + api_->easy_strerror(result);
        if (code != 0)
            line += " (response " + std::to_string(code) + ")";
        log(line);
    }
    // Wakes readers after ended_ is set; they can still drain what the ring holds before read()
    // returns 0.
    dataReady_.notify_all();
    // Must come before finished_ is set: abort() waits for that flag and promises that no callback
    // follows.
    if (download_)
        download_(nullptr, 0);
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    finishedCv_.notify_all();
}

void CurlSource::setReconnecting(bool on)
{
    // The listener is copied and called after the lock is released, since mutex_ is not recursive
    // and a listener that asks reconnecting() would deadlock. An unchanged state calls nobody.
    std::function<void()> listener;
    {
        std::lock_guard lock(mutex_);
        if (reconnecting_ == on)
            return;
        reconnecting_ = on;
        listener = reconnectListener_;
    }
    if (listener)
        listener();
}

CurlSource::Transfer CurlSource::transfer()
{
    CURLM* multi = static_cast<CURLM*>(multi_);
    CURL* easy = api_->easy_init();
    curl_slist* headers = nullptr;
    curl_slist* icyAliases = nullptr;
    Transfer out;
    // Stands when no handle could be created, or when the loop below ends without a result from
    // curl.
    out.result = CURLE_FAILED_INIT;
    std::string proxyServer, proxyCredentials;
    // Each connection starts its own response.
    bodyStarted_ = false;
    chunked_ = false;
    pendingMetaInterval_ = 0;
    // A new connection starts in a new place of the stream, so parser state from the old one must
    // not carry over.
    oggTitles_ = OggTitles();

    if (easy) {
        api_->easy_setopt(easy, CURLOPT_URL, request_.url.c_str());
        api_->easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
        // Redirects are held to the same schemes, so a server cannot send the transfer on to a
        // local file, for example.
        api_->easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp");
        api_->easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        api_->easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
        // Turns HTTP answers of 400 and above into a failed transfer, so an error page is not
        // taken for audio.
        api_->easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
        // Keeps libcurl from using signals, which do not mix with a program of several threads.
        api_->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        api_->easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request_.timeoutMs));
        api_->easy_setopt(easy, CURLOPT_USERAGENT, request_.options.userAgent.c_str());
        headers = api_->slist_append(headers, "Icy-MetaData: 1");
        api_->easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        // SHOUTcast 1 servers answer "ICY 200 OK" instead of an HTTP status line.
        icyAliases = api_->slist_append(icyAliases, "ICY 200");
        api_->easy_setopt(easy, CURLOPT_HTTP200ALIASES, icyAliases);
        if (request_.options.proxy) {
            proxyServer = request_.options.proxy->server;
            proxyCredentials = request_.options.proxy->credentials;
            api_->easy_setopt(easy, CURLOPT_PROXY, proxyServer.c_str());
            if (!proxyCredentials.empty()) {
                api_->easy_setopt(easy, CURLOPT_PROXYUSERPWD, proxyCredentials.c_str());
                api_->easy_setopt(easy, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
            }
        } else {
            api_->easy_setopt(easy, CURLOPT_PROXY, ""); // no proxy, not even from the environment
        }
        // "-" selects active FTP with the machine's default address.
        if (!request_.passiveFtp)
            api_->easy_setopt(easy, CURLOPT_FTPPORT, "-");
        api_->easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlSource::bodyThunk);
        // The callbacks are plain functions, so this pointer is how the thunks find the object.
        // They run inside multi_perform, on this thread.
        api_->easy_setopt(easy, CURLOPT_WRITEDATA, this);
        api_->easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlSource::headerThunk);
        api_->easy_setopt(easy, CURLOPT_HEADERDATA, this);

        // The silence time-out starts with the request, so a server that connects but never
        // answers runs into it as well.
        lastByte_ = Clock::now();
        api_->multi_add_handle(multi, easy);
        const auto silence = std::chrono::milliseconds(request_.timeoutMs);
        bool done = false;
        while (!done) {
            int running = 0;
            if (api_->multi_perform(multi, &running) != CURLM_OK)
                break;
            int queued = 0;
            // The transfer's result comes only with the DONE message, so the queue is read before
            // running is looked at.
            while (CURLMsg* msg = api_->multi_info_read(multi, &queued)) {
                if (msg->msg == CURLMSG_DONE) {
                    out.result = msg->data.result;
                    done = true;
                }
            }
            if (done || running == 0)
                break;
            {
                std::lock_guard lock(mutex_);
                if (aborted_) {
                    out.result = CURLE_ABORTED_BY_CALLBACK;
                    break;
                }
            }
            // Measured after multi_perform, whose callbacks have by then renewed lastByte_ for
            // anything received.
            const auto quiet = Clock::now() - lastByte_;
            if (quiet >= silence) {
                out.result = CURLE_OPERATION_TIMEDOUT;
                break;
            }
            // Sleep until data comes, curl has something to do, abort() wakes us, or the
            // silence time-out is due.
            const auto due = std::chrono::duration_cast<std::chrono::milliseconds>(silence - quiet);
            // The cast to milliseconds rounds down, so one is added to avoid waking just before
            // the time-out is due. With a 10000 ms time-out, 9700 ms of quiet gives a wait of 301
            // ms; 2000 ms of quiet would give 8001 and is cut to 1000.
            const int wait
                = static_cast<int>(std::clamp<long long>(due.count() + 1, 1, kMaxPollMs));
            api_->multi_poll(multi, nullptr, 0, wait, nullptr);
        }
        long code = 0;
        // Code and length belong to the easy handle and must be read before its cleanup.
        api_->easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        curl_off_t length = -1;
        api_->easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        {
            std::lock_guard lock(mutex_);
            responseCode_ = code;
        }
        // Live: an HTTP body without a length that was not closed by its own framing (a
        // chunked body that ended properly is a whole file).
        const bool http = startsWithNoCase(request_.url, "http");
        // A known length rules out a live stream. A chunked body that breaks off or times out has
        // a result other than CURLE_OK and still counts as live, so it is connected again.
        out.live = http && bodyStarted_ && length < 0 && !(chunked_ && out.result == CURLE_OK);
        // The handle leaves the multi handle before it is freed, and the lists go last because
        // libcurl does not copy them.
        api_->multi_remove_handle(multi, easy);
        api_->easy_cleanup(easy);
        api_->slist_free_all(headers);
        api_->slist_free_all(icyAliases);
    }
    return out;
}

std::size_t CurlSource::bodyThunk(char* data, std::size_t size, std::size_t n, void* self)
{
    return static_cast<CurlSource*>(self)->onBody(data, size * n);
}

std::size_t CurlSource::headerThunk(char* data, std::size_t size, std::size_t n, void* self)
{
    return static_cast<CurlSource*>(self)->onHeader(data, size * n);
}

std::size_t CurlSource::onHeader(const char* data, std::size_t size)
{
    // Header lines count as a sign of life too, not just audio.
    lastByte_ = Clock::now();
    // Trimming also removes the line break that libcurl leaves on each header line.
    std::string line = trim(std::string(data, size));
    if (startsWithNoCase(line, "http/") || startsWithNoCase(line, "icy ")) {
        // A new response (after a redirect the headers start again).
        pendingMetaInterval_ = 0;
        std::lock_guard lock(mutex_);
        mime_.clear();
        // Any return value other than size would make libcurl fail the transfer, so ignored lines
        // return it as well.
        return size;
    }
    auto colon = line.find(':');
    if (colon == std::string::npos)
        return size;
    std::string name = line.substr(0, colon);
    std::string value = trim(line.substr(colon + 1));
    std::transform(name.begin(), name.end(), name.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name == "icy-metaint") {
        pendingMetaInterval_ = IcyDemuxer::parseInterval(value);
    } else if (name == "transfer-encoding") {
        chunked_ = value.find("chunked") != std::string::npos;
    } else if (name == "content-type") {
        std::lock_guard lock(mutex_);
        // Drops parameters: "audio/mpeg; x=1" gives "audio/mpeg". Without a ';' find() returns
        // npos and the whole value is taken.
        mime_ = trim(value.substr(0, value.find(';')));
    }
    return size;
}

std::size_t CurlSource::onBody(const char* data, std::size_t size)
{
    lastByte_ = Clock::now();
    // By the first body bytes the headers are complete, so the interval is that of the final
    // response, and the demuxer counts from the body's first byte. A reconnect counts as
    // successful here, not when the connection is made.
    if (!bodyStarted_) {
        bodyStarted_ = true;
        icy_ = IcyDemuxer(pendingMetaInterval_);
        setReconnecting(false); // the stream is back
    }
    bool ok = true;
    icy_.feed(
        reinterpret_cast<const std::uint8_t*>(data), size,
        [&](const std::uint8_t* audio, std::size_t n) {
            // feed() cannot be stopped midway; after an abort the remaining audio runs of this
            // block are skipped.
            if (!ok)
                return;
            // Comes before pushAudio(), which may block for long while the player is paused or
            // slow.
            if (download_)
                download_(audio, n);
            if (auto title = oggTitles_.feed(audio, n))
                onMeta(std::move(*title));
            ok = pushAudio(audio, n);
        },
        [&](std::string text) { onMeta(std::move(text)); });
    return ok ? size : 0; // 0 makes curl stop the transfer
}

bool CurlSource::pushAudio(const std::uint8_t* data, std::size_t size)
{
    std::unique_lock lock(mutex_);
    while (size > 0) {
        // Blocks the whole transfer while the ring is full; read() and abort() wake it.
        spaceFree_.wait(lock, [&] { return aborted_ || filled_ < ring_.size(); });
        if (aborted_)
            return false;
        std::size_t tail = (head_ + filled_) % ring_.size();
        // Copies up to the physical end of the ring and lets the loop do the rest. With a ring of
        // 8, head_ 6 and filled_ 1, three bytes go in as one at index 7 and two at index 0.
        std::size_t n = std::min({ size, ring_.size() - filled_, ring_.size() - tail });
        std::memcpy(ring_.data() + tail, data, n);
        filled_ += n;
        received_ += n;
        data += n;
        size -= n;
        dataReady_.notify_all();
    }
    lastByte_ = Clock::now(); // waiting for the player is not silence of the server
    return true;
}

void CurlSource::onMeta(std::string text)
{
    std::function<void()> listener;
    {
        std::lock_guard lock(mutex_);
        // Servers repeat the same text at each interval; the listener hears of changes only.
        if (meta_ && *meta_ == text)
            return;
        meta_ = std::move(text);
        listener = metaListener_;
    }
    if (listener)
        listener();
}

CurlSource::Readiness CurlSource::waitReady(std::size_t minBytes, Clock::time_point deadline)
{
    // The ring never holds more than its size, so a larger request could not be met before the
    // deadline.
    minBytes = std::min(minBytes, ring_.size());
    std::unique_lock lock(mutex_);
    bool woke = dataReady_.wait_until(
        lock, deadline, [&] { return aborted_ || ended_ || filled_ >= minBytes; });
    if (!woke)
        return Readiness::TimedOut;
    if (aborted_)
        return Readiness::Failed;
    // A download that ended short of minBytes is still worth decoding; one that ended empty counts
    // as failed.
    if (filled_ >= minBytes || filled_ > 0)
        return Readiness::Ready;
    return Readiness::Failed;
}

void CurlSource::setReadDeadline(std::optional<Clock::time_point> deadline)
{
    {
        std::lock_guard lock(mutex_);
        readDeadline_ = deadline;
    }
    // Wakes a read() that is already waiting, so that it goes by the new deadline.
    dataReady_.notify_all();
}

long CurlSource::read(std::uint8_t* buffer, std::size_t size)
{
    if (size == 0)
        return 0;
    std::unique_lock lock(mutex_);
    auto ready = [&] { return aborted_ || ended_ || filled_ > 0; };
    while (!ready()) {
        if (readDeadline_) {
            // A copy: the deadline may be lifted while this waits.
            const Clock::time_point deadline = *readDeadline_;
            dataReady_.wait_until(lock, deadline);
            // Looks at the deadline afresh, since it may have been moved or lifted during the
            // wait. Data that arrived at the last moment wins over the time-out.
            if (!ready() && readDeadline_ && Clock::now() >= *readDeadline_)
                return -1;
        } else {
            dataReady_.wait(lock);
        }
    }
    // Checked before the fill level: after an abort, bytes still buffered are not handed out.
    if (aborted_)
        return -1;
    if (filled_ == 0)
        return 0; // the download ended and everything has been read
    // May return less than asked at the ring's physical end: with a ring of 4096, head_ 4000 and
    // filled_ 500, a request for 300 gets 96 bytes, head_ wraps to 0 and the next call continues
    // there.
    std::size_t n = std::min({ size, filled_, ring_.size() - head_ });
    std::memcpy(buffer, ring_.data() + head_, n);
    head_ = (head_ + n) % ring_.size();
    filled_ -= n;
    spaceFree_.notify_all();
    return static_cast<long>(n);
}

bool CurlSource::starving() const
{
    std::lock_guard lock(mutex_);
    // An empty buffer after the end is not starving, as nothing more will come.
    return filled_ == 0 && !ended_ && !aborted_;
}

void CurlSource::abort()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so a thread that has just tested its condition cannot miss the
        // notifications below.
        aborted_ = true;
    }
    dataReady_.notify_all();
    // The network thread may sleep on a full ring, in a reconnect pause or in multi_poll; this
    // covers the first two, multi_wakeup the third.
    spaceFree_.notify_all();
    if (multi_)
        api_->multi_wakeup(static_cast<CURLM*>(multi_));
    // The download ends now: once this returns its last callback has run, even if the owner
    // keeps the object a while longer. (Not when a callback of the download itself aborts.)
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        std::unique_lock lock(mutex_);
        // finished_ is never reset, so a second abort(), such as the destructor's, passes straight
        // through.
        finishedCv_.wait(lock, [&] { return finished_; });
    }
}

std::optional<std::string> CurlSource::metaTag() const
{
    std::lock_guard lock(mutex_);
    return meta_;
}

std::string CurlSource::mimeType() const
{
    std::lock_guard lock(mutex_);
    return mime_;
}

void CurlSource::setMetaListener(std::function<void()> listener)
{
    // onMeta() copies the listener under the same lock, so replacing it does not disturb a call in
    // progress.
    std::lock_guard lock(mutex_);
    metaListener_ = std::move(listener);
}

bool CurlSource::reconnecting() const
{
    std::lock_guard lock(mutex_);
    return reconnecting_;
}

void CurlSource::setReconnectListener(std::function<void()> listener)
{
    std::lock_guard lock(mutex_);
    reconnectListener_ = std::move(listener);
}

long CurlSource::responseCode() const
{
    // Written when a connection ends, so it is 0 while the first one is still running.
    std::lock_guard lock(mutex_);
    return responseCode_;
}

std::string CurlSource::errorText() const
{
    std::lock_guard lock(mutex_);
    return error_;
}

} // namespace vornaudio::detail
