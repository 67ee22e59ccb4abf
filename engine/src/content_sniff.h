// Internal: what a local file holds, told from its first bytes, so that a file goes to the
// decoder that plays it best whatever its name says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vornaudio::detail {

enum class FileContent {
    Unknown, // left to FFmpeg, which knows far more formats
    Mpeg, // MPEG audio layer I, II or III, possibly after ID3v2 tags
    Flac, // native FLAC, possibly after ID3v2 tags
    OggVorbis, // an Ogg stream whose first packet is a Vorbis header
    ModuleMusic, // a tracker module libopenmpt recognises: module music, never a stream
    GameMusic, // a game-console music file (libgme formats): left to plug-ins
};

// Reads at most a few kilobytes (plus the size of leading ID3v2 tags). Unknown when the file
// cannot be read.
FileContent sniffContent(const std::string& path);

// An MPEG audio frame header that a decoder would take (free-format and reserved values are
// refused): its version bits (0 = 2.5, 2 = 2, 3 = 1), layer 1..3, rate index, size in bytes
// and samples per channel.
struct MpegHeader {
    int version = 0;
    int layer = 0;
    int rateIndex = 0;
    std::size_t frameBytes = 0;
    int samples = 0;
};
bool parseMpegHeader(const std::uint8_t* p, MpegHeader& h);

// What the first bytes of a network stream hold: Mpeg when three frames follow each other
// within them (a radio may start mid-frame, so the first header is searched for), OggVorbis
// when they begin with the first page of a Vorbis stream, Unknown otherwise (AAC, Opus, ...).
FileContent sniffStreamHead(const std::uint8_t* p, std::size_t size);

} // namespace vornaudio::detail
