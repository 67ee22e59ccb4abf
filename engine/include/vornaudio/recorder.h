// Recording a network stream: the bytes the download callback receives (the stream's own
// encoded data, metadata removed) go to a file, written on a thread of the recorder's own so
// that the download never waits for a disk. Optionally each new stream title starts a new file
// beside the chosen one, cut where the new part plays on its own.
//
// Lifecycle: made when the user has chosen the file; write() and titleChanged() are called
// from the download thread (the download callback and the Meta sync, in the order the stream
// carries them); end() or finish() closes it; the destructor finishes. The chosen file is
// created (an existing one replaced) when the first block arrives, so a stream that never
// delivers another block leaves no file.
//
// Failures are never reported as success: a file that cannot be created, a write or the final
// flush that fails (disk full), a file removed while it is written (its folder deleted) and
// blocks dropped because the disk fell behind the download (the queue is bounded) all make the
// result incomplete, with the error and the file it concerns.
// What was written before a failure stays on disk.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vornaudio {

class Recorder {
public:
    // Where a part may begin so that it plays on its own.
    enum class Framing {
        Raw, // anywhere (no splitting)
        Mpeg, // at an MPEG audio frame header (MP1/MP2/MP3)
        Adts, // at an ADTS frame header (AAC radios)
        Ogg, // at the page that begins a new logical stream (Ogg Vorbis, Opus)
    };
    // The framing of a stream by the extension its content calls for ("mp3", "aac", "ogg",
    // "opus", ...); Raw for anything else.
    static Framing framingFor(const std::string& extension);

    struct Options {
        std::string path; // the chosen file
        bool splitAtTitles = false;
        Framing framing = Framing::Raw;
        std::size_t queueLimit = 8u << 20; // bytes waiting for the disk before blocks are dropped
    };

    struct Result {
        bool started = false; // data arrived, so the chosen file was created (or tried)
        bool complete = false; // every byte that arrived is in the files, each closed cleanly
        std::string error; // what went wrong; empty when nothing did
        std::string failedPath; // the file the error concerns
        std::uint64_t written = 0; // bytes in the files
        std::uint64_t dropped = 0; // bytes lost because the disk fell behind
        std::vector<std::string> files; // every file created, in order
    };

    explicit Recorder(Options options);
    // Finishes (waits for the writer): never destroy a recorder on the main thread while
    // its disk may hang; call end() and let the callback report instead.
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Download thread: the next block; never waits for the disk. data == nullptr marks the
    // end of the download (the file is closed; later blocks are ignored).
    void write(const void* data, std::size_t size);
    // Download thread (the Meta sync): the stream's title changed. With splitting on, the
    // next clean boundary of the data that follows starts a new file named after it (for Ogg
    // the page that began the logical stream whose comments carried it).
    void titleChanged(const std::string& title);

    // Any thread, never blocks: stops taking data; once everything queued is written and the
    // file closed, done(result) runs on the recorder's thread. Later calls do nothing.
    void end(std::function<void(const Result&)> done = {});
    // Any thread but the download's: ends and waits for the result.
    Result finish();
    // Any thread: what has happened so far.
    Result status() const;

    // The title in stream metadata ("StreamTitle='Artist - Song';StreamUrl='';"); nullopt
    // when it has none.
    static std::optional<std::string> titleFromMeta(const std::string& meta);
    // The file of part `number` (1, 2, ...) beside the chosen file: "<name> 001 - <title>.<ext>",
    // with every character a file name cannot hold (or should not: "/", control characters,
    // \ : * ? " < > |) replaced by "_" and long titles cut, so that a title can never point
    // outside the chosen folder.
    static std::string partPath(const std::string& chosen, int number, const std::string& title);

private:
    struct Item {
        enum class Kind { Data, Title, End } kind;
        std::vector<std::uint8_t> bytes; // Data
        std::string title; // Title
    };
    void run(); // writer thread
    void handleData(std::vector<std::uint8_t>&& bytes); // writer thread
    void handleTitle(const std::string& title); // writer thread
    void flushHeld(); // writer thread
    bool openNext(const std::string& title); // writer thread
    void writeOut(const std::uint8_t* data, std::size_t size); // writer thread
    void closeFile(); // writer thread
    void fail(const std::string& error, const std::string& path); // writer thread

    const Options options_;
    std::thread thread_;

    // Guarded by mutex_.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable doneCv_;
    std::deque<Item> queue_;
    std::size_t queuedBytes_ = 0;
    bool ending_ = false; // no more data taken
    bool done_ = false; // the writer has closed everything
    Result result_;
    std::function<void(const Result&)> onDone_;

    // Writer thread only.
    int fd_ = -1;
    std::string currentPath_;
    int partNumber_ = 0;
    std::chrono::steady_clock::time_point lastRemovalCheck_ {}; // of the open file
    bool failed_ = false;
    std::optional<std::string> pendingTitle_; // a split waits for its boundary
    std::vector<std::uint8_t> held_; // data not yet written while a boundary is looked for
    bool holdingStream_ = false; // Ogg: held_ begins with the first page of a logical stream
    bool heldAudioPage_ = false; // Ogg: the held stream's audio has begun
};

} // namespace vornaudio
