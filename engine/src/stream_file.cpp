// Choosing the decoder of a local stream file by what the file holds.
#include "content_sniff.h"
#include "decoder.h"

namespace vornaudio::detail {

std::unique_ptr<Decoder> openStreamFile(const std::string& path)
{
    return openStreamFile(path, sniffContent(path));
}

std::unique_ptr<Decoder> openStreamFile(const std::string& path, FileContent content)
{
    std::unique_ptr<Decoder> d;
    switch (content) {
    case FileContent::Mpeg:
        d = openMpegFile(path);
        break;
    case FileContent::Flac:
        d = openFlacFile(path);
        break;
    case FileContent::OggVorbis:
        d = openVorbisFile(path);
        break;
    case FileContent::ModuleMusic:
    case FileContent::GameMusic:
        return nullptr;
    case FileContent::Unknown:
        break;
    }
    // What a dedicated decoder refuses may still be something FFmpeg knows.
    return d ? std::move(d) : openFfmpegFile(path);
}

} // namespace vornaudio::detail
