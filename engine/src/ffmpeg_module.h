// Internal: the boundary between libvornaudio and libvornaudio_ffmpeg.so, the module that holds
// every use of FFmpeg. FFmpeg pulls in well over a hundred shared libraries; the engine loads
// the module with dlopen() the first time a file or a network stream needs it, so that playing
// MP3, FLAC, Ogg Vorbis and modules never pays for them.
//
// Both sides are built from this tree with the same compiler, so the C++ classes of decoder.h
// cross the boundary as they are; only the entry point has C linkage, found with dlsym(). The
// module calls nothing of the engine except through the functions handed to it here.
#pragma once

#include "decoder.h"

namespace vornaudio::detail {

// Raised whenever the layout of this table or of the classes in decoder.h / byte_source.h changes.
constexpr int kFfmpegModuleAbi = 2;

// What the engine hands to the module.
struct FfmpegModuleHost {
    void (*log)(const char* line); // any thread
};

// What the module hands back; the functions may be called from any thread.
struct FfmpegModuleApi {
    int abi;
    // A local file; nullptr when it is no audio stream FFmpeg should play (see decoder.h).
    Decoder* (*openFile)(const char* path);
    // A sequential network source; takes ownership of source even on failure.
    Decoder* (*openSource)(ByteSource* source);
};

} // namespace vornaudio::detail

// The module's entry point: nullptr when the module was built for another ABI.
#define VORN_FFMPEG_MODULE_ENTRY "vorn_ffmpeg_module"
extern "C" {
using VornFfmpegModuleEntry = const vornaudio::detail::FfmpegModuleApi* (*)(int abi,
    const vornaudio::detail::FfmpegModuleHost* host);
}
