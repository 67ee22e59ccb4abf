// Tag fields of local files and open channels, read through TagLib (tracker modules and plug-in
// formats through their own decoders). Plain C++, no Qt. Every function is safe from any thread.
//
// Texts come out as UTF-8 whatever the tag stored (ID3v1 Latin-1, ID3v2 Latin-1, UTF-16 with
// or without byte-order mark, UTF-8; APE, Vorbis comments, MP4 and ASF texts). A text ends at
// its first NUL byte, invalid sequences become U+FFFD and a text is cut (at a character
// boundary) after kMaxTagTextBytes, so a damaged or hostile tag can neither break a caller's
// string handling nor fill a window with a megabyte. Nothing here throws: an unreadable file,
// a missing field or a network stream gives empty texts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "vornaudio/engine.h"

namespace vornaudio {

constexpr std::size_t kMaxTagTextBytes = 64 * 1024;

// Every field the player shows or uses. Missing fields are empty / nullopt.
struct TagFields {
    std::string track; // as stored: "3", "3/12"
    std::string title;
    std::string artist;
    std::string album;
    std::string genre; // ID3 genre numbers are given as their names
    std::string year; // the year alone ("2024" from "2024-05-01")
    std::string comment;

    // ReplayGain, from ID3v2 TXXX frames, Vorbis comments, APE items, MP4 freeform atoms
    // ("----:com.apple.iTunes:replaygain_...") and ASF attributes, names in any letter case.
    // Gains in dB ("-6.48 dB", "+1.5", "-6.48dB"), peaks as linear amplitude ("0.988").
    // Opus files: R128_TRACK_GAIN / R128_ALBUM_GAIN (1/256 dB towards -23 LUFS) as the
    // ReplayGain gain they amount to (5 dB more), before any REPLAYGAIN_* comment.
    // A value that is not a plain finite number, a gain outside -64..+64 dB and a peak that is
    // not above 0 or above 64 are left out (nullopt), so a bad tag never reaches the volume.
    std::optional<double> trackGain;
    std::optional<double> trackPeak;
    std::optional<double> albumGain;
    std::optional<double> albumPeak;

    // The field named by one identifier ("%TRCK", "%TITL", "%ARTI", "%ALBM", "%GNRE",
    // "%YEAR", "%CMNT"); empty for any other text.
    const std::string& field(const std::string& identifier) const;
};

// The tags of a local file, without opening a channel: TagLib for streams (the container told
// by content for MP3, FLAC and Ogg Vorbis, by extension otherwise), libopenmpt for tracker
// modules (title and artist), a plug-in's decoder for the formats only a plug-in plays. Empty
// for network locations, folders, missing and unreadable files.
TagFields readFileTags(const std::string& path);

// The tags of an open channel: its file's tags as readFileTags gives them; a module's or a
// plug-in channel's tags from the channel's own decoder. Empty for network streams and for a
// handle that is 0 or freed.
TagFields readTags(Handle channel);

// One field of an open channel, field being exactly one identifier of TagFields::field;
// empty when the identifier is unknown (a longer pattern is no identifier).
std::string readTag(Handle channel, const std::string& field);

// The CUE sheet embedded in a local file, as UTF-8 text for the sheet reader: a FLAC file's
// "CUESHEET" Vorbis comment, else its CUESHEET metadata block written out as a sheet (track
// numbers, ISRC, pre-emphasis flag and index points; FILE names the file itself); the "Cuesheet"
// APE item of a WavPack or Monkey's Audio file. Empty when the file holds none, is no such file
// or cannot be read. A text longer than 1 MB (what the sheet reader takes) is left out.
std::string readEmbeddedCueSheet(const std::string& path);

// A ReplayGain value as stored in a tag: "[+|-]number[ dB]" with surrounding blanks; nullopt
// for anything else and for values that are not finite.
std::optional<double> parseReplayGainNumber(const std::string& text);

// Which ReplayGain value a channel's loudness follows.
enum class ReplayGainMode { Off, Track, Album };

// The factor for setGain: 10^((gain + preamp) / 20) of the mode's gain (Track falls back to
// the album gain and Album to the track gain when the file has only the other), lowered so
// that the mode's peak (or the other peak) times the factor does not pass full scale. 1 when
// the mode is Off or the file has neither gain: untagged files play unchanged.
double replayGainFactor(const TagFields& tags, ReplayGainMode mode, double preampDb);

} // namespace vornaudio
