// Tag reads for a track start: every field the player shows (and ReplayGain) of a local file in
// one read. Target: under 2 ms median for MP3 and FLAC.
//  - BM_ReadFileTags: readFileTags(path), what the player does when an entry starts.
//  - BM_ReadChannelTags: readTags on a decode-only channel opened beforehand (the open itself
//    is not timed), for comparison with reading by path.
// Needs the fixtures (ctest -R make_media, or tests/fixtures/make_media.sh build/fixtures).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "vornaudio/engine.h"
#include "vornaudio/tags.h"

namespace va = vornaudio;

namespace {

std::string fixture(const char* name) { return std::string(VORN_FIXTURE_DIR) + "/" + name; }

void BM_ReadFileTags(benchmark::State& state, const char* name)
{
    const std::string path = fixture(name);
    if (!std::filesystem::exists(path)) {
        state.SkipWithError("fixture missing");
        return;
    }
    for (auto _ : state) {
        va::TagFields t = va::readFileTags(path);
        if (t.title.empty()) {
            state.SkipWithError("no title read");
            return;
        }
        benchmark::DoNotOptimize(t);
    }
}

void BM_ReadChannelTags(benchmark::State& state, const char* name)
{
    const std::string path = fixture(name);
    const va::Handle h = va::openFile(path, va::kDecodeOnly);
    if (!h) {
        state.SkipWithError("fixture missing or not opened");
        return;
    }
    for (auto _ : state) {
        va::TagFields t = va::readTags(h);
        benchmark::DoNotOptimize(t);
    }
    va::freeChannel(h);
}

} // namespace

BENCHMARK_CAPTURE(BM_ReadFileTags, mp3, "long.mp3")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReadFileTags, flac, "long.flac")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReadFileTags, ogg, "tone.ogg")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReadFileTags, m4a, "tone.m4a")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReadFileTags, wma, "tone.wma")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReadFileTags, module, "tone.xm")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReadChannelTags, mp3, "long.mp3")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReadChannelTags, flac, "long.flac")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
