// The picture a local file's tags hold (album art), as stored: ID3v2 APIC frames (MP3, TTA,
// WAV, AIFF), FLAC PICTURE blocks, METADATA_BLOCK_PICTURE in Vorbis comments (Ogg Vorbis, Opus,
// Ogg FLAC, Speex), MP4 covr atoms, the APE item "Cover Art (Front)" (WavPack, Musepack,
// Monkey's Audio, MP3) and ASF WM/Picture attributes. Plain C++, no Qt; any thread; nothing
// throws.
//
// The bytes are handed on untouched: whoever shows them decodes and checks them first.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace vornaudio {

// Pictures larger than this are never read into a result (a tag can claim anything).
constexpr std::size_t kMaxPictureBytes = 16 * 1024 * 1024;

struct EmbeddedPicture {
    std::string data;
    std::string mimeType; // as the tag states it ("image/jpeg"); may be empty or wrong
};

// The front cover when the file marks one, else the first picture; pictures that are empty or
// larger than kMaxPictureBytes do not count. nullopt for files without pictures, tracker
// modules, network locations, folders, missing and unreadable files.
std::optional<EmbeddedPicture> readEmbeddedPicture(const std::string& path);

} // namespace vornaudio
