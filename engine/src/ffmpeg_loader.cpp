// Finding and loading libvornaudio_ffmpeg.so on first need (see ffmpeg_module.h).
//
// Where the module is looked for, first hit wins:
//  1. VORN_FFMPEG_MODULE, when set: that file and nothing else. Meant for tests that check
//     what happens without the module (point it at a path that does not exist).
//  2. The folder of the running program (/proc/self/exe), where the build lays out the
//     programs and the module side by side.
//  3. The module's absolute path in the build tree (VORN_FFMPEG_MODULE_PATH), for tests and
//     benchmarks that run from other folders of the tree.
// A module that cannot be loaded is not tried again: files that need it fail to open and a
// single log line says why.
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "ffmpeg_module.h"
#include "log.h"

namespace vornaudio::detail {
namespace {

    constexpr const char* kModuleName = "libvornaudio_ffmpeg.so";

    std::string programFolder()
    {
        std::vector<char> buffer(4096);
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
        if (n <= 0)
            return {};
        std::string path(buffer.data(), static_cast<std::size_t>(n));
        const auto slash = path.rfind('/');
        return slash == std::string::npos ? std::string() : path.substr(0, slash);
    }

    std::vector<std::string> candidates()
    {
        if (const char* only = std::getenv("VORN_FFMPEG_MODULE"))
            return { only };
        std::vector<std::string> list;
        const std::string folder = programFolder();
        if (!folder.empty())
            list.push_back(folder + "/" + kModuleName);
#ifdef VORN_FFMPEG_MODULE_PATH
        if (list.empty() || list.front() != VORN_FFMPEG_MODULE_PATH)
            list.emplace_back(VORN_FFMPEG_MODULE_PATH);
#endif
        return list;
    }

    void logFromModule(const char* line)
    {
        if (line)
            log(line);
    }

    const FfmpegModuleApi* loadModule()
    {
        static const FfmpegModuleHost host { &logFromModule };
        std::string failure;
        for (const std::string& path : candidates()) {
            if (::access(path.c_str(), F_OK) != 0)
                continue;
            // Never closed: decoders it made may live until the process ends.
            void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!library) {
                const char* error = ::dlerror();
                failure = error ? error : path;
                continue;
            }
            auto entry = reinterpret_cast<VornFfmpegModuleEntry>(
                ::dlsym(library, VORN_FFMPEG_MODULE_ENTRY));
            const FfmpegModuleApi* api = entry ? entry(kFfmpegModuleAbi, &host) : nullptr;
            if (api && api->abi == kFfmpegModuleAbi && api->openFile && api->openSource)
                return api;
            failure = path + " is not a decoder module of this version";
            ::dlclose(library);
        }
        if (failure.empty())
            failure = std::string(kModuleName) + " not found";
        log("ffmpeg: formats beyond MP3, FLAC, Ogg Vorbis and modules cannot be played: "
            + failure);
        return nullptr;
    }

    const FfmpegModuleApi* module()
    {
        static std::once_flag once;
        static const FfmpegModuleApi* api = nullptr;
        std::call_once(once, [] { api = loadModule(); });
        return api;
    }

} // namespace

std::unique_ptr<Decoder> openFfmpegFile(const std::string& path)
{
    const FfmpegModuleApi* api = module();
    if (!api)
        return nullptr;
    return std::unique_ptr<Decoder>(api->openFile(path.c_str()));
}

std::unique_ptr<Decoder> openFfmpegSource(std::unique_ptr<ByteSource> source)
{
    if (!source)
        return nullptr;
    const FfmpegModuleApi* api = module();
    if (!api)
        return nullptr;
    return std::unique_ptr<Decoder>(api->openSource(source.release()));
}

} // namespace vornaudio::detail
