// CUE sheets inside audio files: TagLib for the text forms (a Vorbis comment, an APE item),
// libFLAC for FLAC's binary CUESHEET block, which TagLib does not expose.
#include <FLAC/metadata.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/flacfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <cctype>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "../content_sniff.h"
#include "vornaudio/tags.h"

namespace vornaudio {
namespace {

    // The limit counts UTF-8 bytes, 1,048,576 of them. A longer text is dropped whole, because a
    // cut sheet would lose its last tracks without notice.
    constexpr std::size_t kMaxSheetBytes = 1024 * 1024;

    std::string fromTagLib(const TagLib::String& s)
    {
        // The argument true asks TagLib for UTF-8. An oversized text comes back empty, which
        // callers treat like a missing sheet, so a FLAC file still gets its binary block tried.
        std::string text = s.to8Bit(true);
        return text.size() > kMaxSheetBytes ? std::string() : text;
    }

    std::string fromApeTag(TagLib::APE::Tag* tag)
    {
        if (!tag)
            return {};
        const auto& items = tag->itemListMap();
        const auto it = items.find("CUESHEET"); // TagLib keeps APE keys upper-cased
        if (it == items.end() || it->second.values().isEmpty())
            return {};
        // An APE item may hold several values; they are joined as lines of one sheet.
        return fromTagLib(it->second.values().toString("\n"));
    }

    std::string cdTime(std::uint64_t samples, unsigned rate)
    {
        // A CD second has 75 frames. Multiplying before dividing keeps the fraction: 1,000,000
        // samples at 44,100 Hz give 1700 frames, which print as 00:22:50. The rate must not be
        // zero; fromFlacBlock rejects that before it gets here.
        const std::uint64_t frames = samples * 75 / rate;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%02llu:%02llu:%02llu",
            static_cast<unsigned long long>(frames / 75 / 60),
            static_cast<unsigned long long>(frames / 75 % 60),
            static_cast<unsigned long long>(frames % 75));
        return buf;
    }

    // Printable ASCII only: the block's fixed-size text fields may hold anything.
    std::string printable(const char* s, std::size_t max)
    {
        // Stops at the first NUL or at max, so a field without a terminator is not read past its
        // end. Spaces, quotes and line breaks are dropped, which keeps the value one word on its
        // sheet line.
        std::string out;
        for (std::size_t i = 0; i < max && s[i]; ++i)
            if (s[i] > 0x20 && s[i] < 0x7F && s[i] != '"')
                out += s[i];
        return out;
    }

    // FLAC's CUESHEET block as the sheet it stands for. Empty when there is none.
    std::string fromFlacBlock(const std::string& path)
    {
        FLAC__StreamMetadata info;
        // The sample rate comes from STREAMINFO, as the CUESHEET block counts in samples and the
        // sheet needs times.
        if (!FLAC__metadata_get_streaminfo(path.c_str(), &info)
            || info.data.stream_info.sample_rate == 0)
            return {};
        const unsigned rate = info.data.stream_info.sample_rate;
        FLAC__StreamMetadata* block = nullptr;
        if (!FLAC__metadata_get_cuesheet(path.c_str(), &block) || !block)
            return {};
        const FLAC__StreamMetadata_CueSheet& cue = block->data.cue_sheet;
        std::string text;
        const std::string catalog = printable(cue.media_catalog_number, sizeof cue.media_catalog_number);
        if (!catalog.empty())
            text += "CATALOG " + catalog + "\n";
        text += "FILE \"" + std::filesystem::path(path).filename().string() + "\" WAVE\n";
        for (unsigned t = 0; t < cue.num_tracks; ++t) {
            const FLAC__StreamMetadata_CueSheet_Track& track = cue.tracks[t];
            // The lead-out (170 on a CD, 255 otherwise) is no track.
            if (track.number == 170 || track.number == 255 || track.number == 0)
                continue;
            char line[64];
            std::snprintf(line, sizeof line, "  TRACK %02u %s\n", track.number,
                track.type == 0 ? "AUDIO" : "MODE1/2352");
            text += line;
            const std::string isrc = printable(track.isrc, sizeof track.isrc);
            if (!isrc.empty())
                text += "    ISRC " + isrc + "\n";
            if (track.pre_emphasis)
                text += "    FLAGS PRE\n";
            for (unsigned i = 0; i < track.num_indices; ++i) {
                std::snprintf(line, sizeof line, "    INDEX %02u ", track.indices[i].number);
                // An index offset is relative to its track, so both are added. At 44,100 Hz a
                // track at 1,323,000 with an index at 88,200 gives 1,411,200 samples, or 00:32:00.
                text += line + cdTime(track.offset + track.indices[i].offset, rate) + "\n";
            }
        }
        // libFLAC hands the block over to the caller. cue and track refer into it, so it is freed
        // after their last use.
        FLAC__metadata_object_delete(block);
        return text;
    }

} // namespace

std::string readEmbeddedCueSheet(const std::string& path)
{
    std::error_code ec;
    // With an error code the check returns false instead of throwing, which matters as it stands
    // outside the try block.
    if (path.empty() || !std::filesystem::is_regular_file(path, ec))
        return {};
    try {
        if (detail::sniffContent(path) == detail::FileContent::Flac) {
            TagLib::FLAC::File file(path.c_str(), false);
            // hasXiphComment is asked first because xiphComment() may return null.
            if (file.isValid() && file.hasXiphComment()) {
                const auto& fields = file.xiphComment()->fieldListMap();
                const auto it = fields.find("CUESHEET");
                if (it != fields.end() && !it->second.isEmpty()) {
                    // The first value is used. When it is empty or too long, control falls through
                    // to the binary block.
                    const std::string text = fromTagLib(it->second.front());
                    if (!text.empty())
                        return text;
                }
            }
            return fromFlacBlock(path);
        }
        const std::string ext = std::filesystem::path(path).extension().string();
        auto lower = ext;
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which bytes of a non-ASCII extension can be.
        for (auto& ch : lower)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (lower == ".wv") {
            TagLib::WavPack::File file(path.c_str(), false);
            return file.isValid() ? fromApeTag(file.APETag()) : std::string();
        }
        if (lower == ".ape") {
            TagLib::APE::File file(path.c_str(), false);
            return file.isValid() ? fromApeTag(file.APETag()) : std::string();
        }
    } catch (const std::exception&) {
        // A damaged tag that makes TagLib throw holds no sheet we could use.
    }
    return {};
}

} // namespace vornaudio
