// Test fixtures: copies of the generated media with pictures in their tags, written by TagLib
// where each format keeps them (ID3v2 APIC, FLAC PICTURE, Vorbis METADATA_BLOCK_PICTURE, MP4
// covr, ASF WM/Picture, APE "Cover Art (...)"), as taggers write album art. Plain C++.
#pragma once

#include <string>
#include <vector>

namespace picturetagger {

struct Picture {
    std::string data;
    std::string mimeType = "image/jpeg";
    int type = 3; // as ID3v2, FLAC and ASF number them: 3 = front cover, 4 = back cover
};

// Copies source to dest and stores the pictures, in the given order, in the tag of dest's
// format (told by its extension: mp3 tta wav aiff flac ogg opus spx m4a wma wv). APE keeps one
// picture per name: a front cover as "Cover Art (Front)", any other as "Cover Art (Back)".
// False when the format is none of those or TagLib could not write.
bool copyWithPictures(const std::string& source, const std::string& dest, const std::vector<Picture>& pictures);

} // namespace picturetagger
