// Album art out of a file's tags, through TagLib. Every call into TagLib runs inside one try
// block: a huge or damaged frame gives no picture rather than an exception.
#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/asftag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/oggfile.h>
#include <taglib/trueaudiofile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <exception>
#include <filesystem>
#include <vector>

#include "../content_sniff.h"
#include "taglib_file.h"
#include "vornaudio/cover_picture.h"

namespace vornaudio {
namespace {

    // One picture of a tag, its type as ID3v2, FLAC and ASF number them (3 = front cover);
    // -1 where the format has no types.
    struct Candidate {
        // TagLib shares a byte vector's storage between copies, so gathering candidates need not
        // duplicate large images.
        TagLib::ByteVector data;
        TagLib::String mimeType;
        int type = -1;
    };
    constexpr int kFrontCover = 3;

    // TagLib hands out a null tag when the file has none of that kind, so the callers pass the
    // result on unchecked and the test sits here.
    void fromId3v2(std::vector<Candidate>& out, TagLib::ID3v2::Tag* tag)
    {
        if (!tag)
            return;
        for (TagLib::ID3v2::Frame* frame : tag->frameList("APIC")) {
            // The list holds base class pointers, and a frame with this ID that TagLib could not
            // parse as a picture has another class; the cast skips it.
            if (auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame))
                out.push_back({ apic->picture(), apic->mimeType(), static_cast<int>(apic->type()) });
        }
    }

    // Serves both FLAC's own picture blocks and the pictures held in a Vorbis comment, as TagLib
    // gives both as the same list type. File order is kept, which decides between equal candidates
    // later.
    void fromFlacPictures(std::vector<Candidate>& out, const TagLib::List<TagLib::FLAC::Picture*>& pictures)
    {
        for (const TagLib::FLAC::Picture* p : pictures)
            out.push_back({ p->data(), p->mimeType(), static_cast<int>(p->type()) });
    }

    void fromXiph(std::vector<Candidate>& out, TagLib::Ogg::XiphComment* tag)
    {
        if (tag)
            fromFlacPictures(out, tag->pictureList());
    }

    // APE keeps the front cover as a binary item: a file name, a NUL, then the picture.
    void fromApe(std::vector<Candidate>& out, TagLib::APE::Tag* tag)
    {
        if (!tag)
            return;
        const TagLib::APE::ItemListMap& items = tag->itemListMap();
        // TagLib stores APE item keys in upper case, so the lookup must be upper case too, however
        // the file spells the key.
        const auto it = items.find("COVER ART (FRONT)");
        if (it == items.end() || it->second.type() != TagLib::APE::Item::Binary)
            return;
        const TagLib::ByteVector value = it->second.binaryData();
        // For "cover.jpg", a NUL and the image, nul is 9 and the picture starts at byte 10. If
        // nothing follows the NUL the candidate is empty, and readEmbeddedPicture() passes over
        // it.
        const int nul = value.find('\0');
        if (nul < 0)
            return;
        // The item carries no MIME type, so that stays empty. Its key already says front cover, so
        // it gets that type and can win over untyped or other pictures.
        out.push_back({ value.mid(static_cast<unsigned>(nul) + 1), TagLib::String(), kFrontCover });
    }

    void fromMp4(std::vector<Candidate>& out, TagLib::MP4::Tag* tag)
    {
        if (!tag)
            return;
        const TagLib::MP4::ItemMap& items = tag->itemMap();
        const auto it = items.find("covr");
        if (it == items.end())
            return;
        for (const TagLib::MP4::CoverArt& art : it->second.toCoverArtList()) {
            // A format other than PNG or JPEG keeps its picture but leaves the MIME type empty.
            const char* mime = art.format() == TagLib::MP4::CoverArt::PNG ? "image/png"
                : art.format() == TagLib::MP4::CoverArt::JPEG             ? "image/jpeg"
                                                                          : "";
            // With type -1 none of these can match the front cover test, so the first usable one
            // in the list is taken.
            out.push_back({ art.data(), mime, -1 });
        }
    }

    void fromAsf(std::vector<Candidate>& out, TagLib::ASF::Tag* tag)
    {
        if (!tag)
            return;
        const TagLib::ASF::AttributeListMap& attributes = tag->attributeListMap();
        const auto it = attributes.find("WM/Picture");
        if (it == attributes.end())
            return;
        for (const TagLib::ASF::Attribute& attribute : it->second) {
            const TagLib::ASF::Picture p = attribute.toPicture();
            // An attribute under this name need not hold a well-formed picture; toPicture() then
            // returns an invalid one, which is dropped.
            if (p.isValid())
                out.push_back({ p.picture(), p.mimeType(), static_cast<int>(p.type()) });
        }
    }

    // Every picture of the file, its preferred tag first.
    std::vector<Candidate> candidates(TagLib::File* file)
    {
        std::vector<Candidate> out;
        // The concrete class of the file decides which tags are read. Order within a branch
        // matters, because the first usable front cover wins, or the first usable picture if there
        // is none. An MP3 whose ID3v2 tag has only a back cover therefore still yields the APE
        // front cover.
        if (auto* f = dynamic_cast<TagLib::MPEG::File*>(file)) {
            fromId3v2(out, f->ID3v2Tag());
            fromApe(out, f->APETag());
        } else if (auto* f = dynamic_cast<TagLib::FLAC::File*>(file)) {
            fromFlacPictures(out, f->pictureList());
            fromXiph(out, f->xiphComment());
            fromId3v2(out, f->ID3v2Tag());
        } else if (auto* f = dynamic_cast<TagLib::MP4::File*>(file)) {
            fromMp4(out, f->tag());
        } else if (auto* f = dynamic_cast<TagLib::ASF::File*>(file)) {
            fromAsf(out, f->tag());
        } else if (auto* f = dynamic_cast<TagLib::WavPack::File*>(file)) {
            fromApe(out, f->APETag());
        } else if (auto* f = dynamic_cast<TagLib::MPC::File*>(file)) {
            fromApe(out, f->APETag());
        } else if (auto* f = dynamic_cast<TagLib::APE::File*>(file)) {
            fromApe(out, f->APETag());
        } else if (auto* f = dynamic_cast<TagLib::TrueAudio::File*>(file)) {
            fromId3v2(out, f->ID3v2Tag());
        } else if (auto* f = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
            fromId3v2(out, f->ID3v2Tag());
        } else if (auto* f = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
            fromId3v2(out, f->tag());
        } else if (auto* f = dynamic_cast<TagLib::Ogg::File*>(file)) {
            // Vorbis, Opus, Speex and Ogg FLAC: the tag is a Vorbis comment.
            fromXiph(out, dynamic_cast<TagLib::Ogg::XiphComment*>(f->tag()));
        }
        return out;
    }

} // namespace

// Gathers the pictures, picks one and copies it out. No file, no readable tag and no usable
// picture all end in the same nullopt.
std::optional<EmbeddedPicture> readEmbeddedPicture(const std::string& path)
{
    std::error_code ec;
    // The error_code form returns false when the lookup fails instead of throwing, which matters
    // because this check stands outside the try block.
    if (path.empty() || !std::filesystem::is_regular_file(path, ec))
        return std::nullopt;
    try {
        // ref owns the file object, so it must outlive file and the tag pointers taken from it.
        const TagLib::FileRef ref = detail::openTagLibFile(path, detail::sniffContent(path));
        TagLib::File* file = ref.file();
        if (!file || !file->isValid())
            return std::nullopt;
        // chosen points into this vector, so it has to stay unchanged until the picture is copied.
        const std::vector<Candidate> all = candidates(file);
        const Candidate* chosen = nullptr;
        for (const Candidate& c : all) {
            // Size is tested before type, so an empty or oversized front cover does not end the
            // search and a smaller picture can still be used. Exactly kMaxPictureBytes is
            // accepted.
            if (c.data.isEmpty() || c.data.size() > kMaxPictureBytes)
                continue;
            if (c.type == kFrontCover) {
                chosen = &c;
                break;
            }
            // Keeps the first usable picture as a fallback: types 4, 0, 3 select the 3, while 4, 0
            // select the 4.
            if (!chosen)
                chosen = &c;
        }
        if (!chosen)
            return std::nullopt;
        EmbeddedPicture picture;
        // The length is passed explicitly because image data contains NUL bytes.
        picture.data.assign(chosen->data.data(), chosen->data.size());
        // true asks TagLib for UTF-8 rather than Latin-1.
        picture.mimeType = chosen->mimeType.to8Bit(true);
        return picture;
    } catch (const std::exception&) {
        // Out of memory on a huge frame, or a container error inside TagLib: no picture.
        return std::nullopt;
    }
}

} // namespace vornaudio
