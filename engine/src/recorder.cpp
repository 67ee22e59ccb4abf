// The stream recorder (vornaudio/recorder.h): a bounded queue from the download thread to a
// writer thread, and the search for clean boundaries when a recording is split at titles.
#include "vornaudio/recorder.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "content_sniff.h"

namespace vornaudio {
namespace {

    // Bytes kept back while a boundary is looked for: more than any frame and its successor's
    // header (ADTS frames reach 8 KiB).
    constexpr std::size_t kMaxFrameSpan = 16384;
    // An Ogg logical stream is held from its first page until its title is known; a chain
    // whose title did not change ends the hold at its first audio page, this caps it anyway.
    constexpr std::size_t kOggHoldLimit = 1u << 20;
    constexpr std::size_t kOggPageHeader = 27;
    // Bytes of the title in a part's name (UTF-8, cut at a character boundary).
    constexpr std::size_t kMaxTitleBytes = 120;

    constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

    // How often an open file is checked for having been removed.
    constexpr auto kRemovalCheckEvery = std::chrono::seconds(1);
    constexpr const char* kRemovedError = "the file was removed during the recording";

    // False when the open file has no name left: its folder (or the file) was removed. Linux
    // goes on taking writes into such a file and frees it at close, so nothing would remain.
    bool stillNamed(int fd)
    {
        struct stat st { };
        return ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 0;
    }

    bool adtsHeader(const std::uint8_t* p, std::size_t& frameBytes, int& rateIndex)
    {
        if (p[0] != 0xFF || (p[1] & 0xF6) != 0xF0)
            return false;
        rateIndex = (p[2] >> 2) & 0x0F;
        frameBytes = (static_cast<std::size_t>(p[3] & 3) << 11) | (static_cast<std::size_t>(p[4]) << 3)
            | (p[5] >> 5);
        return rateIndex <= 12 && frameBytes >= 7;
    }

    // The first frame header in data[from, size) that the next header confirms (same kind
    // of frame where this one ends). *keepFrom: where undecided bytes begin (a candidate
    // whose successor has not arrived, or a header cut by the end of the data).
    std::size_t findFrame(Recorder::Framing framing, const std::uint8_t* data, std::size_t size,
        std::size_t* keepFrom)
    {
        const std::size_t headerBytes = framing == Recorder::Framing::Adts ? 6 : 4;
        for (std::size_t i = 0; i + headerBytes <= size; ++i) {
            std::size_t bytes = 0;
            int kind = 0;
            if (framing == Recorder::Framing::Mpeg) {
                detail::MpegHeader h;
                if (!detail::parseMpegHeader(data + i, h))
                    continue;
                bytes = h.frameBytes;
                kind = h.version << 8 | h.layer << 4 | h.rateIndex;
            } else if (!adtsHeader(data + i, bytes, kind)) {
                continue;
            }
            const std::size_t next = i + bytes;
            if (next + headerBytes > size) {
                *keepFrom = i;
                return kNotFound;
            }
            std::size_t nextBytes = 0;
            int nextKind = 0;
            if (framing == Recorder::Framing::Mpeg) {
                detail::MpegHeader h;
                if (detail::parseMpegHeader(data + next, h)) {
                    nextBytes = h.frameBytes;
                    nextKind = h.version << 8 | h.layer << 4 | h.rateIndex;
                }
            } else {
                adtsHeader(data + next, nextBytes, nextKind);
            }
            if (nextBytes > 0 && nextKind == kind)
                return i;
        }
        *keepFrom = size >= headerBytes ? size - (headerBytes - 1) : 0;
        return kNotFound;
    }

    // An Ogg page header (version 0) at p with the "first page of a logical stream" flag.
    bool oggStreamStart(const std::uint8_t* p)
    {
        return std::memcmp(p, "OggS", 4) == 0 && p[4] == 0 && (p[5] & ~0x07) == 0 && (p[5] & 0x02);
    }

    std::size_t findOggStreamStart(const std::uint8_t* data, std::size_t size, std::size_t* keepFrom)
    {
        for (std::size_t i = 0; i + 6 <= size; ++i)
            if (oggStreamStart(data + i))
                return i;
        *keepFrom = size >= 5 ? size - 5 : 0;
        return kNotFound;
    }

    // True when a complete page in data (which begins with a page) has a granule position
    // above 0: the stream's audio has begun.
    bool oggAudioBegun(const std::uint8_t* data, std::size_t size)
    {
        std::size_t pos = 0;
        while (pos + kOggPageHeader <= size) {
            const std::uint8_t* p = data + pos;
            if (std::memcmp(p, "OggS", 4) != 0)
                return false; // not pages (damaged data): the hold limit ends it
            const std::size_t segments = p[26];
            if (pos + kOggPageHeader + segments > size)
                return false;
            std::size_t body = 0;
            for (std::size_t i = 0; i < segments; ++i)
                body += p[kOggPageHeader + i];
            if (pos + kOggPageHeader + segments + body > size)
                return false;
            std::int64_t granule = 0;
            for (int i = 7; i >= 0; --i)
                granule = granule << 8 | p[6 + i];
            if (granule > 0)
                return true;
            pos += kOggPageHeader + segments + body;
        }
        return false;
    }

    std::string lower(std::string s)
    {
        for (auto& c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }

} // namespace

Recorder::Framing Recorder::framingFor(const std::string& extension)
{
    const std::string ext = lower(extension);
    if (ext == "mp3" || ext == "mp2" || ext == "mp1")
        return Framing::Mpeg;
    if (ext == "aac")
        return Framing::Adts;
    if (ext == "ogg" || ext == "oga" || ext == "opus")
        return Framing::Ogg;
    return Framing::Raw;
}

std::optional<std::string> Recorder::titleFromMeta(const std::string& meta)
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

std::string Recorder::partPath(const std::string& chosen, int number, const std::string& title)
{
    const auto slash = chosen.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : chosen.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? chosen : chosen.substr(slash + 1);
    std::string ext;
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        ext = name.substr(dot);
        name.erase(dot);
    }
    std::string safe;
    for (unsigned char c : title) {
        if (c < 0x20 || c == 0x7F || std::strchr("/\\:*?\"<>|", c))
            safe += '_';
        else
            safe += static_cast<char>(c);
    }
    if (safe.size() > kMaxTitleBytes) {
        std::size_t cut = kMaxTitleBytes;
        while (cut > 0 && (static_cast<unsigned char>(safe[cut]) & 0xC0) == 0x80)
            --cut; // not inside a UTF-8 sequence
        safe.erase(cut);
    }
    // Leading and trailing dots and spaces go: no hidden names, no ".." of any kind.
    const auto first = safe.find_first_not_of(". ");
    safe = first == std::string::npos ? std::string() : safe.substr(first, safe.find_last_not_of(". ") - first + 1);
    char numberText[16];
    std::snprintf(numberText, sizeof numberText, "%03d", number);
    return folder + name + " " + numberText + (safe.empty() ? std::string() : " - " + safe) + ext;
}

Recorder::Recorder(Options options)
    : options_(std::move(options))
{
    thread_ = std::thread([this] { run(); });
}

Recorder::~Recorder()
{
    finish();
    if (thread_.joinable())
        thread_.join();
}

void Recorder::write(const void* data, std::size_t size)
{
    std::lock_guard lock(mutex_);
    if (ending_)
        return;
    if (!data) {
        ending_ = true;
        queue_.push_back(Item { Item::Kind::End, {}, {} });
        wake_.notify_one();
        return;
    }
    if (size == 0)
        return;
    if (queuedBytes_ + size > options_.queueLimit) {
        result_.dropped += size; // the disk is behind: lost, and said so at the end
        return;
    }
    const auto* p = static_cast<const std::uint8_t*>(data);
    queue_.push_back(Item { Item::Kind::Data, std::vector<std::uint8_t>(p, p + size), {} });
    queuedBytes_ += size;
    wake_.notify_one();
}

void Recorder::titleChanged(const std::string& title)
{
    if (!options_.splitAtTitles || options_.framing == Framing::Raw)
        return;
    std::lock_guard lock(mutex_);
    if (ending_)
        return;
    queue_.push_back(Item { Item::Kind::Title, {}, title });
    wake_.notify_one();
}

void Recorder::end(std::function<void(const Result&)> done)
{
    Result now;
    {
        std::lock_guard lock(mutex_);
        if (!done_) {
            if (done && !onDone_)
                onDone_ = std::move(done);
            if (!ending_) {
                ending_ = true;
                queue_.push_back(Item { Item::Kind::End, {}, {} });
                wake_.notify_one();
            }
            return;
        }
        now = result_;
    }
    if (done)
        done(now); // already closed: report at once
}

Recorder::Result Recorder::finish()
{
    end();
    std::unique_lock lock(mutex_);
    doneCv_.wait(lock, [&] { return done_; });
    return result_;
}

Recorder::Result Recorder::status() const
{
    std::lock_guard lock(mutex_);
    return result_;
}

void Recorder::run()
{
    pthread_setname_np(pthread_self(), "vorn-record");
    while (true) {
        Item item;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return !queue_.empty(); });
            item = std::move(queue_.front());
            queue_.pop_front();
            if (item.kind == Item::Kind::Data)
                queuedBytes_ -= item.bytes.size();
        }
        if (item.kind == Item::Kind::Data) {
            handleData(std::move(item.bytes));
        } else if (item.kind == Item::Kind::Title) {
            handleTitle(item.title);
        } else {
            flushHeld();
            closeFile();
            std::function<void(const Result&)> done;
            Result result;
            {
                std::lock_guard lock(mutex_);
                result_.complete = result_.started && !failed_ && result_.dropped == 0;
                done_ = true;
                done = std::move(onDone_);
                result = result_;
            }
            doneCv_.notify_all();
            if (done)
                done(result);
            return;
        }
    }
}

void Recorder::handleData(std::vector<std::uint8_t>&& bytes)
{
    if (failed_)
        return;
    if (fd_ < 0 && partNumber_ == 0) {
        {
            std::lock_guard lock(mutex_);
            result_.started = true;
        }
        // The chosen file: created now, an existing one replaced (the user confirmed it).
        currentPath_ = options_.path;
        fd_ = ::open(currentPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            fail(std::strerror(errno), currentPath_);
            return;
        }
        partNumber_ = 0;
        std::lock_guard lock(mutex_);
        result_.files.push_back(currentPath_);
    }
    const bool split = options_.splitAtTitles && options_.framing != Framing::Raw;
    if (!split || (options_.framing != Framing::Ogg && !pendingTitle_)) {
        if (held_.empty()) {
            writeOut(bytes.data(), bytes.size());
            return;
        }
    }
    if (options_.framing == Framing::Ogg && holdingStream_ && heldAudioPage_)
        flushHeld(); // its audio began a block ago and no new title came: the same song
    held_.insert(held_.end(), bytes.begin(), bytes.end());
    std::size_t keepFrom = 0;
    if (options_.framing != Framing::Ogg) {
        if (!pendingTitle_) {
            flushHeld();
            return;
        }
        const std::size_t at = findFrame(options_.framing, held_.data(), held_.size(), &keepFrom);
        if (at == kNotFound) {
            // Nothing sure yet: what cannot hold the boundary goes out now.
            keepFrom = std::max(keepFrom, held_.size() > kMaxFrameSpan ? held_.size() - kMaxFrameSpan : 0);
            keepFrom = std::min(keepFrom, held_.size());
            writeOut(held_.data(), keepFrom);
            held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(keepFrom));
            return;
        }
        writeOut(held_.data(), at);
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(at));
        const std::string title = *pendingTitle_;
        pendingTitle_.reset();
        if (openNext(title))
            flushHeld();
        return;
    }
    if (!holdingStream_) {
        const std::size_t at = findOggStreamStart(held_.data(), held_.size(), &keepFrom);
        if (at == kNotFound) {
            writeOut(held_.data(), keepFrom);
            held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(keepFrom));
            return;
        }
        writeOut(held_.data(), at);
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(at));
        if (pendingTitle_) { // the title came first (ICY metadata on an Ogg radio)
            const std::string title = *pendingTitle_;
            pendingTitle_.reset();
            if (openNext(title))
                flushHeld();
            return;
        }
        holdingStream_ = true;
        heldAudioPage_ = false;
    }
    heldAudioPage_ = oggAudioBegun(held_.data(), held_.size());
    if (held_.size() > kOggHoldLimit)
        flushHeld();
}

void Recorder::handleTitle(const std::string& title)
{
    if (failed_)
        return;
    if (fd_ < 0 && partNumber_ == 0)
        return; // nothing recorded yet: the chosen file begins with this title
    if (options_.framing == Framing::Ogg && holdingStream_) {
        // The comments of the held logical stream carried it: the part begins there.
        if (openNext(title))
            flushHeld();
        return;
    }
    pendingTitle_ = title;
}

void Recorder::flushHeld()
{
    if (!held_.empty())
        writeOut(held_.data(), held_.size());
    held_.clear();
    holdingStream_ = false;
    heldAudioPage_ = false;
}

bool Recorder::openNext(const std::string& title)
{
    closeFile();
    if (failed_)
        return false;
    // A part never replaces a file that is there already: the next free number is taken.
    for (int tries = 0; tries < 1000; ++tries) {
        ++partNumber_;
        const std::string path = partPath(options_.path, partNumber_, title);
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            currentPath_ = path;
            std::lock_guard lock(mutex_);
            result_.files.push_back(path);
            return true;
        }
        if (errno != EEXIST) {
            fail(std::strerror(errno), path);
            return false;
        }
    }
    fail(std::strerror(EEXIST), partPath(options_.path, partNumber_, title));
    return false;
}

void Recorder::writeOut(const std::uint8_t* data, std::size_t size)
{
    if (failed_ || fd_ < 0)
        return;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd_, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            fail(std::strerror(n < 0 ? errno : ENOSPC), currentPath_);
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    {
        std::lock_guard lock(mutex_);
        result_.written += done;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!failed_ && now - lastRemovalCheck_ >= kRemovalCheckEvery) {
        lastRemovalCheck_ = now;
        if (!stillNamed(fd_))
            fail(kRemovedError, currentPath_);
    }
}

void Recorder::closeFile()
{
    if (fd_ < 0)
        return;
    // Complete means on disk: a write error the file system reports late (a full disk behind
    // a delayed allocation, a network folder) shows at the flush, a removed file here too.
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
        fail(std::strerror(errno), currentPath_);
        return;
    }
    if (!stillNamed(fd_)) {
        fail(kRemovedError, currentPath_);
        return;
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && !failed_)
        fail(std::strerror(errno), currentPath_);
}

void Recorder::fail(const std::string& error, const std::string& path)
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    failed_ = true;
    held_.clear();
    std::lock_guard lock(mutex_);
    if (result_.error.empty()) {
        result_.error = error;
        result_.failedPath = path;
    }
}

} // namespace vornaudio
