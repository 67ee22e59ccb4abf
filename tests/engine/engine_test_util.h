// Helpers of the engine tests: fixtures, waiting, and the raw output of SDL's disk driver.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace enginetest {

std::filesystem::path fixture(const std::string& name);
// A path in single quotes, for the shell commands that make fixtures.
std::string quoted(const std::filesystem::path& p);
// A fresh empty directory for one test, removed at exit of the process.
std::filesystem::path tempDir();

// A shell command's exit status (-1 when it did not exit normally) and what it wrote on stdout.
struct CommandRun {
    int status = -1;
    std::string out;
};
CommandRun runCommand(const std::string& command);
// Runs a shell command that makes a fixture; a failure fails the test, naming the command.
bool shellSucceeds(const std::string& command);

// Polls pred until it holds or the time-out passes (generous: loaded machines are slow).
bool waitFor(const std::function<bool()>& pred,
    std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Opens the output on device 1 through SDL's disk driver writing to a new file; read the
// written frames back after closeOutput().
class DiskOutput {
public:
    DiskOutput();
    ~DiskOutput();
    bool open(int device = 1);
    // Interleaved stereo int16 frames written so far (call after vornaudio::closeOutput()).
    std::vector<std::int16_t> samples() const;
    std::filesystem::path file() const { return file_; }

private:
    std::filesystem::path file_;
};

struct Analysis {
    std::size_t firstSound = 0; // frame index of the first non-silent frame
    std::size_t lastSound = 0; // frame index after the last non-silent frame
    int peakLeft = 0;
    int peakRight = 0;
    double soundSeconds() const { return (lastSound - firstSound) / 44100.0; }
};
// Silence threshold: a few LSB of dither or resampler ringing is not sound.
Analysis analyse(const std::vector<std::int16_t>& samples, int threshold = 64);

// Every sample a file decodes to on its own (a decode-only channel: no output involved).
std::vector<std::int16_t> decodeWhole(const std::filesystem::path& file);

// Plays a channel to its end, frees it and returns the End sync count seen a while after.
// (h is a vornaudio::Handle.)
int playToEnd(std::uint32_t h);

} // namespace enginetest
