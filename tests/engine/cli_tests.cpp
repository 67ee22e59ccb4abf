// vornaudio, the command-line tool, run as a program with its output captured.
#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>

#include "engine_test_util.h"
#include "tag_writer.h"

using namespace enginetest;

namespace {

using CliRun = CommandRun;

// Runs vornaudio with SDL's dummy output; stdout is a pipe (not a terminal), stderr dropped.
CliRun runVornaudio(const std::string& args)
{
    // The variable is set for this one command and leaves the test process alone. The arguments
    // are pasted into a shell line, so paths must go through quoted().
    const std::string cmd = std::string("SDL_AUDIODRIVER=dummy ") + VORN_OUT_DIR + "/vornaudio "
        + args + " 2>/dev/null </dev/null";
    return runCommand(cmd);
}

// Runs vornaudio as above and returns what it wrote on stderr (stdout dropped).
std::string vornaudioStderr(const std::string& args)
{
    // The order of the redirections matters: stderr is first pointed at the pipe, then stdout
    // alone is sent away. The other way round, both would end up in /dev/null.
    const std::string cmd = std::string("SDL_AUDIODRIVER=dummy ") + VORN_OUT_DIR + "/vornaudio "
        + args + " 2>&1 >/dev/null </dev/null";
    return runCommand(cmd).out;
}

} // namespace

TEST(Cli, VerboseSaysWhyTheEngineFailed)
{
    // The path is needed twice: quoted on the command line, and plain in the expected message.
    const auto missingFile = fixture("no-such-file.mp3");
    const std::string missing = missingFile.string();
    struct Case {
        const char* args;
        std::string said; // empty: no engine line at all
    };
    // Both spellings of the switch must give the same message. The last row shows that without it
    // the engine's reason stays hidden.
    const Case cases[] = {
        { "-v info ", "vornaudio: open: " + missing + ": No such file or directory\n" },
        { "--verbose info ", "vornaudio: open: " + missing + ": No such file or directory\n" },
        { "info ", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string err = vornaudioStderr(c.args + quoted(missingFile));
        // The message is searched for and not compared whole, so other output on stderr does not
        // break the test.
        if (c.said.empty())
            EXPECT_EQ(err.find("vornaudio: open: "), std::string::npos) << err;
        else
            EXPECT_NE(err.find(c.said), std::string::npos) << err;
    }
    // The reason must also come through when the output fails, not just when a file does. The file
    // itself is good, so the device number is the sole cause.
    EXPECT_NE(vornaudioStderr("-v play " + quoted(fixture("tone.wav")) + " --device 99")
                  .find("vornaudio: output: no device 99"),
        std::string::npos);
}

TEST(Cli, InfoPrintsTypeLengthAndTheSevenFields)
{
    struct Case {
        const char* file;
        const char* expected;
    };
    // A missing tag keeps its line with an empty value, so scripts can count on the same lines for
    // each file. Lengths are whole seconds with the fraction dropped: the module's 4.08 s prints
    // as 4. FLAC has no type name of its own and prints as stream.
    const Case cases[] = {
        { "tone.mp3",
            "type: mp3\nlength: 3\ntrack: 3\ntitle: Tone Title\nartist: Tone Artist\n"
            "album: Tone Album\ngenre: Test\nyear: 2024\ncomment: Tone comment\n" },
        { "notags.ogg",
            "type: ogg\nlength: 3\ntrack: \ntitle: \nartist: \nalbum: \ngenre: \nyear: \n"
            "comment: \n" },
        { "tone.xm",
            "type: xm\nlength: 4\ntrack: \ntitle: Vorn Test Module\nartist: \nalbum: \n"
            "genre: \nyear: \ncomment: \n" },
        { "long.flac",
            "type: stream\nlength: 60\ntrack: 3\ntitle: Tone Title\nartist: Tone Artist\n"
            "album: Tone Album\ngenre: Test\nyear: 2024\ncomment: Tone comment\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const CliRun r = runVornaudio("info " + quoted(fixture(c.file)));
        EXPECT_EQ(r.status, 0);
        // Compared whole, so the order of the lines and the space after an empty field's colon are
        // part of the contract.
        EXPECT_EQ(r.out, c.expected);
    }
}

TEST(Cli, InfoFailsWithStatusOneWhenAFileCannotBeOpened)
{
    const CliRun missing = runVornaudio("info " + quoted(fixture("no-such-file.mp3")));
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    // The bad file comes first on purpose. The good one after it must still be printed, while the
    // exit status keeps the failure.
    const CliRun mixed
        = runVornaudio("info " + quoted(fixture("empty.mp3")) + " " + quoted(fixture("tone.wav")));
    EXPECT_EQ(mixed.status, 1);
    EXPECT_NE(mixed.out.find("type: wav\nlength: 3\n"), std::string::npos);
}

TEST(Cli, PlayWritesOneLinePerEventWhenNotOnATerminal)
{
    // The missing file must not end the playlist. The limit of 1 s cuts the 3 s tone short, which
    // is why the event below is "stopped" and not "end".
    const CliRun r = runVornaudio("play " + quoted(fixture("no-such-file.mp3")) + " "
        + quoted(fixture("tone.wav")) + " --seconds 1 --volume 5000");
    EXPECT_EQ(r.status, 1); // one file could not be opened
    EXPECT_NE(r.out.find("error: cannot open "), std::string::npos);
    EXPECT_NE(r.out.find("playing: " + fixture("tone.wav").string() + " [wav, 00:03]\n"),
        std::string::npos);
    EXPECT_NE(r.out.find("stopped: " + fixture("tone.wav").string() + "\n"), std::string::npos);
    EXPECT_EQ(r.out.find('\r'), std::string::npos); // no status line without a terminal

    // Without a limit the file runs out by itself and reports "end". All files opened this time,
    // so the status is 0.
    const CliRun whole = runVornaudio("play " + quoted(fixture("tone.wav")));
    EXPECT_EQ(whole.status, 0);
    EXPECT_NE(whole.out.find("end: " + fixture("tone.wav").string() + "\n"), std::string::npos);
}

TEST(Cli, DevicesAndBadArguments)
{
    const CliRun devices = runVornaudio("devices");
    EXPECT_EQ(devices.status, 0);
    // rfind with position 0 tests for a prefix: the list must begin with device 1, even with the
    // dummy driver.
    EXPECT_EQ(devices.out.rfind("1: ", 0), 0u);
    // Status 2 means the command line itself was wrong, status 1 that a valid command failed while
    // running.
    EXPECT_EQ(runVornaudio("").status, 2);
    EXPECT_EQ(runVornaudio("nonsense").status, 2);
    EXPECT_EQ(runVornaudio("play").status, 2);
    // One above the highest volume, 10000. The status is 2 and not the 1 of a file that cannot be
    // opened, so the arguments are checked before x.mp3 is touched.
    EXPECT_EQ(runVornaudio("play x.mp3 --volume 10001").status, 2);
    EXPECT_EQ(runVornaudio("play x.mp3 --seconds").status, 2);
    EXPECT_EQ(runVornaudio("play x.mp3 --replaygain loud").status, 2);
    // 99 is well formed as a number, so this counts as a failure at run time and gives 1.
    EXPECT_EQ(runVornaudio("play " + quoted(fixture("tone.wav")) + " --device 99").status, 1);
    EXPECT_EQ(runVornaudio("--help").status, 0);
}

TEST(Cli, PlayAppliesReplayGainFromTheTagsWhenAsked)
{
    const std::filesystem::path tagged = tempDir() / "gain.flac";
    tagfixture::TagSet set;
    // The two gains differ so that the printed factor shows which tag was used. The factor is
    // 10^(dB/20): -6.02 dB gives 0.5000 and -12.04 dB gives 0.2500.
    set.extra = { { "REPLAYGAIN_TRACK_GAIN", "-6.02 dB" }, { "REPLAYGAIN_ALBUM_GAIN", "-12.04 dB" } };
    ASSERT_TRUE(tagfixture::writeTaggedCopy(tagfixture::Style::FlacVorbis, tagged.string(), set));
    struct Case {
        const char* option;
        const char* expected; // nullptr: no replaygain line
    };
    // The first row plays the same tagged file without the option: tags alone must not change the
    // volume or print a line.
    const Case cases[] = {
        { "", nullptr },
        { " --replaygain track", "replaygain: 0.5000 (-6.02 dB)\n" },
        { " --replaygain album", "replaygain: 0.2500 (-12.04 dB)\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        // A fraction of a second is enough, because the test looks at the replaygain line and not
        // at the sound.
        const CliRun r = runVornaudio("play " + quoted(tagged) + " --device 0 --seconds 0.2" + c.option);
        EXPECT_EQ(r.status, 0);
        if (c.expected)
            EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
        else
            EXPECT_EQ(r.out.find("replaygain"), std::string::npos) << r.out;
    }
}
