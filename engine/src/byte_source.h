// Internal: a sequential source of encoded bytes that a stream channel decodes from.
// Network locations (engine/src/net/) hand the stream decoder one of these; it is read
// sequentially, without seeking (libmpg123's feed, libvorbisfile's callbacks, FFmpeg's
// AVIOContext).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "vornaudio/engine.h"

namespace vornaudio::detail {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Decoder thread. Blocks until at least one byte is available, the source ends, or it is
    // aborted. Returns the count read, 0 at the end of data, -1 on error or abort.
    virtual long read(std::uint8_t* buffer, std::size_t size) = 0;
    // Any thread. True while the source is waiting for data (the channel reports Stalled
    // when its decoded buffer is empty and this is true).
    virtual bool starving() const = 0;
    // Any thread. Wakes a blocked read() for good; later reads return -1. Called before free.
    virtual void abort() = 0;
    // Any thread. Latest stream metadata text, nullopt when none.
    virtual std::optional<std::string> metaTag() const = 0;
    // A hint for the demuxer (e.g. "audio/mpeg" from Content-Type), empty when unknown.
    virtual std::string mimeType() const { return {}; }
    // Set once by the channel before decoding starts: the source calls it from its own
    // thread whenever a new metadata text differs from the last; the channel fires its
    // Meta syncs from it.
    virtual void setMetaListener(std::function<void()> listener) = 0;
    // Any thread. True while a dropped live stream is being connected again.
    virtual bool reconnecting() const { return false; }
    // Set once by the channel before decoding starts: called from the source's thread when
    // reconnecting() changes.
    virtual void setReconnectListener(std::function<void()> listener) { }
    // Any thread. The file extension the stream's content calls for ("mp3", "aac", "opus",
    // ...), empty when unknown.
    virtual std::string contentExtension() const { return {}; }
};

} // namespace vornaudio::detail
