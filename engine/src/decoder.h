// Internal: one source of 16-bit PCM for a channel. The dedicated decoders (libmpg123, libFLAC,
// libvorbisfile), FFmpeg streams (a module loaded on demand), libopenmpt modules and plug-in
// decoders implement it.
//
// Lifecycle: made by one of the open functions below, then used by one thread at a time (the
// channel serialises calls under its decoder mutex), destroyed by the channel. abort() may be
// called from any thread to wake a read blocked on a network source.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "byte_source.h"
#include "vornaudio/plugin_abi.h"

namespace vornaudio::detail {

class Decoder {
public:
    virtual ~Decoder() = default;
    virtual int sampleRate() const = 0;
    virtual int channelCount() const = 0;
    // Frames from start to end; -1 when unknown.
    virtual std::int64_t lengthFrames() const = 0;
    // Interleaved int16 frames into out; returns frames read, 0 at the end (or on an error
    // that ends the data).
    virtual long read(std::int16_t* out, long frames) = 0;
    // Moves to an exact frame; false when the data cannot seek there.
    virtual bool seek(std::int64_t frame) = 0;
    virtual bool canSeek() const { return true; }
    // Channel type value (vornaudio::ctype).
    virtual std::uint32_t type() const = 0;
    virtual bool isMusic() const { return false; }
    // A tag field the decoder knows itself (module title, plug-in tags); empty when none.
    virtual std::string tag(const std::string& field) { return {}; }
    virtual void abort() { }
    // The network source this decoder reads, if any (not owned by the caller).
    virtual ByteSource* source() const { return nullptr; }
};

// A local file as a stream, chosen by its content: MPEG audio, FLAC and Ogg Vorbis go to their
// own decoders, other content (or a file one of them refuses) to FFmpeg. nullptr for tracker
// and game-music files (left to libopenmpt and plug-ins) and for what nothing decodes.
std::unique_ptr<Decoder> openStreamFile(const std::string& path);
enum class FileContent;
// The same for a file whose content is known already (content_sniff.h).
std::unique_ptr<Decoder> openStreamFile(const std::string& path, FileContent content);

// The dedicated decoders; nullptr when the file is not what they decode.
std::unique_ptr<Decoder> openMpegFile(const std::string& path); // layers I..III, libmpg123
std::unique_ptr<Decoder> openFlacFile(const std::string& path); // native FLAC, libFLAC
std::unique_ptr<Decoder> openVorbisFile(const std::string& path); // Ogg Vorbis, libvorbisfile

// A network source, by its first bytes: MPEG audio to libmpg123 (feed interface), Ogg Vorbis to
// libvorbisfile (read callbacks), anything else (AAC, Opus, ...) to FFmpeg. Takes ownership
// even on failure.
std::unique_ptr<Decoder> openSourceDecoder(std::unique_ptr<ByteSource> source);
std::unique_ptr<Decoder> openMpegSource(std::unique_ptr<ByteSource> source);
std::unique_ptr<Decoder> openVorbisSource(std::unique_ptr<ByteSource> source);

// FFmpeg, through libvornaudio_ffmpeg.so, loaded on first use (ffmpeg_loader.cpp); nullptr as
// well when the module cannot be loaded.
// A local file. nullptr when it is no audio stream FFmpeg should play (tracker and
// game-music formats are left to libopenmpt and plug-ins).
std::unique_ptr<Decoder> openFfmpegFile(const std::string& path);
// A sequential network source (no seeking); takes ownership even on failure.
std::unique_ptr<Decoder> openFfmpegSource(std::unique_ptr<ByteSource> source);
// libopenmpt: a module file rendered at 44100 Hz stereo.
std::unique_ptr<Decoder> openModuleFile(const std::string& path);
// A loaded plug-in's decoder for a local file (plugin_decoder.cpp); nullptr when it declines.
std::unique_ptr<Decoder> openPluginDecoder(const VornPlugin* plugin, const std::string& path);

} // namespace vornaudio::detail
