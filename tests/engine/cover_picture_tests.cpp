// Album art out of the tags of every format that keeps pictures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine_test_util.h"
#include "tests/support/picture_tagger.h"
#include "vornaudio/cover_picture.h"

using namespace enginetest;
namespace va = vornaudio;
using picturetagger::Picture;

namespace {

// Distinct bytes per picture, so a test sees which one came out (the engine hands them on
// without decoding them).
Picture picture(const std::string& name, int type, const std::string& mime = "image/jpeg")
{
    // The name becomes part of the data, so the tests can compare plain text. The type follows the
    // numbering shared by ID3v2 and FLAC: 3 is the front cover, 4 the back cover, 8 the artist.
    return { "picture bytes of " + name, mime, type };
}

std::string tagged(const std::string& base, const std::vector<Picture>& pictures)
{
    // The copy keeps the fixture's name and extension, and the fixture itself stays untouched for
    // other tests.
    const std::filesystem::path dest = tempDir() / base;
    // EXPECT and not ASSERT, because a googletest ASSERT cannot be used in a function that returns
    // a value. After a failure the path is still returned, and the caller's own checks fail as
    // well.
    EXPECT_TRUE(picturetagger::copyWithPictures(fixture(base).string(), dest.string(), pictures)) << base;
    return dest.string();
}

} // namespace

TEST(CoverPicture, FrontCoverOfEveryFormatBeforeOtherPictures)
{
    // A back cover stored first: the front cover still wins where the format marks it.
    for (const char* base : { "tone.mp3", "tone.flac", "tone.ogg", "tone.opus", "tone.spx", "tone.wma",
             "tone.wv", "tone.tta", "tone.wav", "tone.aiff" }) {
        SCOPED_TRACE(base);
        ASSERT_TRUE(std::filesystem::exists(fixture(base)));
        // With the back cover stored first, a reader that simply took the first picture would
        // return "back" and fail.
        const auto p = va::readEmbeddedPicture(tagged(base, { picture("back", 4), picture("front", 3, "image/png") }));
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->data, "picture bytes of front");
    }
    // MP4 covr atoms carry no type: the first one.
    ASSERT_TRUE(std::filesystem::exists(fixture("tone.m4a")));
    // The types 4 and 3 given here are lost in the file, so stored order decides and "first" wins
    // although "second" was meant as the front cover.
    const auto mp4 = va::readEmbeddedPicture(tagged("tone.m4a", { picture("first", 4), picture("second", 3) }));
    ASSERT_TRUE(mp4.has_value());
    EXPECT_EQ(mp4->data, "picture bytes of first");
    EXPECT_EQ(mp4->mimeType, "image/jpeg");
}

TEST(CoverPicture, WithoutFrontCoverTheFirstPictureAndItsType)
{
    // Neither type is 3, so the first stored picture is used. Its PNG type differs from the second
    // picture's JPEG, which shows that data and MIME type come from the same entry.
    const auto p = va::readEmbeddedPicture(
        tagged("tone.flac", { picture("artist", 8, "image/png"), picture("back", 4) }));
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->data, "picture bytes of artist");
    EXPECT_EQ(p->mimeType, "image/png");
}

TEST(CoverPicture, PictureOverTheSizeLimitIsPassedOver)
{
    // One byte over the limit, and marked as the front cover, so it would win if its size were not
    // checked.
    Picture huge { std::string(va::kMaxPictureBytes + 1, 'x'), "image/jpeg", 3 };
    const std::string withBack = tagged("tone.mp3", { huge, picture("back", 4) });
    const auto p = va::readEmbeddedPicture(withBack);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->data, "picture bytes of back");
    // With no other picture to fall back on, the result is empty, not a cut-off picture.
    EXPECT_FALSE(va::readEmbeddedPicture(tagged("tone.flac", { huge })).has_value());
}

TEST(CoverPicture, NoPictureWhereThereIsNone)
{
    const std::filesystem::path folder = tempDir();
    // Covers files without pictures, a module, damaged and empty files, a folder, a missing file,
    // a stream URL and an empty path. Each must give an empty result, so callers can pass whatever
    // path they are playing.
    for (const std::string path : { fixture("tone.mp3").string(), fixture("notags.flac").string(),
             fixture("tone.mod").string(), fixture("truncated.mp3").string(),
             fixture("random.mp3").string(), fixture("empty.flac").string(), folder.string(),
             (folder / "missing.mp3").string(), std::string("http://127.0.0.1:1/stream.mp3"),
             std::string() }) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(va::readEmbeddedPicture(path).has_value());
    }
}
