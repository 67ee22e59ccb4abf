// Tag fields: TagLib on local files; module titles and plug-in tags from the channel's own
// decoder. TagLib is asked nothing for network streams.
//
// TagLib is the one library here that may throw (std::bad_alloc on a huge frame, anything from
// its containers); every call into it runs inside readTagLib, which turns an exception into
// empty fields.
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asftag.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>
#include <taglib/trueaudiofile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <charconv>
#include <cmath>
#include <exception>
#include <filesystem>
#include <memory>
#include <vector>

#include "../content_sniff.h"
#include "taglib_file.h"
#include "../decoder.h"
#include "../channel_table.h"
#include "vornaudio/tags.h"

namespace vornaudio {
namespace {

    // ---- Text clean-up ----------------------------------------------------------------------

    // Length of the valid UTF-8 sequence at s[i..n), 0 when none starts there.
    std::size_t validSequence(const unsigned char* s, std::size_t i, std::size_t n)
    {
        const unsigned char c = s[i];
        if (c < 0x80)
            return 1;
        std::size_t len;
        std::uint32_t min;
        std::uint32_t cp;
        if ((c & 0xE0) == 0xC0) {
            len = 2, min = 0x80, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, min = 0x800, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, min = 0x10000, cp = c & 0x07;
        } else {
            return 0;
        }
        if (i + len > n)
            return 0;
        for (std::size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return 0;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return 0;
        return len;
    }

    // Up to the first NUL, invalid bytes as U+FFFD, at most kMaxTagTextBytes.
    std::string cleanUtf8(const std::string& in)
    {
        const auto* s = reinterpret_cast<const unsigned char*>(in.data());
        std::size_t n = in.find('\0');
        if (n == std::string::npos)
            n = in.size();
        std::string out;
        out.reserve(std::min(n, kMaxTagTextBytes));
        for (std::size_t i = 0; i < n;) {
            const std::size_t len = validSequence(s, i, n);
            const std::size_t add = len ? len : 3;
            if (out.size() + add > kMaxTagTextBytes)
                break;
            if (len)
                out.append(in, i, len);
            else
                out.append("\xEF\xBF\xBD");
            i += len ? len : 1;
        }
        return out;
    }

    std::string text(const TagLib::String& s) { return cleanUtf8(s.to8Bit(true)); }

    // ---- ReplayGain -------------------------------------------------------------------------

    enum class Gain { TrackGain, TrackPeak, AlbumGain, AlbumPeak };
    struct GainKey {
        const char* name;
        Gain which;
    };
    constexpr GainKey kGainKeys[] = {
        { "REPLAYGAIN_TRACK_GAIN", Gain::TrackGain },
        { "REPLAYGAIN_TRACK_PEAK", Gain::TrackPeak },
        { "REPLAYGAIN_ALBUM_GAIN", Gain::AlbumGain },
        { "REPLAYGAIN_ALBUM_PEAK", Gain::AlbumPeak },
    };

    std::optional<double>& slot(TagFields& t, Gain which)
    {
        switch (which) {
        case Gain::TrackGain:
            return t.trackGain;
        case Gain::TrackPeak:
            return t.trackPeak;
        case Gain::AlbumGain:
            return t.albumGain;
        case Gain::AlbumPeak:
            break;
        }
        return t.albumPeak;
    }

    // Stores a value unless an earlier tag of the file gave one already.
    void offerGain(TagFields& t, Gain which, const TagLib::String& value)
    {
        std::optional<double>& s = slot(t, which);
        if (s)
            return;
        const std::optional<double> v = parseReplayGainNumber(text(value));
        if (!v)
            return;
        const bool isGain = which == Gain::TrackGain || which == Gain::AlbumGain;
        if (isGain ? std::fabs(*v) <= 64.0 : (*v > 0.0 && *v <= 64.0))
            s = v;
    }

    void gainFromProperties(TagFields& t, const TagLib::PropertyMap& props)
    {
        for (const GainKey& k : kGainKeys) {
            const auto it = props.find(k.name);
            if (it != props.end() && !it->second.isEmpty())
                offerGain(t, k.which, it->second.front());
        }
    }

    // name (any letter case) is one of the ReplayGain keys.
    const GainKey* gainKeyNamed(const TagLib::String& name)
    {
        const TagLib::String upper = name.upper();
        for (const GainKey& k : kGainKeys)
            if (upper == k.name)
                return &k;
        return nullptr;
    }

    void gainFromMp4(TagFields& t, const TagLib::MP4::Tag* tag)
    {
        static const TagLib::String prefix("----:com.apple.iTunes:");
        for (const auto& [key, item] : tag->itemMap()) {
            if (!key.startsWith(prefix))
                continue;
            if (const GainKey* k = gainKeyNamed(key.substr(prefix.size()))) {
                const TagLib::StringList values = item.toStringList();
                if (!values.isEmpty())
                    offerGain(t, k->which, values.front());
            }
        }
    }

    void gainFromAsf(TagFields& t, const TagLib::ASF::Tag* tag)
    {
        for (const auto& [key, attributes] : tag->attributeListMap()) {
            const GainKey* k = gainKeyNamed(key);
            if (k && !attributes.isEmpty())
                offerGain(t, k->which, attributes.front().toString());
        }
    }

    // Opus keeps its gains as RFC 7845 says: R128_TRACK_GAIN and R128_ALBUM_GAIN, whole numbers
    // of 1/256 dB towards -23 LUFS (on top of the header's output gain, which the decoder has
    // applied already). ReplayGain's reference is 5 dB louder (-18 LUFS). A REPLAYGAIN_*
    // comment fills only what the R128 fields leave open.
    void gainFromOpus(TagFields& t, const TagLib::Ogg::XiphComment* tag)
    {
        struct R128Key {
            const char* name;
            Gain which;
        };
        static constexpr R128Key kKeys[] = {
            { "R128_TRACK_GAIN", Gain::TrackGain },
            { "R128_ALBUM_GAIN", Gain::AlbumGain },
        };
        const TagLib::Ogg::FieldListMap& fields = tag->fieldListMap();
        for (const R128Key& k : kKeys) {
            const auto it = fields.find(k.name);
            if (it == fields.end() || it->second.isEmpty())
                continue;
            const std::string value = text(it->second.front());
            const char* begin = value.data();
            const char* end = begin + value.size();
            if (begin != end && *begin == '+')
                ++begin;
            int q = 0;
            const auto [ptr, ec] = std::from_chars(begin, end, q);
            if (ec == std::errc() && ptr == end && begin != end && q >= -32768 && q <= 32767)
                slot(t, k.which) = q / 256.0 + 5.0;
        }
        gainFromProperties(t, tag->properties());
    }

    // Every tag of the file that may hold ReplayGain, the preferred one first. A file's own
    // properties() shows only its first non-empty tag, and a tag holding nothing but gain
    // frames counts as empty there.
    void readReplayGain(TagFields& t, TagLib::File* file)
    {
        std::vector<const TagLib::Tag*> tags;
        if (auto* f = dynamic_cast<TagLib::MPEG::File*>(file)) {
            tags = { f->ID3v2Tag(), f->APETag() };
        } else if (auto* f = dynamic_cast<TagLib::FLAC::File*>(file)) {
            tags = { f->xiphComment(), f->ID3v2Tag() };
        } else if (auto* f = dynamic_cast<TagLib::WavPack::File*>(file)) {
            tags = { f->APETag() };
        } else if (auto* f = dynamic_cast<TagLib::MPC::File*>(file)) {
            tags = { f->APETag() };
        } else if (auto* f = dynamic_cast<TagLib::APE::File*>(file)) {
            tags = { f->APETag() };
        } else if (auto* f = dynamic_cast<TagLib::TrueAudio::File*>(file)) {
            tags = { f->ID3v2Tag() };
        } else if (auto* f = dynamic_cast<TagLib::MP4::File*>(file)) {
            if (f->tag())
                gainFromMp4(t, f->tag());
            return;
        } else if (auto* f = dynamic_cast<TagLib::ASF::File*>(file)) {
            if (f->tag())
                gainFromAsf(t, f->tag());
            return;
        } else if (auto* f = dynamic_cast<TagLib::Ogg::Opus::File*>(file)) {
            if (f->tag())
                gainFromOpus(t, f->tag());
            return;
        } else {
            gainFromProperties(t, file->properties());
            return;
        }
        // Tag::properties() is not virtual in TagLib 1.x: each kind is asked as itself.
        for (const TagLib::Tag* tag : tags) {
            if (auto* id3 = dynamic_cast<const TagLib::ID3v2::Tag*>(tag))
                gainFromProperties(t, id3->properties());
            else if (auto* ape = dynamic_cast<const TagLib::APE::Tag*>(tag))
                gainFromProperties(t, ape->properties());
            else if (auto* xiph = dynamic_cast<const TagLib::Ogg::XiphComment*>(tag))
                gainFromProperties(t, xiph->properties());
        }
    }

    // ---- Fields -----------------------------------------------------------------------------

    TagFields readTagLib(const std::string& path, detail::FileContent content)
    {
        TagFields t;
        try {
            const TagLib::FileRef ref = detail::openTagLibFile(path, content);
            TagLib::File* file = ref.file();
            if (!file || !file->isValid())
                return {};
            const TagLib::Tag* tag = file->tag();
            if (tag) {
                t.title = text(tag->title());
                t.artist = text(tag->artist());
                t.album = text(tag->album());
                t.genre = text(tag->genre());
                t.comment = text(tag->comment());
                if (tag->year())
                    t.year = std::to_string(tag->year());
                // The stored text ("3/12" stays "3/12"); the number when there is no text.
                const TagLib::PropertyMap props = file->properties();
                const auto it = props.find("TRACKNUMBER");
                if (it != props.end() && !it->second.isEmpty())
                    t.track = text(it->second.front());
                if (t.track.empty() && tag->track())
                    t.track = std::to_string(tag->track());
            }
            readReplayGain(t, file);
        } catch (const std::exception&) {
            // Out of memory on a huge frame or a container error inside TagLib: the file
            // shows no tags rather than taking the player down.
            return {};
        }
        return t;
    }

    // Module title and artist as libopenmpt reads them (TagLib would report the sample names
    // of some formats as the comment).
    TagFields fromDecoder(const std::function<std::string(const std::string&)>& tagOf)
    {
        TagFields t;
        t.track = cleanUtf8(tagOf("%TRCK"));
        t.title = cleanUtf8(tagOf("%TITL"));
        t.artist = cleanUtf8(tagOf("%ARTI"));
        t.album = cleanUtf8(tagOf("%ALBM"));
        t.genre = cleanUtf8(tagOf("%GNRE"));
        t.year = cleanUtf8(tagOf("%YEAR"));
        t.comment = cleanUtf8(tagOf("%CMNT"));
        return t;
    }

    bool isRegularFile(const std::string& path)
    {
        std::error_code ec;
        return !path.empty() && std::filesystem::is_regular_file(path, ec);
    }

} // namespace

namespace {
    // The member an identifier names; nullptr for any other text.
    std::string TagFields::*memberOf(const std::string& identifier)
    {
        struct Entry {
            const char* identifier;
            std::string TagFields::*member;
        };
        static constexpr Entry table[] = {
            { "%TRCK", &TagFields::track },
            { "%TITL", &TagFields::title },
            { "%ARTI", &TagFields::artist },
            { "%ALBM", &TagFields::album },
            { "%GNRE", &TagFields::genre },
            { "%YEAR", &TagFields::year },
            { "%CMNT", &TagFields::comment },
        };
        for (const Entry& e : table)
            if (identifier == e.identifier)
                return e.member;
        return nullptr;
    }
} // namespace

const std::string& TagFields::field(const std::string& identifier) const
{
    static const std::string none;
    const auto member = memberOf(identifier);
    return member ? this->*member : none;
}

std::optional<double> parseReplayGainNumber(const std::string& s)
{
    std::size_t i = 0;
    std::size_t end = s.size();
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (i < end && blank(s[i]))
        ++i;
    while (end > i && blank(s[end - 1]))
        --end;
    if (end - i >= 2 && (s[end - 2] == 'd' || s[end - 2] == 'D')
        && (s[end - 1] == 'b' || s[end - 1] == 'B')) {
        end -= 2;
        while (end > i && blank(s[end - 1]))
            --end;
    }
    if (i < end && s[i] == '+') {
        ++i;
        if (i < end && s[i] == '-')
            return std::nullopt;
    }
    if (i >= end)
        return std::nullopt;
    double value = 0;
    const auto [ptr, ec]
        = std::from_chars(s.data() + i, s.data() + end, value, std::chars_format::fixed);
    if (ec != std::errc() || ptr != s.data() + end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

TagFields readFileTags(const std::string& path)
{
    if (!isRegularFile(path))
        return {};
    const detail::FileContent content = detail::sniffContent(path);
    switch (content) {
    case detail::FileContent::ModuleMusic: {
        const std::unique_ptr<detail::Decoder> module = detail::openModuleFile(path);
        if (!module)
            return {};
        return fromDecoder([&](const std::string& f) { return module->tag(f); });
    }
    case detail::FileContent::GameMusic: {
        // Only a plug-in plays these, and only its decoder knows their tags.
        const Handle h = openFile(path, kDecodeOnly);
        if (!h)
            return {};
        TagFields t = readTags(h);
        freeChannel(h);
        return t;
    }
    default:
        return readTagLib(path, content);
    }
}

TagFields readTags(Handle channel)
{
    detail::TagSource source;
    if (!detail::channelTagSource(channel, source) || source.path.empty())
        return {};
    if (source.plugin || source.music)
        return fromDecoder([&](const std::string& f) { return detail::decoderTag(channel, f); });
    return readTagLib(source.path, detail::sniffContent(source.path));
}

std::string readTag(Handle channel, const std::string& field)
{
    // An unknown identifier costs no file read.
    if (!memberOf(field))
        return {};
    return readTags(channel).field(field);
}

double replayGainFactor(const TagFields& tags, ReplayGainMode mode, double preampDb)
{
    if (mode == ReplayGainMode::Off)
        return 1.0;
    const bool album = mode == ReplayGainMode::Album;
    const std::optional<double> gain = album ? (tags.albumGain ? tags.albumGain : tags.trackGain)
                                             : (tags.trackGain ? tags.trackGain : tags.albumGain);
    if (!gain)
        return 1.0;
    const double preamp = std::isfinite(preampDb) ? std::clamp(preampDb, -24.0, 24.0) : 0.0;
    double factor = std::pow(10.0, (*gain + preamp) / 20.0);
    const std::optional<double> peak = album ? (tags.albumPeak ? tags.albumPeak : tags.trackPeak)
                                             : (tags.trackPeak ? tags.trackPeak : tags.albumPeak);
    if (peak && *peak > 0.0 && factor * *peak > 1.0)
        factor = 1.0 / *peak;
    return std::clamp(factor, 0.0, 4.0);
}

} // namespace vornaudio
