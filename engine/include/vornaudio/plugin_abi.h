/* The C ABI of libvornaudio's decoder plug-ins.
 *
 * A plug-in is a shared object (*.so) that exports one function, vorn_plugin_query(), returning
 * a pointer to a static VornPlugin. The engine loads it with dlopen(), checks abi_version and
 * tries its decoders for local files after the built-in ones (FFmpeg's among them), but only for
 * files whose extension is in the plug-in's list (an empty list: every file).
 *
 * Lifecycle of one decoder: open(path) returns an opaque pointer (NULL: not this plug-in's
 * format), then info(), read() and seek() any number of times from one thread at a time (the
 * engine serialises calls on one opaque), then close() exactly once. Different opaques may be
 * used from different threads at the same time. Samples are interleaved signed 16-bit PCM in
 * native byte order, in the rate and channel count that info() reports.
 */
#ifndef VORNAUDIO_PLUGIN_ABI_H
#define VORNAUDIO_PLUGIN_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VORN_PLUGIN_ABI_VERSION 1

typedef struct VornStreamInfo {
    int32_t rate; /* frames per second, 8000..192000 */
    int32_t channels; /* 1..8 */
    int64_t length_frames; /* -1 when unknown */
} VornStreamInfo;

typedef struct VornPlugin {
    uint32_t abi_version; /* VORN_PLUGIN_ABI_VERSION */
    const char* name; /* e.g. "Game Music Emu" */
    const char* const* extensions; /* lower case, without dot, NULL-terminated; may be NULL */

    /* Opens a file (UTF-8 path). NULL when the plug-in cannot decode it. */
    void* (*open)(const char* path);
    /* Fills info; returns 0 on success. */
    int (*info)(void* opaque, VornStreamInfo* info);
    /* Reads up to frames frames into buffer; returns the frames read, 0 at the end, < 0 on
     * error (the engine treats an error as the end). */
    long (*read)(void* opaque, int16_t* buffer, long frames);
    /* Moves to frame (from the start); returns 0 on success. */
    int (*seek)(void* opaque, int64_t frame);
    void (*close)(void* opaque);
    /* Optional (may be NULL): a tag field as UTF-8 text, NULL or "" when missing. field is one
     * of "%TRCK" "%TITL" "%ARTI" "%ALBM" "%GNRE" "%YEAR" "%CMNT". The text stays valid until the
     * next call on the same opaque or close(). */
    const char* (*tag)(void* opaque, const char* field);
} VornPlugin;

#define VORN_PLUGIN_QUERY_SYMBOL "vorn_plugin_query"
typedef const VornPlugin* (*VornPluginQueryFn)(void);

#ifdef __cplusplus
}
#endif

#endif
