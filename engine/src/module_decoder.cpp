// Module music rendered by libopenmpt at 44100 Hz stereo. libopenmpt's exceptions stop here.
#include <fstream>
#include <iterator>
#include <libopenmpt/libopenmpt.hpp>
#include <vector>

#include "decoder.h"
#include "log.h"
#include "vornaudio/engine.h"

namespace vornaudio::detail {
namespace {

    // Used for rendering and for converting between seconds and frames, so lengths and seek
    // positions match the samples that read() delivers.
    constexpr int kModuleRate = 44100;
    // Larger files are no module anyone plays; reading them whole would only waste memory.
    constexpr std::streamoff kMaxModuleBytes = 256LL * 1024 * 1024;

    // The container is checked first, because an MO3 file wraps a module of another format and
    // would otherwise be reported as that one.
    std::uint32_t moduleType(const std::string& type, const std::string& container)
    {
        if (container == "mo3")
            return ctype::kMusicMo3;
        struct Map {
            const char* name;
            std::uint32_t type;
        };
        static constexpr Map table[] = {
            { "mod", ctype::kMusicMod },
            { "mtm", ctype::kMusicMtm },
            { "s3m", ctype::kMusicS3m },
            { "xm", ctype::kMusicXm },
            { "it", ctype::kMusicIt },
            { "mptm", ctype::kMusicIt },
        };
        for (const auto& e : table)
            if (type == e.name)
                return e.type;
        // Other tracker formats libopenmpt reads (669, ult, ...) are still module music.
        return ctype::kMusicMod;
    }

    class ModuleDecoder final : public Decoder {
    public:
        // An exception here is logged and the decoder is kept: whatever was not yet set stays at
        // its default, such as length -1 or an empty title.
        explicit ModuleDecoder(std::unique_ptr<openmpt::module> module)
            : module_(std::move(module))
        {
            try {
                // 0 plays the song once. With endless repeats read() would never come to an end.
                module_->set_repeat_count(0);
                // 0 leaves the choice of the interpolation filter to libopenmpt.
                module_->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 0);
                const double seconds = module_->get_duration_seconds();
                // Rounded to the nearest frame: 2.5 s gives 110250. A duration of 0 or less
                // becomes -1, an unknown length.
                length_ = seconds > 0 ? static_cast<std::int64_t>(seconds * kModuleRate + 0.5) : -1;
                type_ = moduleType(module_->get_metadata("type"), module_->get_metadata("container"));
                title_ = module_->get_metadata("title");
                artist_ = module_->get_metadata("artist");
            } catch (const openmpt::exception& e) {
                log(std::string("module: ") + e.what());
            }
        }

        int sampleRate() const override { return kModuleRate; }
        int channelCount() const override { return 2; }
        std::int64_t lengthFrames() const override { return length_; }
        std::uint32_t type() const override { return type_; }
        bool isMusic() const override { return true; }

        // Counts in frames, so out needs room for two samples per frame. Fewer frames than asked
        // for are not yet the end; only a return of 0 is.
        long read(std::int16_t* out, long frames) override
        {
            if (ended_)
                return 0;
            try {
                const std::size_t n = module_->read_interleaved_stereo(kModuleRate,
                    static_cast<std::size_t>(frames), out);
                if (n == 0)
                    ended_ = true;
                return static_cast<long>(n);
            } catch (const openmpt::exception& e) {
                log(std::string("module: ") + e.what());
                // A rendering error ends the song like its normal end, so later reads return 0
                // until a seek succeeds.
                ended_ = true;
                return 0;
            }
        }

        bool seek(std::int64_t frame) override
        {
            if (frame < 0)
                return false;
            try {
                // Frames become seconds at the fixed rate, so frame 88200 is 2.0 s. ended_ is
                // cleared only once this has not thrown, which lets reading resume after the end.
                module_->set_position_seconds(static_cast<double>(frame) / kModuleRate);
                ended_ = false;
                return true;
            } catch (const openmpt::exception& e) {
                log(std::string("module: ") + e.what());
                return false;
            }
        }

        // Answers from the copies made in the constructor; any other field gives an empty string.
        std::string tag(const std::string& field) override
        {
            if (field == "%TITL")
                return title_;
            if (field == "%ARTI")
                return artist_;
            return {};
        }

    private:
        std::unique_ptr<openmpt::module> module_;
        std::int64_t length_ = -1;
        std::uint32_t type_ = ctype::kMusicMod;
        std::string title_;
        std::string artist_;
        bool ended_ = false;
    };

} // namespace

std::unique_ptr<Decoder> openModuleFile(const std::string& path)
{
    // Logs the reason and returns a null pointer, which becomes the empty unique_ptr of the
    // function's result.
    const auto fail = [&path](const std::string& why) {
        log("module: " + path + ": " + why);
        return nullptr;
    };
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail("cannot be read");
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // tellg() gives -1 when it fails, so this also catches a size that could not be found, before
    // it is used to allocate the buffer.
    if (size <= 0)
        return fail("empty");
    if (size > kMaxModuleBytes)
        return fail("larger than any module (256 MB)");
    // Back to the start, as finding the size left the position at the end.
    in.seekg(0);
    std::vector<char> data(static_cast<std::size_t>(size));
    if (!in.read(data.data(), size))
        return fail("cannot be read");
    try {
        // Only a definite no is turned away here; any other answer goes on to the full loader,
        // which throws if it cannot read the data.
        if (openmpt::probe_file_header(openmpt::probe_file_header_flags_default2,
                reinterpret_cast<const std::uint8_t*>(data.data()),
                data.size())
            == openmpt::probe_file_header_result_failure)
            return fail("not a module libopenmpt knows");
        auto module = std::make_unique<openmpt::module>(data);
        return std::make_unique<ModuleDecoder>(std::move(module));
    } catch (const openmpt::exception& e) {
        return fail(e.what());
    } catch (const std::bad_alloc&) {
        // Loading a module can need much memory; running out of it refuses this one file instead
        // of passing the exception to the caller.
        return fail("out of memory");
    }
}

} // namespace vornaudio::detail
