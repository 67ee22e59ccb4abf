// A network location downloaded by libcurl on its own engine thread into a bounded buffer, read
// by the stream decoder block-wise (no seeking). Handles ICY metadata: asks for it, takes it
// out of the audio data and keeps the latest text.
//
// A live stream (an HTTP body without a length of its own, as radios send) whose connection
// drops or stays silent past the time-out is connected again to the same location: up to five
// tries within a minute, the first after 0.2 s, later ones after longer pauses, one log line
// each. Meanwhile the decoder plays what is buffered and then waits; the download callback
// gets no end, so a recording goes on with the new connection's bytes. When the tries are
// used up the download ends as any other.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../byte_source.h"
#include "icy_demuxer.h"
#include "net_options.h"
#include "ogg_titles.h"

namespace vorn {
struct CurlLibrary;
}

namespace vornaudio::detail {

using CurlApi = vorn::CurlLibrary; // curl_api.h

struct NetRequest {
    std::string url;
    NetOptions options;
    int timeoutMs = 10000; // connect, and the longest time without any received byte
    bool passiveFtp = true;
    std::size_t capacity = 256 * 1024; // bytes of audio held before the download waits
    // A lost live stream is connected again after each of these pauses in turn, as long as
    // fewer tries than there are pauses fell within the last minute: five tries, the first
    // at once, the whole series over in about 15 s when the server stays away.
    std::vector<std::chrono::milliseconds> reconnectPauses = { std::chrono::milliseconds(200),
        std::chrono::milliseconds(800), std::chrono::milliseconds(2000),
        std::chrono::milliseconds(4000), std::chrono::milliseconds(8000) };
};

// True for http://, https:// and ftp:// locations (scheme case-insensitive).
bool isNetworkLocation(const std::string& url);
// The location as logs may show it: without user, password and query.
std::string locationForLog(const std::string& url);

class CurlSource final : public ByteSource {
public:
    using Clock = std::chrono::steady_clock;

    CurlSource(NetRequest request, DownloadCallback download);
    // Aborts the download and waits for the network thread; the download callback has had its
    // final call when this returns.
    ~CurlSource() override;

    CurlSource(const CurlSource&) = delete;
    CurlSource& operator=(const CurlSource&) = delete;

    // Starts the network thread.
    void start();

    enum class Readiness { Ready, Failed, TimedOut };
    // Any thread. Waits until minBytes of audio are buffered (or the download ended after
    // delivering some), the download failed without data, or deadline passed.
    Readiness waitReady(std::size_t minBytes, Clock::time_point deadline);
    // Reads that would block past this point return -1 (bounds the opening of the decoder).
    void setReadDeadline(std::optional<Clock::time_point> deadline);

    long read(std::uint8_t* buffer, std::size_t size) override;
    bool starving() const override;
    // Stops the download and waits until its final callback has run (unless called from a
    // callback on the network thread itself). Blocked and later reads return -1.
    void abort() override;
    std::optional<std::string> metaTag() const override;
    std::string mimeType() const override;
    void setMetaListener(std::function<void()> listener) override;
    bool reconnecting() const override;
    void setReconnectListener(std::function<void()> listener) override;

    // Diagnostics: the last HTTP/FTP response code and the error text of a failed download.
    long responseCode() const;
    std::string errorText() const;

private:
    struct Transfer {
        int result = 0; // CURLcode
        bool live = false; // a body without an end of its own: a radio
    };
    void run(); // network thread
    Transfer transfer(); // network thread: one connection, from request to its end
    void setReconnecting(bool on); // network thread
    std::size_t onBody(const char* data, std::size_t size); // network thread
    std::size_t onHeader(const char* data, std::size_t size); // network thread
    bool pushAudio(const std::uint8_t* data, std::size_t size); // network thread
    void onMeta(std::string text); // network thread

    static std::size_t bodyThunk(char* data, std::size_t size, std::size_t n, void* self);
    static std::size_t headerThunk(char* data, std::size_t size, std::size_t n, void* self);

    const NetRequest request_;
    const DownloadCallback download_;
    std::thread thread_;
    const CurlApi* api_ = nullptr; // nullptr when libcurl cannot be loaded
    void* multi_ = nullptr; // CURLM*, created before the thread so abort() can wake it

    // Network thread only.
    long long pendingMetaInterval_ = 0; // from the headers of the latest response
    bool bodyStarted_ = false; // of the current connection
    bool chunked_ = false; // the current response's body is chunked
    bool liveStream_ = false; // a connection delivered a live body: drops are reconnected
    IcyDemuxer icy_;
    OggTitles oggTitles_;
    Clock::time_point lastByte_; // of the current connection

    // Guarded by mutex_.
    mutable std::mutex mutex_;
    std::condition_variable dataReady_; // readers and waitReady
    std::condition_variable spaceFree_; // the network thread when the buffer is full
    std::condition_variable finishedCv_; // abort() waiting for the network thread
    std::vector<std::uint8_t> ring_;
    std::size_t head_ = 0; // index of the oldest byte
    std::size_t filled_ = 0;
    std::size_t received_ = 0; // audio bytes received in all
    bool ended_ = false;
    bool aborted_ = false;
    bool finished_ = false; // the final download call has been made
    std::optional<Clock::time_point> readDeadline_;
    std::optional<std::string> meta_;
    std::string mime_;
    long responseCode_ = 0;
    std::string error_;
    std::function<void()> metaListener_;
    bool reconnecting_ = false;
    std::function<void()> reconnectListener_;
};

} // namespace vornaudio::detail
