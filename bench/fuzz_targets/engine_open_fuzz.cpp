// libFuzzer target: arbitrary bytes opened and decoded by the engine as a decode-only channel,
// the way the player probes lengths and tags. The first byte picks the file name's extension
// (FFmpeg and libopenmpt look at the bytes; TagLib goes by the name) and whether the bytes
// come as a file (seekable) or through a sequential byte source, as network streams do.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "../../engine/src/byte_source.h"
#include "../../engine/src/channel_table.h"
#include "vornaudio/engine.h"
#include "vornaudio/tags.h"

namespace {

class MemorySource final : public vornaudio::detail::ByteSource {
public:
    MemorySource(const std::uint8_t* data, std::size_t size)
        : data_(data, data + size)
    {
    }
    long read(std::uint8_t* buffer, std::size_t size) override
    {
        const std::size_t n = std::min(size, data_.size() - pos_);
        if (n)
            std::memcpy(buffer, data_.data() + pos_, n);
        pos_ += n;
        return static_cast<long>(n);
    }
    bool starving() const override { return false; }
    void abort() override { }
    std::optional<std::string> metaTag() const override { return std::nullopt; }
    void setMetaListener(std::function<void()>) override { }

private:
    std::vector<std::uint8_t> data_;
    std::size_t pos_ = 0;
};

// Decodes at most a minute of audio (random bytes can decode as hours of noise).
void exercise(vornaudio::Handle h)
{
    if (!h)
        return;
    static std::vector<char> buffer(65536);
    const double seconds = vornaudio::bytesToSeconds(h, vornaudio::length(h));
    std::int64_t budget = 60LL * 44100 * 2 * 8;
    for (int i = 0; i < 2; ++i) {
        for (std::int64_t n; budget > 0 && (n = vornaudio::decode(h, buffer.data(), buffer.size())) > 0;)
            budget -= n;
        if (seconds > 0.5)
            vornaudio::setPosition(h, vornaudio::secondsToBytes(h, seconds / 2));
    }
    (void)vornaudio::position(h);
    (void)vornaudio::channelType(h);
    (void)vornaudio::readTag(h, "%TITL");
    (void)vornaudio::readTag(h, "%TRCK");
    vornaudio::freeChannel(h);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    static const char* const extensions[] = { "mp3", "ogg", "flac", "wav", "m4a", "wma", "ac3",
        "aiff", "wv", "tta", "mpc", "ape", "spx", "opus", "mod", "xm", "it", "s3m", "mtm", "umx",
        "mo3", "aac", "mp2", "mp1", "mp4", "fla", "iff", "ofr", "wvc", "aif", "bin", "txt" };
    const std::uint8_t selector = data[0];
    ++data;
    --size;
    if (selector & 0x80) {
        exercise(vornaudio::detail::openStreamFromSource(
            std::make_unique<MemorySource>(data, size), vornaudio::kDecodeOnly));
        return 0;
    }
    static const std::string base = "/tmp/vorn_engine_fuzz_" + std::to_string(::getpid()) + ".";
    const std::string path = base + extensions[selector % (sizeof extensions / sizeof *extensions)];
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    exercise(vornaudio::openFile(path, vornaudio::kDecodeOnly));
    exercise(vornaudio::openModule(path, vornaudio::kDecodeOnly));
    // Tags by path, as a track start reads them: TagLib on whatever the bytes claim to be.
    (void)vornaudio::readFileTags(path);
    std::remove(path.c_str());
    return 0;
}
