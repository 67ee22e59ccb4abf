// Telling a file's format from its first bytes (see content_sniff.h).
#include "content_sniff.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <libopenmpt/libopenmpt.hpp>
#include <sys/stat.h>
#include <vector>

namespace vornaudio::detail {
namespace {

    constexpr std::size_t kHeadBytes = 4096; // more than the longest MPEG audio frame (1729 bytes)

    // MPEG audio when a frame header stands at the start (after zero padding) and the next
    // frame follows where the first one ends, or the file ends with the first frame.
    bool looksLikeMpeg(const std::uint8_t* p, std::size_t size, std::uint64_t left)
    {
        std::size_t at = 0;
        while (at < size && p[at] == 0)
            ++at;
        MpegHeader first;
        if (at + 4 > size || !parseMpegHeader(p + at, first))
            return false;
        const std::size_t next = at + first.frameBytes;
        // left counts to the end of the file, not of the buffer. With fewer than four bytes after
        // the first frame no second header can follow, so the frame only has to end inside the
        // file.
        if (next + 4 > left)
            return next <= left; // a single frame that fills the file
        // The file goes on but the next header lies beyond the bytes read, for instance after long
        // padding: unproven, so refused.
        if (next + 4 > size)
            return false;
        MpegHeader second;
        // The bitrate is not compared, because it may change from frame to frame; version, layer
        // and sample rate must stay the same.
        return parseMpegHeader(p + next, second) && second.version == first.version
            && second.layer == first.layer && second.rateIndex == first.rateIndex;
    }

    bool looksLikeOggVorbis(const std::uint8_t* p, std::size_t size)
    {
        // Page header: "OggS", version 0, flags with "beginning of stream", 27 bytes, then the
        // segment table; the first packet of a Vorbis stream is "\x01vorbis".
        if (size < 28 || std::memcmp(p, "OggS", 4) != 0 || p[4] != 0 || !(p[5] & 0x02))
            return false;
        // p[26] is the number of segment table entries, one byte each. With one segment the packet
        // starts at 28, so 35 bytes are needed to compare its signature.
        const std::size_t packet = 27 + static_cast<std::size_t>(p[26]);
        return packet + 7 <= size && std::memcmp(p + packet, "\x01vorbis", 7) == 0;
    }

    // Files that game-music emulators (libgme) play, by their four-byte signatures.
    bool looksLikeGameMusic(const std::uint8_t* p, std::size_t size)
    {
        static constexpr const char* kMagic[] = { "ZXAY", "GBS\x01", "GYMX", "HESM", "KSCC", "KSSX",
            "NESM", "NSFE", "SAP\x0d", "SNES", "Vgm " };
        if (size < 4)
            return false;
        for (const char* m : kMagic)
            if (std::memcmp(p, m, 4) == 0)
                return true;
        return false;
    }

    bool looksLikeModule(const std::uint8_t* p, std::size_t size, std::uint64_t fileSize)
    {
        if (size == 0)
            return false;
        try {
            // The probe sees only the head, so it is given the file's full size as well. Any
            // result but success, such as a wish for more data, counts as no module.
            return openmpt::probe_file_header(
                       openmpt::probe_file_header_flags_default2, p, size, fileSize)
                == openmpt::probe_file_header_result_success;
        } catch (const openmpt::exception&) {
            return false;
        }
    }

    // Size of an ID3v2 tag at p (header, body and footer); 0 when there is none.
    std::uint64_t id3v2Size(const std::uint8_t* p, std::size_t size)
    {
        if (size < 10 || std::memcmp(p, "ID3", 3) != 0 || p[3] == 0xFF || p[4] == 0xFF
            || ((p[6] | p[7] | p[8] | p[9]) & 0x80))
            return 0;
        // Each size byte carries seven bits, which is why a set top bit was refused above: 00 00
        // 02 01 means 2 * 128 + 1 = 257 bytes of body, 267 with the header.
        const std::uint64_t body = (std::uint64_t(p[6]) << 21) | (std::uint64_t(p[7]) << 14)
            | (std::uint64_t(p[8]) << 7) | p[9];
        return 10 + body + ((p[5] & 0x10) ? 10 : 0);
    }

    struct File {
        explicit File(const std::string& path)
            : f(std::fopen(path.c_str(), "rb"))
        {
        }
        ~File()
        {
            if (f)
                std::fclose(f);
        }
        // Returns the bytes read, fewer near the end of the file and 0 when the file is not open
        // or the seek fails.
        std::size_t readAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size)
        {
            if (!f || ::fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0)
                return 0;
            return std::fread(buffer, 1, size, f);
        }
        std::FILE* f;
    };

} // namespace

// Needs four readable bytes at p; callers check that first. h is left untouched when the sync bits
// or a reserved field refuse the header.
bool parseMpegHeader(const std::uint8_t* p, MpegHeader& h)
{
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return false;
    const int version = (p[1] >> 3) & 3;
    const int layerBits = (p[1] >> 1) & 3;
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    const int padding = (p[2] >> 1) & 1;
    if (version == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3
        || (p[3] & 3) == 2)
        return false;
    const int layer = 4 - layerBits;
    static constexpr int kBitrates[5][14] = {
        { 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 }, // MPEG-1 I
        { 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 }, // MPEG-1 II
        { 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 }, // MPEG-1 III
        { 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 }, // MPEG-2 I
        { 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 }, // MPEG-2 II, III
    };
    static constexpr int kRates[3] = { 44100, 48000, 32000 };
    const bool mpeg1 = version == 3;
    const int row = mpeg1 ? layer - 1 : (layer == 1 ? 3 : 4);
    const long bitrate = kBitrates[row][bitrateIndex - 1] * 1000L;
    // The table holds MPEG-1 rates; version 2 halves them and 2.5 quarters them: 44100 becomes
    // 22050 or 11025.
    const long rate = kRates[rateIndex] >> (mpeg1 ? 0 : (version == 2 ? 1 : 2));
    if (layer == 1)
        h.frameBytes = static_cast<std::size_t>((12 * bitrate / rate + padding) * 4);
    else if (layer == 3 && !mpeg1)
        h.frameBytes = static_cast<std::size_t>(72 * bitrate / rate + padding);
    else
        h.frameBytes = static_cast<std::size_t>(144 * bitrate / rate + padding);
    h.samples = layer == 1 ? 384 : (layer == 3 && !mpeg1 ? 576 : 1152);
    h.version = version;
    h.layer = layer;
    h.rateIndex = rateIndex;
    return h.frameBytes >= 4;
}

FileContent sniffStreamHead(const std::uint8_t* p, std::size_t size)
{
    if (looksLikeOggVorbis(p, size))
        return FileContent::OggVorbis;
    std::size_t at = 0;
    for (int tags = 0; tags < 4; ++tags) {
        const std::uint64_t skip = id3v2Size(p + at, size - at);
        // Stepping only over tags that lie wholly in the buffer keeps at within size, so size - at
        // cannot wrap around.
        if (skip == 0 || skip > size - at)
            break;
        at += static_cast<std::size_t>(skip);
    }
    // The first header within the longest frame, then two more where each frame ends.
    const std::size_t searchEnd = std::min(size, at + 2048);
    for (std::size_t start = at; start + 4 <= searchEnd; ++start) {
        MpegHeader first;
        if (!parseMpegHeader(p + start, first))
            continue;
        std::size_t next = start + first.frameBytes;
        int chained = 1;
        // Only the headers must be in the buffer, not the third frame's body: with 417-byte frames
        // from byte 0 they stand at 0, 417 and 834, so 838 bytes are enough. A chain that breaks
        // earlier was a chance match, and the search goes on one byte later.
        while (chained < 3 && next + 4 <= size) {
            MpegHeader h;
            if (!parseMpegHeader(p + next, h) || h.version != first.version
                || h.layer != first.layer || h.rateIndex != first.rateIndex)
                break;
            next += h.frameBytes;
            ++chained;
        }
        if (chained == 3)
            return FileContent::Mpeg;
    }
    return FileContent::Unknown;
}

FileContent sniffContent(const std::string& path)
{
    File file(path);
    struct stat st { };
    // Checked on the open handle, so the type and size belong to the very file that is read below.
    if (!file.f || ::fstat(::fileno(file.f), &st) != 0 || !S_ISREG(st.st_mode))
        return FileContent::Unknown;
    const std::uint64_t fileSize = static_cast<std::uint64_t>(st.st_size);
    std::array<std::uint8_t, kHeadBytes> head;
    const std::size_t headSize = file.readAt(0, head.data(), head.size());
    if (headSize == 0)
        return FileContent::Unknown;

    // Audio data behind ID3v2 tags (a file may carry more than one).
    std::uint64_t offset = 0;
    // data moves on behind the tags, while head keeps the file's first bytes for the game-music
    // and module checks.
    std::array<std::uint8_t, kHeadBytes> data = head;
    std::size_t dataSize = headSize;
    for (int tags = 0; tags < 4; ++tags) {
        const std::uint64_t skip = id3v2Size(data.data(), dataSize);
        if (skip == 0)
            break;
        offset += skip;
        // Reading again at the new offset lets a tag be larger than the buffer. Past the end
        // dataSize becomes 0, which ends the loop and fails the stream checks.
        dataSize = offset < fileSize ? file.readAt(offset, data.data(), data.size()) : 0;
    }
    const std::uint64_t left = fileSize > offset ? fileSize - offset : 0;
    if (dataSize >= 4 && std::memcmp(data.data(), "fLaC", 4) == 0)
        return FileContent::Flac;
    // Unlike FLAC and MPEG audio, Ogg Vorbis is accepted only without a tag in front.
    if (offset == 0 && looksLikeOggVorbis(data.data(), dataSize))
        return FileContent::OggVorbis;
    if (looksLikeMpeg(data.data(), dataSize, left))
        return FileContent::Mpeg;
    if (looksLikeGameMusic(head.data(), headSize))
        return FileContent::GameMusic;
    // Reached only when no stream or game-music signature matched, so those win over the module
    // probe.
    if (looksLikeModule(head.data(), headSize, fileSize))
        return FileContent::ModuleMusic;
    return FileContent::Unknown;
}

} // namespace vornaudio::detail
