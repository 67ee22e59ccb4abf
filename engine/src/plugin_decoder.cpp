// Streams decoded by a loaded plug-in through the C ABI of plugin_abi.h.
#include "decoder.h"

namespace vornaudio::detail {
namespace {

    // Owns the opaque stream handle, which the destructor closes, but only borrows the plug-in's
    // function table, so that table must outlive the decoder.
    class PluginDecoder final : public Decoder {
    public:
        PluginDecoder(const VornPlugin* plugin, void* opaque, const VornStreamInfo& info)
            : plugin_(plugin)
            , opaque_(opaque)
            , info_(info)
        {
        }
        ~PluginDecoder() override { plugin_->close(opaque_); }

        int sampleRate() const override { return info_.rate; }
        int channelCount() const override { return info_.channels; }
        std::int64_t lengthFrames() const override
        {
            return info_.length_frames >= 0 ? info_.length_frames : -1;
        }
        std::uint32_t type() const override { return ctype::kPlugin; }

        long read(std::int16_t* out, long frames) override
        {
            // The end is remembered: after a read that returned 0 or less, the plug-in is not
            // asked again until a seek succeeds.
            if (ended_)
                return 0;
            const long n = plugin_->read(opaque_, out, frames);
            if (n <= 0) {
                ended_ = true;
                return 0;
            }
            // A plug-in that reports more frames than were asked for must not make the caller read
            // past its buffer.
            return std::min(n, frames);
        }

        bool seek(std::int64_t frame) override
        {
            // A failed seek leaves ended_ as it was, so a finished stream stays finished.
            if (frame < 0 || plugin_->seek(opaque_, frame) != 0)
                return false;
            ended_ = false;
            return true;
        }

        std::string tag(const std::string& field) override
        {
            // The tag entry is optional in a plug-in; without it each field reads as empty.
            if (!plugin_->tag)
                return {};
            const char* text = plugin_->tag(opaque_, field.c_str());
            return text ? std::string(text) : std::string();
        }

    private:
        const VornPlugin* plugin_;
        void* opaque_;
        VornStreamInfo info_;
        bool ended_ = false;
    };

} // namespace

std::unique_ptr<Decoder> openPluginDecoder(const VornPlugin* plugin, const std::string& path)
{
    void* opaque = plugin->open(path.c_str());
    if (!opaque)
        return nullptr;
    // Zero rate and channels fail the check below if info() succeeds without filling them in; the
    // length starts as unknown.
    VornStreamInfo info { 0, 0, -1 };
    if (plugin->info(opaque, &info) != 0 || info.rate < 1000 || info.rate > 768000
        || info.channels < 1 || info.channels > 8) {
        // No decoder owns the handle yet, so it is closed here.
        plugin->close(opaque);
        return nullptr;
    }
    return std::make_unique<PluginDecoder>(plugin, opaque, info);
}

} // namespace vornaudio::detail
