// Tag fields through the engine's tag reader.
#include <gtest/gtest.h>

#include "engine_test_util.h"
#include "vornaudio/engine.h"
#include "vornaudio/tags.h"

using namespace enginetest;
namespace va = vornaudio;

namespace {

struct Expected {
    const char* track;
    const char* title;
    const char* artist;
    const char* album;
    const char* genre;
    const char* year;
    const char* comment;
};

void expectTags(va::Handle h, const Expected& e)
{
    EXPECT_EQ(va::readTag(h, "%TRCK"), e.track);
    EXPECT_EQ(va::readTag(h, "%TITL"), e.title);
    EXPECT_EQ(va::readTag(h, "%ARTI"), e.artist);
    EXPECT_EQ(va::readTag(h, "%ALBM"), e.album);
    EXPECT_EQ(va::readTag(h, "%GNRE"), e.genre);
    EXPECT_EQ(va::readTag(h, "%YEAR"), e.year);
    EXPECT_EQ(va::readTag(h, "%CMNT"), e.comment);
}

} // namespace

TEST(Tags, SevenFieldsOfEveryTaggedFormat)
{
    const Expected tone { "3", "Tone Title", "Tone Artist", "Tone Album", "Test", "2024",
        "Tone comment" };
    for (const char* file : { "tone.mp3", "tone.mp2", "tone.ogg", "tone.flac", "tone.m4a",
             "tone.wma", "tone.wv", "tone.tta", "tone.aiff", "tone.wav", "tone.opus", "tone.spx",
             "long.mp3" }) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(std::filesystem::exists(fixture(file)));
        const va::Handle h = va::openFile(fixture(file), va::kDecodeOnly);
        ASSERT_NE(h, 0u);
        expectTags(h, tone);
        va::freeChannel(h);
    }
}

TEST(Tags, SpecialCharactersComeBackAsUtf8)
{
    const Expected special { "", "Rock & Roll; Part 2", "Bj\xc3\xb6rk \xc3\x91" "and\xc3\xba \xe6\x9d\xb1\xe4\xba\xac",
        "A;B&C", "", "", "x=1&y=2" };
    for (const char* file : { "special.mp3", "special.ogg", "special.flac" }) {
        SCOPED_TRACE(file);
        const va::Handle h = va::openFile(fixture(file), va::kDecodeOnly);
        ASSERT_NE(h, 0u);
        expectTags(h, special);
        va::freeChannel(h);
    }
}

TEST(Tags, MissingFieldsUnknownIdentifiersAndBadHandlesGiveEmptyText)
{
    const Expected none { "", "", "", "", "", "", "" };
    for (const char* file : { "notags.mp3", "notags.ogg", "notags.flac" }) {
        SCOPED_TRACE(file);
        const va::Handle h = va::openFile(fixture(file), va::kDecodeOnly);
        ASSERT_NE(h, 0u);
        expectTags(h, none);
        va::freeChannel(h);
    }
    const va::Handle h = va::openFile(fixture("tone.mp3"), va::kDecodeOnly);
    ASSERT_NE(h, 0u);
    for (const char* id : { "", "%TITLE", "%titl", "TITL", "%TITL%ARTI", "%ARTI - %TITL" })
        EXPECT_EQ(va::readTag(h, id), "") << id;
    va::freeChannel(h);
    expectTags(0, none);
    expectTags(h, none); // freed
}

TEST(Tags, ModulesGiveTheirTitle)
{
    for (const char* file : { "tone.mod", "tone.xm" }) {
        SCOPED_TRACE(file);
        const va::Handle h = va::openModule(fixture(file), va::kDecodeOnly);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(va::readTag(h, "%TITL"), "Vorn Test Module");
        EXPECT_EQ(va::readTag(h, "%ALBM"), "");
        va::freeChannel(h);
    }
}
