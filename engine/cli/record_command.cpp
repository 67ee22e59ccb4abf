// vornaudio record URL FILE [--seconds S]: plays a network stream and writes the bytes it
// downloads (the stream's own encoded data, without ICY metadata) to FILE. Prints each new
// stream title on its own line. Stops at the end of the stream, after S seconds, or on Ctrl+C.
// FILE is written under a temporary name in the same folder and renamed when complete.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "commands.h"
#include "vornaudio/engine.h"

namespace {

volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int) { interrupted = 1; }

// The title of ICY metadata: the text between "StreamTitle='" and the next "';".
std::optional<std::string> streamTitle(const std::string& meta)
{
    const std::string key = "StreamTitle='";
    auto start = meta.find(key);
    if (start == std::string::npos)
        return std::nullopt;
    start += key.size();
    auto end = meta.find("';", start);
    if (end == std::string::npos)
        end = meta.size();
    return meta.substr(start, end - start);
}

// Receives the download on the engine's network thread.
class RecordingFile {
public:
    explicit RecordingFile(std::string target)
        : target_(std::move(target))
    {
    }
    ~RecordingFile() { discard(); }

    // engine thread
    void onData(const void* data, std::size_t size)
    {
        std::lock_guard lock(mutex_);
        if (!data) {
            closeFile();
            return;
        }
        if (failed_)
            return;
        if (!file_ && !openTemp())
            return;
        if (std::fwrite(data, 1, size, file_) != size)
            failed_ = true;
        bytes_ += size;
    }

    // main thread, after the channel is freed (no more callbacks): moves the file in place.
    bool commit(std::string& error)
    {
        std::lock_guard lock(mutex_);
        closeFile();
        if (failed_) {
            error = "cannot write " + target_;
            return false;
        }
        if (temp_.empty()) {
            error = "the stream delivered no data";
            return false;
        }
        std::error_code ec;
        std::filesystem::rename(temp_, target_, ec);
        if (ec) {
            error = "cannot write " + target_ + ": " + ec.message();
            return false;
        }
        temp_.clear();
        return true;
    }

    std::size_t bytes() const
    {
        std::lock_guard lock(mutex_);
        return bytes_;
    }

private:
    bool openTemp()
    {
        // Created like any new file (0666 less the umask), under a name of its own.
        std::string path = target_ + ".part-" + std::to_string(getpid());
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) {
            failed_ = true;
            return false;
        }
        file_ = fdopen(fd, "wb");
        if (!file_) {
            close(fd);
            std::remove(path.c_str());
            failed_ = true;
            return false;
        }
        temp_ = path;
        return true;
    }
    void closeFile()
    {
        if (file_ && std::fclose(file_) != 0)
            failed_ = true;
        file_ = nullptr;
    }
    void discard()
    {
        std::lock_guard lock(mutex_);
        closeFile();
        if (!temp_.empty())
            std::remove(temp_.c_str());
        temp_.clear();
    }

    const std::string target_;
    mutable std::mutex mutex_;
    // Guarded by mutex_.
    std::FILE* file_ = nullptr;
    std::string temp_;
    std::size_t bytes_ = 0;
    bool failed_ = false;
};

} // namespace

int recordCommand(const CommandArgs& args)
{
    namespace va = vornaudio;
    std::vector<std::string> positional;
    double seconds = -1;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--seconds") {
            if (i + 1 >= args.size() || !parseDouble(args[++i], seconds) || seconds < 0) {
                std::fprintf(stderr, "vornaudio: --seconds needs a number\n");
                return 2;
            }
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() != 2) {
        std::fprintf(stderr, "usage: vornaudio record URL FILE [--seconds S]\n");
        return 2;
    }
    const std::string& url = positional[0];
    RecordingFile recording(positional[1]);

    if (!va::outputIsOpen() && !va::openOutput(1) && !va::openOutput(0)) {
        std::fprintf(stderr, "vornaudio: cannot open the audio output\n");
        return 1;
    }
    va::Handle h = va::openUrl(url, va::kBlockStream,
        [&recording](const void* data, std::size_t size) { recording.onData(data, size); });
    if (h == 0) {
        std::fprintf(stderr, "vornaudio: cannot open %s\n", url.c_str());
        va::closeOutput();
        return 1;
    }
    std::atomic<bool> ended { false };
    std::atomic<bool> metaChanged { true };
    va::setSync(h, va::SyncType::End, [&](va::Handle) { ended = true; });
    va::setSync(h, va::SyncType::Meta, [&](va::Handle) { metaChanged = true; });
    auto previous = std::signal(SIGINT, onInterrupt);
    va::play(h);

    const auto start = std::chrono::steady_clock::now();
    std::optional<std::string> shownTitle;
    while (!ended && !interrupted) {
        if (metaChanged.exchange(false)) {
            if (auto meta = va::metaTag(h)) {
                auto title = streamTitle(*meta);
                if (title && title != shownTitle) {
                    std::printf("%s\n", title->c_str());
                    std::fflush(stdout);
                    shownTitle = title;
                }
            }
        }
        if (seconds >= 0
            && std::chrono::steady_clock::now() - start >= std::chrono::duration<double>(seconds))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::signal(SIGINT, previous);
    va::freeChannel(h); // ends the download: the last callback has run when this returns
    va::closeOutput();

    std::string error;
    if (!recording.commit(error)) {
        std::fprintf(stderr, "vornaudio: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(
        stderr, "vornaudio: recorded %zu bytes to %s\n", recording.bytes(), positional[1].c_str());
    return 0;
}
