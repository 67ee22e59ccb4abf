/*
 * Builds tagged audio files for the tests by two routes. Ordinary tags start from a copied
 * fixture, which is cleared of old tags where it has some and then filled and saved through
 * TagLib. Damaged tags are assembled as raw bytes and joined to untagged audio, because a library
 * would correct or refuse them. Text enters as UTF-8 in the first route and passes through
 * unchanged in the second. Failures to copy or save are reported as false, so callers should check
 * the result before reading the file.
 */
#include "tag_writer.h"

#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asftag.h>
#include <taglib/commentsframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine_test_util.h"

namespace tagfixture {
namespace {

    namespace fs = std::filesystem;

    // Naming the encoding matters: TagLib takes a std::string as Latin-1 by default, and each
    // UTF-8 byte would become a character of its own.
    TagLib::String u(const std::string& s) { return TagLib::String(s, TagLib::String::UTF8); }

    bool copyBase(const std::string& base, const std::string& dest)
    {
        // With an error code a missing fixture gives false instead of an exception, and a file
        // left by an earlier run is replaced.
        std::error_code ec;
        fs::copy_file(enginetest::fixture(base), dest, fs::copy_options::overwrite_existing, ec);
        return !ec;
    }

    // The basic fields through TagLib's common interface.
    void setBasic(TagLib::Tag* tag, const TagSet& t)
    {
        tag->setTitle(u(t.title));
        tag->setArtist(u(t.artist));
        tag->setAlbum(u(t.album));
        tag->setGenre(u(t.genre));
        tag->setComment(u(t.comment));
        // TagLib takes 0 as "no year" and "no track". Other text has to start with a number, since
        // std::stoul throws when it finds none.
        tag->setYear(t.year.empty() ? 0 : static_cast<unsigned>(std::stoul(t.year)));
        tag->setTrack(t.track.empty() ? 0 : static_cast<unsigned>(std::stoul(t.track)));
    }

    void addTextFrame(TagLib::ID3v2::Tag* tag, const char* id, const std::string& value,
        TagLib::String::Type encoding)
    {
        // An empty value leaves the frame out altogether, so the file has a missing field and not
        // an empty one.
        if (value.empty())
            return;
        auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, encoding);
        frame->setText(u(value));
        // The tag takes ownership of the frame, so it must not be deleted here.
        tag->addFrame(frame);
    }

    bool writeId3v2(const std::string& dest, const TagSet& t, TagLib::String::Type encoding,
        TagLib::ID3v2::Version version)
    {
        // The false skips reading the audio properties, which writing tags doesn't need.
        TagLib::MPEG::File file(dest.c_str(), false);
        if (!file.isValid())
            return false;
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
        addTextFrame(tag, "TIT2", t.title, encoding);
        addTextFrame(tag, "TPE1", t.artist, encoding);
        addTextFrame(tag, "TALB", t.album, encoding);
        addTextFrame(tag, "TRCK", t.track, encoding);
        addTextFrame(tag, "TCON", t.genre, encoding);
        // ID3v2.3 keeps the year in TYER; ID3v2.4 replaced that with the timestamp frame TDRC.
        addTextFrame(tag, version == TagLib::ID3v2::v3 ? "TYER" : "TDRC", t.year, encoding);
        if (!t.comment.empty()) {
            auto* comment = new TagLib::ID3v2::CommentsFrame(encoding);
            // A comment frame carries a three-letter language code.
            comment->setLanguage("eng");
            comment->setText(u(t.comment));
            tag->addFrame(comment);
        }
        for (const auto& [name, value] : t.extra)
            tag->addFrame(new TagLib::ID3v2::UserTextIdentificationFrame(
                u(name), TagLib::StringList(u(value)), encoding));
        // Stripping the other tag types leaves this style as the one source of tags, so a test
        // can't pass on fields read from elsewhere.
        return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, version);
    }

    template <typename Ape> void setApe(Ape* tag, const TagSet& t)
    {
        setBasic(tag, t);
        // setBasic() stored the track as a number. This replaces it with the text as given, so
        // "3/12" is kept whole rather than as 3.
        if (!t.track.empty())
            tag->addValue("TRACK", u(t.track));
        for (const auto& [name, value] : t.extra)
            tag->addValue(u(name), u(value));
    }

    void setXiph(TagLib::Ogg::XiphComment* tag, const TagSet& t)
    {
        setBasic(tag, t);
        if (!t.track.empty())
            tag->addField("TRACKNUMBER", u(t.track));
        for (const auto& [name, value] : t.extra)
            tag->addField(u(name), u(value));
    }

} // namespace

bool writeTaggedCopy(Style style, const std::string& dest, const TagSet& t)
{
    using TagLib::String;
    switch (style) {
    case Style::Id3v1: {
        if (!copyBase("notags.mp3", dest))
            return false;
        TagLib::MPEG::File file(dest.c_str(), false);
        // ID3v1 has fixed fields only, so the extra fields are not written.
        setBasic(file.ID3v1Tag(true), t);
        return file.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripOthers);
    }
    case Style::Id3v23Latin1:
        return copyBase("notags.mp3", dest) && writeId3v2(dest, t, String::Latin1, TagLib::ID3v2::v3);
    case Style::Id3v23Utf16:
        return copyBase("notags.mp3", dest) && writeId3v2(dest, t, String::UTF16, TagLib::ID3v2::v3);
    case Style::Id3v24Utf8:
        return copyBase("notags.mp3", dest) && writeId3v2(dest, t, String::UTF8, TagLib::ID3v2::v4);
    case Style::Id3v24Utf16Be:
        return copyBase("notags.mp3", dest)
            && writeId3v2(dest, t, String::UTF16BE, TagLib::ID3v2::v4);
    case Style::ApeOnMp3: {
        if (!copyBase("notags.mp3", dest))
            return false;
        TagLib::MPEG::File file(dest.c_str(), false);
        setApe(file.APETag(true), t);
        return file.save(TagLib::MPEG::File::APE, TagLib::File::StripOthers);
    }
    case Style::OggVorbis: {
        if (!copyBase("notags.ogg", dest))
            return false;
        TagLib::Ogg::Vorbis::File file(dest.c_str(), false);
        setXiph(file.tag(), t);
        return file.save();
    }
    case Style::FlacVorbis: {
        if (!copyBase("notags.flac", dest))
            return false;
        TagLib::FLAC::File file(dest.c_str(), false);
        setXiph(file.xiphComment(true), t);
        return file.save();
    }
    case Style::Mp4: {
        if (!copyBase("tone.m4a", dest))
            return false;
        {
            // This base already has tags. strip() changes the file on disk, so it runs in a block
            // of its own and the file is opened again afterwards with fresh contents.
            TagLib::MP4::File file(dest.c_str(), false);
            if (!file.isValid() || !file.strip())
                return false;
        }
        TagLib::MP4::File file(dest.c_str(), false);
        TagLib::MP4::Tag* tag = file.tag();
        setBasic(tag, t);
        // A freeform MP4 item is keyed by four dashes, a domain and the field's name, separated by
        // colons.
        for (const auto& [name, value] : t.extra)
            tag->setItem("----:com.apple.iTunes:" + u(name), TagLib::StringList(u(value)));
        return file.save();
    }
    case Style::Asf: {
        if (!copyBase("tone.wma", dest))
            return false;
        TagLib::ASF::File file(dest.c_str(), false);
        TagLib::ASF::Tag* tag = file.tag();
        if (!tag)
            return false;
        // The names are collected first because removing an item while walking the map would
        // invalidate the iterator.
        std::vector<String> names;
        for (const auto& item : tag->attributeListMap())
            names.push_back(item.first);
        for (const String& name : names)
            tag->removeItem(name);
        // Title, artist and comment are kept apart from the attribute list, so the loop above
        // leaves them and they are overwritten here.
        setBasic(tag, t);
        for (const auto& [name, value] : t.extra)
            tag->setAttribute(u(name), TagLib::ASF::Attribute(u(value)));
        return file.save();
    }
    case Style::WavPackApe: {
        if (!copyBase("tone.wv", dest))
            return false;
        {
            TagLib::WavPack::File file(dest.c_str(), false);
            // Unlike the MP4 case, strip() only changes the tags in memory here, and save() is
            // what removes them from the file.
            file.strip();
            if (!file.save())
                return false;
        }
        TagLib::WavPack::File file(dest.c_str(), false);
        setApe(file.APETag(true), t);
        return file.save();
    }
    }
    // Reached only by a value outside the enumeration, as each case returns.
    return false;
}

namespace {
    std::string readAll(const std::filesystem::path& p)
    {
        // A file that can't be opened gives an empty string, which both raw writers turn into
        // false.
        std::ifstream in(p, std::ios::binary);
        return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    }

    bool writeAll(const std::string& path, const std::string& bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(out);
    }

    // Writes four bytes, highest first. Syncsafe form uses 7 bits of each: 300 becomes 00 00 02
    // 2C, since 2 * 128 + 44 = 300, while the plain form is 00 00 01 2C.
    void put32(std::string& out, std::uint32_t n, bool syncsafe)
    {
        const int shift = syncsafe ? 7 : 8;
        const std::uint32_t mask = syncsafe ? 0x7F : 0xFF;
        for (int i = 3; i >= 0; --i)
            out.push_back(static_cast<char>((n >> (i * shift)) & mask));
    }

    void putLe32(std::string& out, std::uint32_t n)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>((n >> (i * 8)) & 0xFF));
    }
} // namespace

bool writeRawId3v2Mp3(const std::string& dest, int version, const std::vector<RawFrame>& frames)
{
    std::string body;
    for (const RawFrame& f : frames) {
        body += f.id;
        // Frame sizes are syncsafe in version 4 and plain in version 3. The forms differ from 128
        // bytes upwards, so the wrong one would misplace every frame after a long one.
        put32(body, static_cast<std::uint32_t>(f.body.size()), version == 4);
        body.append(2, '\0'); // no flags
        body += f.body;
    }
    std::string tag = "ID3";
    tag.push_back(static_cast<char>(version));
    tag.append(2, '\0'); // revision, flags
    // The tag size is syncsafe in both versions and leaves out the 10-byte header itself.
    put32(tag, static_cast<std::uint32_t>(body.size()), true);
    const std::string audio = readAll(enginetest::fixture("notags.mp3"));
    return !audio.empty() && writeAll(dest, tag + body + audio);
}

bool writeRawVorbisCommentFlac(const std::string& dest, const std::vector<std::string>& entries)
{
    std::string flac = readAll(enginetest::fixture("notags.flac"));
    // "fLaC", then STREAMINFO (a 4-byte block header and 34 bytes) as the first block.
    if (flac.size() < 42 || flac.compare(0, 4, "fLaC") != 0 || (flac[4] & 0x7F) != 0)
        return false;
    // The top bit of a block header marks the last metadata block. If STREAMINFO had it, the bit
    // moves to the new block; otherwise a reader would stop before the comments.
    const bool streamInfoWasLast = (flac[4] & 0x80) != 0;
    flac[4] = static_cast<char>(flac[4] & 0x7F);
    std::string block;
    const std::string vendor = "vorn test";
    // Vorbis comments store lengths low byte first, unlike the FLAC block header below. Each entry
    // is preceded by its length, so NULs inside it survive.
    putLe32(block, static_cast<std::uint32_t>(vendor.size()));
    block += vendor;
    putLe32(block, static_cast<std::uint32_t>(entries.size()));
    for (const std::string& e : entries) {
        putLe32(block, static_cast<std::uint32_t>(e.size()));
        block += e;
    }
    std::string header;
    // Type 4 is a Vorbis comment block, so this byte is 0x84 when the block is the last one and
    // 0x04 otherwise.
    header.push_back(static_cast<char>((streamInfoWasLast ? 0x80 : 0) | 4));
    // The block size has 24 bits, which leaves room for a 1 MB entry but nothing above 16777215
    // bytes in total.
    header.push_back(static_cast<char>((block.size() >> 16) & 0xFF));
    header.push_back(static_cast<char>((block.size() >> 8) & 0xFF));
    header.push_back(static_cast<char>(block.size() & 0xFF));
    // 4 + 4 + 34 = 42, directly behind STREAMINFO, which has to stay the first block.
    flac.insert(42, header + block);
    return writeAll(dest, flac);
}

} // namespace tagfixture
