// Internal: what the tag reader and the network streams need from the channel table
// (engine.cpp).
#pragma once

#include <memory>
#include <string>

#include "byte_source.h"
#include "vornaudio/engine.h"

namespace vornaudio::detail {

// What a tag reader may know about a channel.
struct TagSource {
    std::string path; // local file; empty for network streams
    bool music = false;
    bool plugin = false;
};
// False when the handle names no channel.
bool channelTagSource(Handle channel, TagSource& out);
// A tag field the channel's decoder knows itself (module title, plug-in tags), under the
// channel's decoder lock; empty when none.
std::string decoderTag(Handle channel, const std::string& field);

// Makes a channel that decodes from source (a network stream). Returns 0, with a log line
// naming label and the reason, when the data cannot be decoded or the channel cannot play. On
// success the channel owns the source; metaTag() of the channel forwards to it.
Handle openStreamFromSource(std::unique_ptr<ByteSource> source, std::uint32_t flags,
    const std::string& label = "stream");

} // namespace vornaudio::detail
