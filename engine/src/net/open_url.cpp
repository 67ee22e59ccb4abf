// Opening http://, https:// and ftp:// locations as network stream channels.
#include <chrono>
#include <memory>

#include "../byte_source.h"
#include "../channel_table.h"
#include "../log.h"
#include "curl_source.h"
#include "net_options.h"
#include "vornaudio/engine.h"

namespace vornaudio {

namespace {
    // Audio bytes buffered before the decoder starts: about a second of a 128 kbit/s stream,
    // less when the download ends sooner.
    constexpr std::size_t kPrebufferBytes = 16 * 1024;
}

Handle openUrl(const std::string& url, std::uint32_t flags, DownloadCallback download)
{
    if (!detail::isNetworkLocation(url)) {
        detail::log("network: " + detail::locationForLog(url)
            + ": not an http://, https:// or ftp:// location");
        return 0;
    }
    using Clock = detail::CurlSource::Clock;
    const auto started = Clock::now();

    detail::NetRequest request;
    request.url = url;
    request.options = detail::currentNetOptions();
    request.timeoutMs = option(Option::NetTimeoutMs);
    if (request.timeoutMs <= 0)
        request.timeoutMs = 10000;
    request.passiveFtp = option(Option::NetPassiveFtp) != 0;
    const auto deadline = started + std::chrono::milliseconds(request.timeoutMs);

    auto source = std::make_unique<detail::CurlSource>(std::move(request), std::move(download));
    source->start();
    const auto ready = source->waitReady(kPrebufferBytes, deadline);
    if (ready != detail::CurlSource::Readiness::Ready) {
        if (ready == detail::CurlSource::Readiness::TimedOut)
            detail::log("network: " + detail::locationForLog(url) + ": timed out");
        return 0; // the destructor stops the download and makes the final download call
    }

    // The decoder reads the start of the stream now; it may not keep the caller past the
    // time-out either.
    detail::CurlSource* raw = source.get();
    raw->setReadDeadline(deadline);
    Handle handle = detail::openStreamFromSource(
        std::move(source), flags | kBlockStream, detail::locationForLog(url)); // logs a failure
    if (handle != 0)
        raw->setReadDeadline(std::nullopt);
    return handle;
}

} // namespace vornaudio
