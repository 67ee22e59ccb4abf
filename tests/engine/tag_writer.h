// Test fixtures: tagged copies of the generated untagged media, written by TagLib the way
// taggers write them (ID3v1, ID3v2.3 in Latin-1 or UTF-16, ID3v2.4, APE, Vorbis comments in Ogg
// and FLAC, MP4 atoms, ASF attributes, WavPack's APE), and damaged tags built byte by byte.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tagfixture {

struct TagSet {
    std::string title, artist, album, track, year, genre, comment;
    // Free-form fields: TXXX frames, Vorbis comments, APE items, MP4 iTunes freeform atoms,
    // ASF attributes ("REPLAYGAIN_TRACK_GAIN" ...), under the name given.
    std::vector<std::pair<std::string, std::string>> extra;
};

enum class Style {
    Id3v1, // MP3, ID3v1 alone (Latin-1, 30-character fields)
    Id3v23Latin1, // MP3, ID3v2.3 with Latin-1 frames
    Id3v23Utf16, // MP3, ID3v2.3 with UTF-16 frames (byte-order mark)
    Id3v24Utf8, // MP3, ID3v2.4 with UTF-8 frames
    Id3v24Utf16Be, // MP3, ID3v2.4 with UTF-16BE frames (no byte-order mark)
    ApeOnMp3, // MP3, an APE tag at the end (as mp3gain writes it)
    OggVorbis, // Ogg Vorbis comments
    FlacVorbis, // FLAC's Vorbis comment block
    Mp4, // M4A atoms, ReplayGain as ----:com.apple.iTunes: atoms
    Asf, // WMA attributes
    WavPackApe, // WavPack with an APE tag
};

// Copies the fixture base of the style (an untagged or re-tagged file of the generated media)
// to dest and writes the tags. Returns false when TagLib could not write them.
bool writeTaggedCopy(Style style, const std::string& dest, const TagSet& tags);

// One raw ID3v2 frame: id, then the frame body exactly as given (encoding byte included).
struct RawFrame {
    std::string id;
    std::string body;
};
// An MP3 (the untagged tone) behind an ID3v2 tag of the given major version (3 or 4) built from
// the frames byte by byte, so a test can hold frames no tagger writes.
bool writeRawId3v2Mp3(const std::string& dest, int version, const std::vector<RawFrame>& frames);

// The untagged FLAC with a Vorbis comment block built byte by byte: "NAME=value" entries as
// given (invalid UTF-8 and NULs included).
bool writeRawVorbisCommentFlac(const std::string& dest, const std::vector<std::string>& entries);

} // namespace tagfixture
