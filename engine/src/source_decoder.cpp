// Choosing the decoder of a network stream by its first bytes. The bytes looked at are handed
// to the chosen decoder again first, so it reads the stream from its real start.
#include <atomic>
#include <cctype>
#include <cstring>
#include <vector>

#include "content_sniff.h"
#include "decoder.h"

namespace vornaudio::detail {
namespace {

    // Enough for three frames of any MPEG audio stream and the first page of an Ogg stream.
    constexpr std::size_t kHeadBytes = 8192;

    // A source whose first bytes were read already: they are served again, then the rest.
    class ReplaySource final : public ByteSource {
    public:
        ReplaySource(std::unique_ptr<ByteSource> inner, std::vector<std::uint8_t> head,
            std::string extension)
            : inner_(std::move(inner))
            , head_(std::move(head))
            , extension_(std::move(extension))
        {
            replaying_.store(!head_.empty());
        }

        long read(std::uint8_t* buffer, std::size_t size) override
        {
            if (pos_ < head_.size()) {
                const std::size_t n = std::min(size, head_.size() - pos_);
                std::memcpy(buffer, head_.data() + pos_, n);
                pos_ += n;
                if (pos_ == head_.size())
                    replaying_.store(false);
                return static_cast<long>(n);
            }
            return inner_->read(buffer, size);
        }
        bool starving() const override { return !replaying_.load() && inner_->starving(); }
        void abort() override { inner_->abort(); }
        std::optional<std::string> metaTag() const override { return inner_->metaTag(); }
        std::string mimeType() const override { return inner_->mimeType(); }
        void setMetaListener(std::function<void()> listener) override
        {
            inner_->setMetaListener(std::move(listener));
        }
        bool reconnecting() const override { return inner_->reconnecting(); }
        std::string contentExtension() const override { return extension_; }
        void setReconnectListener(std::function<void()> listener) override
        {
            inner_->setReconnectListener(std::move(listener));
        }

    private:
        std::unique_ptr<ByteSource> inner_;
        std::vector<std::uint8_t> head_; // decoder thread
        std::size_t pos_ = 0; // decoder thread
        std::atomic<bool> replaying_ { true };
        const std::string extension_;
    };

    // The extension a recording of the stream should carry, by its first bytes, else by the
    // server's content type.
    std::string extensionOf(FileContent content, const std::vector<std::uint8_t>& head,
        const std::string& mime)
    {
        const std::uint8_t* p = head.data();
        const std::size_t size = head.size();
        if (content == FileContent::Mpeg) {
            for (std::size_t i = 0; i + 4 <= size; ++i) {
                MpegHeader h;
                if (parseMpegHeader(p + i, h))
                    return h.layer == 1 ? "mp1" : h.layer == 2 ? "mp2" : "mp3";
            }
            return "mp3";
        }
        if (content == FileContent::OggVorbis)
            return "ogg";
        if (size >= 28 && std::memcmp(p, "OggS", 4) == 0) {
            const std::size_t body = 27 + static_cast<std::size_t>(p[26]);
            if (body + 8 <= size && std::memcmp(p + body, "OpusHead", 8) == 0)
                return "opus";
            return "ogg";
        }
        if (size >= 2 && p[0] == 0xFF && (p[1] & 0xF6) == 0xF0)
            return "aac"; // an ADTS frame header
        std::string m;
        for (char c : mime)
            m += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (m == "audio/aac" || m == "audio/aacp" || m == "audio/x-aac")
            return "aac";
        if (m == "audio/ogg" || m == "application/ogg")
            return "ogg";
        if (m == "audio/opus")
            return "opus";
        if (m == "audio/mpeg" || m == "audio/mp3")
            return "mp3";
        if (m == "audio/flac")
            return "flac";
        return {};
    }

} // namespace

std::unique_ptr<Decoder> openSourceDecoder(std::unique_ptr<ByteSource> source)
{
    if (!source)
        return nullptr;
    std::vector<std::uint8_t> head(kHeadBytes);
    std::size_t got = 0;
    while (got < head.size()) {
        const long n = source->read(head.data() + got, head.size() - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    head.resize(got);
    const FileContent content = sniffStreamHead(head.data(), head.size());
    std::string extension = extensionOf(content, head, source->mimeType());
    auto replay
        = std::make_unique<ReplaySource>(std::move(source), std::move(head), std::move(extension));
    switch (content) {
    case FileContent::Mpeg:
        return openMpegSource(std::move(replay));
    case FileContent::OggVorbis:
        return openVorbisSource(std::move(replay));
    default:
        return openFfmpegSource(std::move(replay));
    }
}

} // namespace vornaudio::detail
