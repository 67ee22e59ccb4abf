// Internal: what the tag reader and the plug-in decoder need from the channel table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "decoder.h"
#include "vornaudio/plugin_abi.h"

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

// Plug-in decoders (plugin_decoder.cpp).
std::unique_ptr<Decoder> openPluginDecoder(const VornPlugin* plugin, const std::string& path);

} // namespace vornaudio::detail
