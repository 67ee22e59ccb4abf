/*
 * Reassembles Ogg pages from arbitrarily cut stream bytes and turns comment headers into
 * StreamTitle text. feed buffers input until a page is complete and passes it to page, which joins
 * segments into packets and tries commentText on each finished one. State carries over between
 * calls, so one object must receive a single stream's bytes in order. After two packets, or one
 * too large, page ignores input until another logical stream begins.
 */
#include "ogg_titles.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace vornaudio::detail {

namespace {
    constexpr std::size_t kMaxCommentPacket = 256 * 1024; // cover art makes them large
    constexpr std::size_t kPageHeader = 27;

    std::uint32_t le32(const std::uint8_t* p)
    {
        // The top byte is widened to unsigned first, because shifting it by 24 as an int could
        // reach the sign bit.
        return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    }
} // namespace

std::optional<std::string> OggTitles::feed(const std::uint8_t* data, std::size_t size)
{
    if (notOgg_)
        return std::nullopt;
    // When one call completes several comment headers, the last one wins.
    std::optional<std::string> found;
    pending_.append(reinterpret_cast<const char*>(data), size);
    if (!started_) {
        // An Ogg stream starts with a page; anything else is left alone for good.
        if (pending_.size() < 4)
            return std::nullopt;
        started_ = true;
        if (pending_.compare(0, 4, "OggS") != 0) {
            notOgg_ = true;
            pending_.clear();
            return std::nullopt;
        }
    }
    std::size_t pos = 0;
    for (;;) {
        if (pending_.size() - pos < kPageHeader)
            break;
        const auto* p = reinterpret_cast<const std::uint8_t*>(pending_.data()) + pos;
        if (std::memcmp(p, "OggS", 4) != 0) {
            // Lost sync (or no Ogg at all): look for the next page.
            auto next = pending_.find("OggS", pos + 1);
            if (next == std::string::npos) {
                // The last three bytes stay, since they may be the start of an "OggS" split
                // between two calls.
                pos = pending_.size() > 3 ? pending_.size() - 3 : 0;
                break;
            }
            pos = next;
            continue;
        }
        const std::size_t segments = p[26];
        if (pending_.size() - pos < kPageHeader + segments)
            break;
        // The segment table gives the body size: two segments of 255 and 90 make 345, so the page
        // is 27 + 2 + 345 = 374 bytes.
        std::size_t body = 0;
        for (std::size_t i = 0; i < segments; ++i)
            body += p[kPageHeader + i];
        const std::size_t total = kPageHeader + segments + body;
        if (pending_.size() - pos < total)
            break;
        if (auto text = page(p, kPageHeader + segments))
            found = std::move(text);
        pos += total;
    }
    // What remains is less than one page, at most 27 + 255 + 255 * 255 = 65307 bytes.
    pending_.erase(0, pos);
    return found;
}

std::optional<std::string> OggTitles::page(const std::uint8_t* p, std::size_t headerSize)
{
    const std::uint8_t flags = p[5];
    const std::uint32_t serial = le32(p + 14);
    if (flags & 0x02) { // first page of a (chained) logical stream
        serial_ = serial;
        packetsSeen_ = 0;
        collecting_ = true;
        packet_.clear();
    }
    if (!collecting_ || serial != serial_)
        return std::nullopt;
    if (!(flags & 0x01) && !packet_.empty())
        packet_.clear(); // a continuation was expected and did not come
    std::optional<std::string> found;
    const std::uint8_t* body = p + headerSize;
    const std::size_t segments = p[26];
    for (std::size_t i = 0; i < segments && collecting_; ++i) {
        const std::size_t len = p[kPageHeader + i];
        if (packet_.size() + len > kMaxCommentPacket) {
            collecting_ = false; // give up on this stream's comments
            packet_.clear();
            break;
        }
        packet_.append(reinterpret_cast<const char*>(body), len);
        body += len;
        // A length below 255 ends a packet: 600 bytes are stored as 255, 255, 90, and 510 bytes as
        // 255, 255, 0.
        if (len == 255)
            continue; // the packet goes on
        ++packetsSeen_;
        if (auto text = commentText(packet_))
            found = std::move(text);
        packet_.clear();
        if (packetsSeen_ >= 2)
            collecting_ = false; // the comment header is the second packet
    }
    return found;
}

std::optional<std::string> OggTitles::commentText(const std::string& packet)
{
    std::size_t pos;
    if (packet.compare(0, 7, "\x03vorbis") == 0)
        pos = 7;
    else if (packet.compare(0, 8, "OpusTags") == 0)
        pos = 8;
    else
        return std::nullopt;
    // Every step keeps pos within packet.size(), so the unsigned subtractions here and below
    // cannot wrap.
    auto u32 = [&](std::uint32_t& v) {
        if (packet.size() - pos < 4)
            return false;
        v = le32(reinterpret_cast<const std::uint8_t*>(packet.data()) + pos);
        pos += 4;
        return true;
    };
    std::uint32_t vendor = 0, count = 0;
    if (!u32(vendor) || packet.size() - pos < vendor)
        return std::nullopt;
    pos += vendor;
    if (!u32(count))
        return std::nullopt;
    std::string title, artist;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t len = 0;
        // A truncated list ends the loop but keeps the fields already read.
        if (!u32(len) || packet.size() - pos < len)
            break;
        std::string field = packet.substr(pos, len);
        pos += len;
        auto eq = field.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = field.substr(0, eq);
        std::transform(key.begin(), key.end(), key.begin(),
            [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        // The first non-empty value of each key is used; later duplicates are ignored.
        if (key == "TITLE" && title.empty())
            title = field.substr(eq + 1);
        else if (key == "ARTIST" && artist.empty())
            artist = field.substr(eq + 1);
    }
    if (title.empty() && artist.empty())
        return std::nullopt;
    // Artist "A" and title "B" give "A - B"; if one is missing, the other stands alone without the
    // dash.
    std::string text = artist.empty() ? title : title.empty() ? artist : artist + " - " + title;
    return "StreamTitle='" + text + "';";
}

} // namespace vornaudio::detail
