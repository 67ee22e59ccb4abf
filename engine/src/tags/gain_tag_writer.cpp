// Writing ReplayGain values into a file's tags (vornaudio/replaygain_scan.h): TagLib edits the
// tags of a StagedFile, which then reaches the disk in place or as a renamed copy.
//
// TagLib may throw (std::bad_alloc on a huge frame, anything from its containers); every call
// into it runs inside writeGainTags' try block, which turns an exception into a failure.
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asftag.h>
#include <taglib/aifffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/trueaudiofile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <unistd.h>

#include "../content_sniff.h"
#include "staged_file.h"
#include "vornaudio/replaygain_scan.h"

namespace vornaudio {
namespace {

    // Where a file keeps its tags, told by its content.
    enum class TagFormat {
        // Makes writeGainTags stop with NoTagFormat before it stages the file.
        None,
        Mpeg, // ID3v2 (and an APE tag when there is one)
        TrueAudio, // ID3v2
        Wav, // ID3v2 chunk
        Aiff, // ID3v2 chunk
        Flac, // Vorbis comment block
        OggVorbis,
        OggOpus, // R128 gains
        OggSpeex,
        OggFlac,
        Ape, // APE tag
        WavPack,
        Musepack,
        Mp4, // freeform atoms
        Asf, // attributes
    };

    // Asks the shared sniffer first and checks the file's leading bytes itself where that answers
    // Unknown. The file name's extension plays no part, so a misnamed file is still edited in its
    // real format.
    TagFormat formatOf(const std::string& path)
    {
        switch (detail::sniffContent(path)) {
        case detail::FileContent::Mpeg:
            return TagFormat::Mpeg;
        case detail::FileContent::Flac:
            return TagFormat::Flac;
        case detail::FileContent::OggVorbis:
            return TagFormat::OggVorbis;
        case detail::FileContent::ModuleMusic:
        case detail::FileContent::GameMusic:
            return TagFormat::None;
        case detail::FileContent::Unknown:
            break;
        }
        // Reads up to 64 bytes and shrinks head to what arrived, so that a short or unreadable
        // file fails the length test in at() instead of matching on filler.
        std::ifstream in(path, std::ios::binary);
        std::string head(64, '\0');
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        head.resize(static_cast<std::size_t>(in.gcount()));
        // Formats that may follow an ID3v2 tag (TTA, Monkey's Audio, Musepack as taggers leave
        // them): look behind it.
        if (head.size() >= 10 && head.compare(0, 3, "ID3") == 0) {
            const auto* p = reinterpret_cast<const unsigned char*>(head.data());
            // An ID3v2 size has four bytes of seven bits and leaves out the 10-byte header and the
            // optional 10-byte footer, flagged by 0x10. Size bytes 0, 0, 2, 1 mean 2 * 128 + 1 =
            // 257, so the audio starts at 267, or at 277 with a footer.
            const std::uint64_t size = 10 + ((std::uint64_t(p[6] & 0x7f) << 21) | (std::uint64_t(p[7] & 0x7f) << 14)
                | (std::uint64_t(p[8] & 0x7f) << 7) | (p[9] & 0x7f)) + ((p[5] & 0x10) ? 10 : 0);
            // A file shorter than 64 bytes has set the stream's fail bit, and seekg would do
            // nothing until it is cleared.
            in.clear();
            in.seekg(static_cast<std::streamoff>(size));
            // head may have shrunk after the first read, so it is brought back to 64 bytes before
            // it serves as a buffer again.
            head.assign(64, '\0');
            in.read(head.data(), static_cast<std::streamsize>(head.size()));
            head.resize(static_cast<std::size_t>(in.gcount()));
        }
        // Compares n bytes at an offset and is false when head ends before them. It reads head by
        // reference, so the checks below see the bytes behind an ID3v2 tag where one was skipped.
        auto at = [&](std::size_t offset, const char* magic, std::size_t n) {
            return head.size() >= offset + n && std::memcmp(head.data() + offset, magic, n) == 0;
        };
        if (at(0, "OggS", 4) && head.size() > 27) {
            // An Ogg page header has 27 fixed bytes, the last of which counts the entries of the
            // segment table that follows. With one entry the first packet starts at byte 28, and
            // its codec magic lies well inside the 64 bytes read.
            const std::size_t packet = 27 + static_cast<unsigned char>(head[26]);
            if (at(packet, "OpusHead", 8))
                return TagFormat::OggOpus;
            if (at(packet, "Speex   ", 8))
                return TagFormat::OggSpeex;
            // The literal is split because F is a hex digit: written as one string, the escape
            // would take it in as well.
            if (at(packet, "\x7f" "FLAC", 5))
                return TagFormat::OggFlac;
            // An Ogg stream with another codec ends here. None of the magics below could match it,
            // as its first bytes are already known.
            return TagFormat::None;
        }
        if (at(0, "TTA1", 4))
            return TagFormat::TrueAudio;
        if (at(0, "RIFF", 4) && at(8, "WAVE", 4))
            return TagFormat::Wav;
        if (at(0, "FORM", 4) && (at(8, "AIFF", 4) || at(8, "AIFC", 4)))
            return TagFormat::Aiff;
        if (at(0, "MAC ", 4))
            return TagFormat::Ape;
        if (at(0, "wvpk", 4))
            return TagFormat::WavPack;
        if (at(0, "MPCK", 4) || at(0, "MP+", 3))
            return TagFormat::Musepack;
        // The first four bytes of an MP4 file hold the size of its first box, so the box type is
        // looked for at offset 4.
        if (at(4, "ftyp", 4))
            return TagFormat::Mp4;
        if (at(0, "\x30\x26\xb2\x75\x8e\x66\xcf\x11", 8))
            return TagFormat::Asf;
        return TagFormat::None;
    }

    // The name/value pairs to set, and the names to clear, in the ReplayGain vocabulary.
    struct Fields {
        // Names are in upper case. setId3v2 and setAsf rely on that, as they compare them with the
        // upper-cased name found in the file.
        std::vector<std::pair<std::string, std::string>> set;
        // Filled by opusFields and acted on by setXiph; the other setters do not look at it.
        std::vector<std::string> clear;
    };

    // A missing track or album value adds no field, so the setters leave what the file already
    // holds for it. Writing track gains alone thus keeps earlier album gains.
    Fields replayGainFields(const GainTagValues& v)
    {
        Fields f;
        if (v.track) {
            f.set.emplace_back("REPLAYGAIN_TRACK_GAIN", formatGainDb(replayGainDb(v.track->lufs)));
            f.set.emplace_back("REPLAYGAIN_TRACK_PEAK", formatPeak(v.track->peak));
        }
        if (v.album) {
            f.set.emplace_back("REPLAYGAIN_ALBUM_GAIN", formatGainDb(replayGainDb(v.album->lufs)));
            f.set.emplace_back("REPLAYGAIN_ALBUM_PEAK", formatPeak(v.album->peak));
        }
        return f;
    }

    // Opus: the R128 gains; the ReplayGain comments of the same kind go, so that no reader sees
    // two values that disagree.
    Fields opusFields(const GainTagValues& v)
    {
        // No peak is written here. As with ReplayGain, the track and album halves are independent:
        // with a track value alone, the old album comments stay, both R128 and ReplayGain.
        Fields f;
        if (v.track) {
            f.set.emplace_back("R128_TRACK_GAIN", std::to_string(opusR128Gain(v.track->lufs)));
            f.clear = { "REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK" };
        }
        if (v.album) {
            f.set.emplace_back("R128_ALBUM_GAIN", std::to_string(opusR128Gain(v.album->lufs)));
            // Appends rather than assigns, so that the track names put in above stay on the list.
            f.clear.insert(f.clear.end(), { "REPLAYGAIN_ALBUM_GAIN", "REPLAYGAIN_ALBUM_PEAK" });
        }
        return f;
    }

    TagLib::String latin1(const std::string& s) { return TagLib::String(s, TagLib::String::Latin1); }

    void setId3v2(TagLib::ID3v2::Tag* tag, const Fields& fields)
    {
        for (const auto& [name, value] : fields.set) {
            // Held as Latin-1, the frame encoding used below, which both ID3v2.3 and 2.4 can
            // store; UTF-8 text exists in 2.4 alone.
            const TagLib::String key = latin1(name);
            // Any earlier frame of that name, in whatever letter case a tagger wrote it.
            const TagLib::ID3v2::FrameList frames = tag->frameList("TXXX");
            // frames is a copy of the tag's list, so removing a frame from the tag does not
            // disturb the loop.
            for (TagLib::ID3v2::Frame* frame : frames) {
                // The cast gives null for a TXXX frame that TagLib holds as some other class; such
                // a frame is left alone.
                auto* txxx = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame);
                if (txxx && txxx->description().upper() == key)
                    tag->removeFrame(frame, true);
            }
            // The tag takes ownership of the frame in addFrame and deletes it later, so there is
            // no delete here.
            auto* txxx = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::Latin1);
            txxx->setDescription(key);
            txxx->setText(latin1(value));
            tag->addFrame(txxx);
        }
    }

    void setXiph(TagLib::Ogg::XiphComment* tag, const Fields& fields)
    {
        // Names are cleared before new ones are set, so a name on both lists would end up with its
        // new value.
        for (const std::string& name : fields.clear)
            tag->removeFields(latin1(name));
        // The last argument, true, replaces all earlier values of the field; without it a second
        // run would add a second gain beside the first.
        for (const auto& [name, value] : fields.set)
            tag->addField(latin1(name), latin1(value), true);
    }

    // Replaces the values of each item to set and leaves other items alone. It serves the APE tag
    // of an MPEG file as well as the formats that have APE tags as their own.
    void setApe(TagLib::APE::Tag* tag, const Fields& fields)
    {
        for (const auto& [name, value] : fields.set)
            tag->addValue(latin1(name), latin1(value), true);
    }

    void setMp4(TagLib::MP4::Tag* tag, const Fields& fields)
    {
        // TagLib names a freeform atom by four dashes, a domain and a name, joined by colons. The
        // result is, for example, this prefix followed by REPLAYGAIN_TRACK_GAIN.
        static const std::string prefix = "----:com.apple.iTunes:";
        for (const auto& [name, value] : fields.set) {
            const TagLib::String key = latin1(prefix + name);
            // The matching keys are collected first and removed afterwards, because removing an
            // item while the loop walks the same map would invalidate its iterator.
            std::vector<TagLib::String> old;
            // Both sides are upper-cased, unlike in setAsf, because the prefix itself contains
            // lower-case letters.
            for (const auto& [k, item] : tag->itemMap())
                if (k.upper() == key.upper())
                    old.push_back(k);
            for (const TagLib::String& k : old)
                tag->removeItem(k);
            tag->setItem(key, TagLib::MP4::Item(TagLib::StringList(latin1(value))));
        }
    }

    void setAsf(TagLib::ASF::Tag* tag, const Fields& fields)
    {
        for (const auto& [name, value] : fields.set) {
            const TagLib::String key = latin1(name);
            // Collected before removal for the same reason as in setMp4. Removing each spelling
            // keeps a lower-case attribute from surviving beside the new one.
            std::vector<TagLib::String> old;
            for (const auto& [k, list] : tag->attributeListMap())
                if (k.upper() == key)
                    old.push_back(k);
            for (const TagLib::String& k : old)
                tag->removeItem(k);
            tag->setAttribute(key, TagLib::ASF::Attribute(latin1(value)));
        }
    }

    // The version an existing ID3v2 tag is saved in: its own (2.3 stays 2.3); 2.2, which
    // TagLib cannot write, and a new tag become 2.4.
    TagLib::ID3v2::Version id3v2VersionOf(bool has, TagLib::ID3v2::Tag* tag)
    {
        // The has flag is needed as well as the tag, since TagLib can hand out an empty tag object
        // for a file that has none. A 2.3 tag gives v3; 2.2, 2.4 and no tag give v4.
        return has && tag && tag->header()->majorVersion() == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4;
    }

    // Edits the tags of the staged file; false when TagLib cannot read or save them.
    bool editTags(TagFormat format, detail::StagedFile& staged, const GainTagValues& values)
    {
        // Computed for all formats, though Opus uses opusFields instead. Each case opens a TagLib
        // file on the staged stream, which TagLib does not own, and skips the audio properties.
        // Saving changes the pieces in memory, not the disk.
        const Fields rg = replayGainFields(values);
        switch (format) {
        case TagFormat::Mpeg: {
            TagLib::MPEG::File f(&staged, TagLib::ID3v2::FrameFactory::instance(), false);
            if (!f.isValid())
                return false;
            const TagLib::ID3v2::Version version = id3v2VersionOf(f.hasID3v2Tag(), f.ID3v2Tag());
            setId3v2(f.ID3v2Tag(true), rg);
            // A mask of the tags to save. With StripNone, tags outside it stay in the file, and
            // DoNotDuplicate keeps TagLib from copying values between ID3v1 and ID3v2.
            int tags = TagLib::MPEG::File::ID3v2;
            // An APE tag (as mp3gain leaves one) is kept up to date too.
            if (f.hasAPETag()) {
                setApe(f.APETag(), rg);
                tags |= TagLib::MPEG::File::APE;
            }
            return f.save(tags, TagLib::File::StripNone, version, TagLib::File::DoNotDuplicate);
        }
        case TagFormat::TrueAudio: {
            // TrueAudio's own save writes ID3v2.4 only: the tag is put in place here, in its
            // own version, at the start of the file where TTA keeps it.
            TagLib::TrueAudio::File f(&staged, TagLib::ID3v2::FrameFactory::instance(), false);
            if (!f.isValid())
                return false;
            // Asked before ID3v2Tag(true), which creates a tag where there was none.
            const bool had = f.hasID3v2Tag();
            TagLib::ID3v2::Tag* tag = f.ID3v2Tag(true);
            const TagLib::ID3v2::Version version = id3v2VersionOf(had, tag);
            // The size on disk with header, padding and footer, taken while the header still
            // describes the tag that was read. It is 0 for a new tag.
            const unsigned long oldSize = had ? tag->header()->completeTagSize() : 0;
            setId3v2(tag, rg);
            // Replaces the old tag's bytes at the start of the stream. With oldSize 0 this is a
            // pure insertion that moves the audio back. f.save() is not called, so this is the one
            // write.
            staged.insert(tag->render(version), 0, oldSize);
            return true;
        }
        case TagFormat::Wav: {
            TagLib::RIFF::WAV::File f(&staged, false);
            if (!f.isValid())
                return false;
            const TagLib::ID3v2::Version version = id3v2VersionOf(f.hasID3v2Tag(), f.ID3v2Tag());
            setId3v2(f.ID3v2Tag(), rg);
            // Writes the ID3v2 chunk and, with StripNone, leaves an INFO chunk as it is.
            return f.save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripNone, version);
        }
        case TagFormat::Aiff: {
            TagLib::RIFF::AIFF::File f(&staged, false);
            if (!f.isValid())
                return false;
            // For AIFF, tag() is the ID3v2 tag itself, so no separate accessor is needed.
            const TagLib::ID3v2::Version version = id3v2VersionOf(f.hasID3v2Tag(), f.tag());
            setId3v2(f.tag(), rg);
            return f.save(version);
        }
        case TagFormat::Flac: {
            TagLib::FLAC::File f(&staged, TagLib::ID3v2::FrameFactory::instance(), false);
            if (!f.isValid())
                return false;
            // The argument true creates a comment block when the file has none.
            setXiph(f.xiphComment(true), rg);
            return f.save();
        }
        case TagFormat::OggVorbis: {
            TagLib::Ogg::Vorbis::File f(&staged, false);
            if (!f.isValid() || !f.tag())
                return false;
            setXiph(f.tag(), rg);
            return f.save();
        }
        case TagFormat::OggOpus: {
            TagLib::Ogg::Opus::File f(&staged, false);
            if (!f.isValid() || !f.tag())
                return false;
            // The one case that does not take rg: Opus players read the R128 fields.
            setXiph(f.tag(), opusFields(values));
            return f.save();
        }
        case TagFormat::OggSpeex: {
            TagLib::Ogg::Speex::File f(&staged, false);
            if (!f.isValid() || !f.tag())
                return false;
            setXiph(f.tag(), rg);
            return f.save();
        }
        case TagFormat::OggFlac: {
            TagLib::Ogg::FLAC::File f(&staged, false);
            if (!f.isValid() || !f.tag())
                return false;
            setXiph(f.tag(), rg);
            return f.save();
        }
        case TagFormat::Ape: {
            TagLib::APE::File f(&staged, false);
            if (!f.isValid())
                return false;
            setApe(f.APETag(true), rg);
            return f.save();
        }
        case TagFormat::WavPack: {
            TagLib::WavPack::File f(&staged, false);
            if (!f.isValid())
                return false;
            setApe(f.APETag(true), rg);
            return f.save();
        }
        case TagFormat::Musepack: {
            TagLib::MPC::File f(&staged, false);
            if (!f.isValid())
                return false;
            setApe(f.APETag(true), rg);
            return f.save();
        }
        case TagFormat::Mp4: {
            TagLib::MP4::File f(&staged, false);
            if (!f.isValid() || !f.tag())
                return false;
            setMp4(f.tag(), rg);
            return f.save();
        }
        case TagFormat::Asf: {
            TagLib::ASF::File f(&staged, false);
            if (!f.isValid() || !f.tag())
                return false;
            setAsf(f.tag(), rg);
            return f.save();
        }
        case TagFormat::None:
            break;
        }
        return false;
    }

    // Tells a refusal from other failures, including a file system mounted read-only. Code 0,
    // which StagedFile uses for failures without a system error, gives false.
    bool permissionError(int e) { return e == EACCES || e == EPERM || e == EROFS; }

} // namespace

// Checks the file, stages it, edits the tags in memory and commits. Nothing is written to the file
// before commit, so each earlier return leaves it as it was. The checks go from cheap to costly,
// and the first that fails decides the issue.
TagWriteResult writeGainTags(const std::string& path, const GainTagValues& values,
    const TagWriteOptions& options)
{
    TagWriteResult result;
    const std::optional<FileStamp> now = fileStamp(path);
    if (!now) {
        result.issue = ScanIssue::Missing;
        return result;
    }
    // Without unchangedSince the caller accepts the file in whatever state it is in, and both
    // stamp comparisons are skipped.
    if (options.unchangedSince && *options.unchangedSince != *now) {
        result.issue = ScanIssue::ChangedSinceMeasured;
        return result;
    }
    // A write-protected file stays as it is, also for a user (root) whom the system would let
    // write it anyway, and although a renamed copy could replace it.
    struct stat st { };
    // A mode of 0444 has no bit in common with 0222 and is refused for root too. With 0644 the
    // first test passes, and access() decides for the current user.
    if (::stat(path.c_str(), &st) != 0 || !(st.st_mode & 0222) || ::access(path.c_str(), W_OK) != 0) {
        result.issue = ScanIssue::ReadOnly;
        return result;
    }
    const TagFormat format = formatOf(path);
    if (format == TagFormat::None) {
        result.issue = ScanIssue::NoTagFormat;
        return result;
    }
    detail::StagedFile staged(path);
    if (!staged.isOpen()) {
        result.issue = permissionError(staged.errorCode()) ? ScanIssue::ReadOnly : ScanIssue::Missing;
        result.detail = staged.errorText();
        return result;
    }
    if (options.unchangedSince) {
        // The first stamp was taken by path, and the file could have been replaced before it was
        // opened. This one comes from the open descriptor, so it describes the very file whose
        // bytes are edited.
        const struct stat& o = staged.openedStatus();
        const FileStamp opened { static_cast<std::uint64_t>(o.st_dev), static_cast<std::uint64_t>(o.st_ino),
            static_cast<std::int64_t>(o.st_size), static_cast<std::int64_t>(o.st_mtim.tv_sec), o.st_mtim.tv_nsec };
        if (opened != *options.unchangedSince) {
            result.issue = ScanIssue::ChangedSinceMeasured;
            return result;
        }
    }
    try {
        // Both ways of failing, a false result and an exception, return before commit. The edits
        // are then dropped together with staged.
        if (!editTags(format, staged, values)) {
            result.issue = ScanIssue::WriteFailed;
            result.detail = "the file's tags could not be read or saved";
            return result;
        }
    } catch (const std::exception& e) {
        result.issue = ScanIssue::WriteFailed;
        result.detail = e.what();
        return result;
    }
    // With neverInPlace set, a changed file is written as a renamed copy even if the edit would
    // fit into the old bytes.
    switch (staged.commit(!options.neverInPlace)) {
    case detail::StagedFile::Commit::Unchanged:
        break;
    case detail::StagedFile::Commit::InPlace:
        result.inPlace = true;
        break;
    case detail::StagedFile::Commit::Replaced:
        break;
    case detail::StagedFile::Commit::Failed:
        // The order matters: gone and changedMeanwhile name the exact cause, so they are asked
        // before the error code, which is 0 when another program changed the file.
        result.issue = staged.gone()       ? ScanIssue::Missing
            : staged.changedMeanwhile()    ? ScanIssue::ChangedSinceMeasured
            : permissionError(staged.errorCode()) ? ScanIssue::ReadOnly
                                                 : ScanIssue::WriteFailed;
        result.detail = staged.errorText();
        break;
    }
    return result;
}

} // namespace vornaudio
