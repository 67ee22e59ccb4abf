/*
 * Maps already sniffed content to a concrete TagLib file class, falling back to TagLib's own
 * choice only for unknown content.
 */
#include "taglib_file.h"

#include <taglib/flacfile.h>
#include <taglib/mpegfile.h>
#include <taglib/vorbisfile.h>

namespace vornaudio::detail {

TagLib::FileRef openTagLibFile(const std::string& path, FileContent content)
{
    const char* name = path.c_str();
    switch (content) {
    case FileContent::Mpeg:
        // The FileRef takes ownership of the new File; false skips reading audio properties such
        // as length and bitrate.
        return TagLib::FileRef(new TagLib::MPEG::File(name, false));
    case FileContent::Flac:
        return TagLib::FileRef(new TagLib::FLAC::File(name, false));
    case FileContent::OggVorbis:
        return TagLib::FileRef(new TagLib::Ogg::Vorbis::File(name, false));
    case FileContent::ModuleMusic:
    case FileContent::GameMusic:
        return TagLib::FileRef();
    case FileContent::Unknown:
        break;
    }
    return TagLib::FileRef(name, false);
}

} // namespace vornaudio::detail
