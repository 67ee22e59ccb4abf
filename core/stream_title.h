// Internet radio metadata and channel type names. Pure functions. Any thread.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace vorn {

// Short name of an engine channel type: "mp3", "mp2", "mp1", "ogg", "wav", "mod", "mtm", "s3m",
// "xm", "it", "mo3"; empty for any other value (compared on the whole value).
QString streamTypeNameFor(std::uint32_t channelType);

// The title in stream metadata "StreamTitle='Artist - Song';StreamUrl='';": the text between
// the quotes after "StreamTitle=" (up to the quote before the next ";"). nullopt when the
// metadata has no "StreamTitle=" or the title cannot be delimited.
std::optional<QString> parseStreamTitle(const QString& metadata);

// True when stream titles are shown for this type name (SHOUTcast: mp1, mp2, mp3).
bool showsStreamTitle(const QString& typeName);

} // namespace vorn
