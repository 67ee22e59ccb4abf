/*
 * Copies a media file and embeds pictures in the copy through TagLib, leaving the source as it
 * was. copyWithPictures makes the copy and passes its extension to write, which opens the matching
 * TagLib file class, adds the pictures and saves. Formats that share a tag type share a helper:
 * addApic for ID3v2 and addXiph for the Ogg family, while FLAC uses the same picture builder as
 * Ogg. The remaining formats build their own items in place.
 */
#include "picture_tagger.h"

#include <taglib/aifffile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/trueaudiofile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <filesystem>

namespace picturetagger {
namespace {

    // The size is passed explicitly, so zero bytes inside the image data do not cut it short.
    TagLib::ByteVector bytes(const std::string& s) { return TagLib::ByteVector(s.data(), static_cast<unsigned>(s.size())); }

    void addApic(TagLib::ID3v2::Tag* tag, const std::vector<Picture>& pictures)
    {
        for (const Picture& p : pictures) {
            auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
            frame->setMimeType(p.mimeType);
            frame->setType(static_cast<TagLib::ID3v2::AttachedPictureFrame::Type>(p.type));
            frame->setPicture(bytes(p.data));
            // The tag takes ownership of the frame, so it is not deleted here.
            tag->addFrame(frame);
        }
    }

    // Returns a heap object that the caller must hand to a TagLib tag or file, whose addPicture
    // takes ownership.
    TagLib::FLAC::Picture* flacPicture(const Picture& p)
    {
        auto* picture = new TagLib::FLAC::Picture;
        picture->setMimeType(p.mimeType);
        picture->setType(static_cast<TagLib::FLAC::Picture::Type>(p.type));
        picture->setData(bytes(p.data));
        return picture;
    }

    void addXiph(TagLib::Ogg::XiphComment* tag, const std::vector<Picture>& pictures)
    {
        for (const Picture& p : pictures)
            tag->addPicture(flacPicture(p));
    }

    // The extension must match exactly, dot and lower case included; ".MP3" falls through to
    // false. Passing false to the file constructors skips reading the audio properties, which
    // tagging does not need.
    bool write(const std::string& ext, const char* name, const std::vector<Picture>& pictures)
    {
        if (ext == ".mp3") {
            TagLib::MPEG::File f(name, false);
            // The true creates the ID3v2 tag when the file has none.
            addApic(f.ID3v2Tag(true), pictures);
            // Saves just the ID3v2 tag, as version 2.3, and leaves other tags in the file alone.
            return f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v3);
        }
        if (ext == ".tta") {
            TagLib::TrueAudio::File f(name, false);
            addApic(f.ID3v2Tag(true), pictures);
            return f.save();
        }
        if (ext == ".wav") {
            TagLib::RIFF::WAV::File f(name, false);
            addApic(f.ID3v2Tag(), pictures);
            return f.save();
        }
        if (ext == ".aiff") {
            TagLib::RIFF::AIFF::File f(name, false);
            addApic(f.tag(), pictures);
            return f.save();
        }
        if (ext == ".flac") {
            TagLib::FLAC::File f(name, false);
            // In native FLAC, pictures are metadata blocks of the file itself, so they are added
            // to the file and not to its comment tag.
            for (const Picture& p : pictures)
                f.addPicture(flacPicture(p));
            return f.save();
        }
        if (ext == ".ogg") {
            TagLib::Ogg::Vorbis::File f(name, false);
            addXiph(f.tag(), pictures);
            return f.save();
        }
        if (ext == ".opus") {
            TagLib::Ogg::Opus::File f(name, false);
            addXiph(f.tag(), pictures);
            return f.save();
        }
        if (ext == ".spx") {
            TagLib::Ogg::Speex::File f(name, false);
            addXiph(f.tag(), pictures);
            return f.save();
        }
        if (ext == ".m4a") {
            TagLib::MP4::File f(name, false);
            TagLib::MP4::CoverArtList list;
            for (const Picture& p : pictures) {
                // A cover here records an image format but no picture type: "image/png" becomes
                // PNG, and any other MIME type is marked JPEG.
                list.append(TagLib::MP4::CoverArt(p.mimeType == "image/png" ? TagLib::MP4::CoverArt::PNG
                                                                            : TagLib::MP4::CoverArt::JPEG,
                    bytes(p.data)));
            }
            // The whole list is set as one item, replacing covers that the source already had.
            f.tag()->setItem("covr", TagLib::MP4::Item(list));
            return f.save();
        }
        if (ext == ".wma") {
            TagLib::ASF::File f(name, false);
            for (const Picture& p : pictures) {
                TagLib::ASF::Picture picture;
                picture.setMimeType(p.mimeType);
                picture.setType(static_cast<TagLib::ASF::Picture::Type>(p.type));
                picture.setPicture(bytes(p.data));
                // Adds one attribute per picture under the same name, so several pictures stand
                // side by side.
                f.tag()->addAttribute("WM/Picture", TagLib::ASF::Attribute(picture));
            }
            return f.save();
        }
        if (ext == ".wv") {
            TagLib::WavPack::File f(name, false);
            for (const Picture& p : pictures) {
                // Types 4 and 5 both map to the back cover name, and setItem replaces by name, so
                // the later one stays.
                const std::string key = p.type == 3 ? "Cover Art (Front)" : "Cover Art (Back)";
                // The value is a file name, a zero byte, then the image data. The 9 counts the
                // letters of "cover.jpg" without its terminator.
                TagLib::ByteVector value("cover.jpg", 9);
                value.append('\0');
                value.append(bytes(p.data));
                TagLib::APE::Item item(key, value, true);
                f.APETag(true)->setItem(key, item);
            }
            return f.save();
        }
        return false;
    }

} // namespace

bool copyWithPictures(const std::string& source, const std::string& dest, const std::vector<Picture>& pictures)
{
    std::error_code ec;
    std::filesystem::copy_file(source, dest, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec)
        return false;
    // The format is taken from dest, not source, so both names need to belong to the same format.
    // When tagging then fails, the plain copy stays at dest.
    const std::string ext = std::filesystem::path(dest).extension().string();
    try {
        return write(ext, dest.c_str(), pictures);
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace picturetagger
