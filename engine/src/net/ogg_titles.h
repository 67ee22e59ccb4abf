// Finds the titles that Ogg radio streams carry in the stream itself: the comment header
// (Vorbis, Opus) at the start of each chained logical stream. Looks only at page headers and
// the first packets of each stream, so it costs next to nothing per byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vornaudio::detail {

class OggTitles {
public:
    // Feeds the next stream bytes; returns the metadata text of a comment header completed in
    // them ("StreamTitle='Artist - Title';"), if any. Does nothing more when the data does not
    // start with an Ogg page.
    std::optional<std::string> feed(const std::uint8_t* data, std::size_t size);

    // The text for a comment packet (Vorbis or Opus); nullopt when it is none or has no title.
    static std::optional<std::string> commentText(const std::string& packet);

private:
    std::optional<std::string> page(const std::uint8_t* page, std::size_t headerSize);

    std::string pending_; // bytes of an incomplete page
    bool started_ = false;
    bool notOgg_ = false;
    std::uint32_t serial_ = 0;
    int packetsSeen_ = 0; // complete packets of the current logical stream
    bool collecting_ = false;
    std::string packet_;
};

} // namespace vornaudio::detail
