// libFuzzer target: the parsers network streams run on data from any server: ICY metadata
// blocks inside the audio (cut at arbitrary points), Ogg pages and comment headers, and the
// texts of proxy settings and logged locations.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "../../engine/src/net/curl_source.h"
#include "../../engine/src/net/icy_demuxer.h"
#include "../../engine/src/net/net_options.h"
#include "../../engine/src/net/ogg_titles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vornaudio::detail;
    if (size < 3)
        return 0;
    // Byte 0-1: metadata interval (0 = none); byte 2: size of the pieces the data comes in.
    const long long interval = data[0] | data[1] << 8;
    const std::size_t piece = data[2] + 1;
    data += 3;
    size -= 3;

    IcyDemuxer icy(interval);
    OggTitles ogg;
    std::size_t audioBytes = 0, metaBytes = 0;
    for (std::size_t pos = 0; pos < size; pos += piece) {
        const std::size_t n = std::min(piece, size - pos);
        icy.feed(
            data + pos, n,
            [&](const std::uint8_t* audio, std::size_t k) {
                audioBytes += k;
                if (auto title = ogg.feed(audio, k))
                    metaBytes += title->size();
            },
            [&](std::string text) { metaBytes += text.size() + 1; });
    }
    if (audioBytes > size)
        std::abort(); // audio can never be more than what came in
    if (interval == 0 && audioBytes != size)
        std::abort(); // without metadata every byte is audio

    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)parseProxy(text);
    (void)locationForLog(text);
    (void)IcyDemuxer::parseInterval(text);
    (void)OggTitles::commentText(text);
    return 0;
}
