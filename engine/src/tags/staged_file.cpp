// A TagLib stream that keeps TagLib's edits in memory and writes them out safely (staged_file.h).
#include "staged_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vornaudio::detail {
namespace {

    // write() may take fewer bytes than asked, so the loop goes on from where it stopped and
    // repeats a call broken off by a signal. On failure errno is left for the caller.
    bool writeAll(int fd, const char* p, std::size_t n)
    {
        while (n > 0) {
            const ssize_t w = ::write(fd, p, n);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            p += w;
            n -= static_cast<std::size_t>(w);
        }
        return true;
    }

    // Like writeAll, but at a given offset, which must advance with the pointer.
    bool pwriteAll(int fd, const char* p, std::size_t n, std::uint64_t offset)
    {
        while (n > 0) {
            const ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(offset));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            p += w;
            n -= static_cast<std::size_t>(w);
            offset += static_cast<std::uint64_t>(w);
        }
        return true;
    }

    // Copies n bytes from in at offset to the end of out: in the kernel where it can, by
    // reading and writing otherwise.
    bool copyRange(int in, std::uint64_t offset, int out, std::uint64_t n)
    {
        // Cleared for good on the first sign that the kernel cannot copy between these files.
        // offset and n keep the progress made so far, so the fallback continues where the kernel
        // stopped.
        bool kernel = true;
        std::vector<char> buffer;
        while (n > 0) {
            if (kernel) {
                loff_t from = static_cast<loff_t>(offset);
                // The null offset makes the kernel use and advance out's own file position. That
                // is the position writeAll uses too, so both ways append in order. One call asks
                // for at most 1 GiB.
                const ssize_t c = ::copy_file_range(in, &from, out, nullptr,
                    static_cast<std::size_t>(std::min<std::uint64_t>(n, 1u << 30)), 0);
                if (c > 0) {
                    offset += static_cast<std::uint64_t>(c);
                    n -= static_cast<std::uint64_t>(c);
                    continue;
                }
                if (c < 0 && errno == EINTR)
                    continue;
                if (c == 0)
                    return false; // the file is shorter than when it was opened
                // These codes mean that this kind of copy is not available here, and the fallback
                // may still work. Others, such as a full disk, would hit the fallback as well.
                if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
                    return false;
                kernel = false;
            }
            buffer.resize(1 << 20);
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, buffer.size()));
            const ssize_t r = ::pread(in, buffer.data(), want, static_cast<off_t>(offset));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return false;
            if (!writeAll(out, buffer.data(), static_cast<std::size_t>(r)))
                return false;
            offset += static_cast<std::uint64_t>(r);
            n -= static_cast<std::uint64_t>(r);
        }
        return true;
    }

    // Nanoseconds count too, so a change within the same second is noticed where the file system
    // records them.
    bool sameTime(const struct timespec& a, const struct timespec& b)
    {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    }

} // namespace

StagedFile::StagedFile(const std::string& path)
    : path_(path)
{
    // This descriptor stays open for the object's lifetime, as unedited bytes are read through it
    // both for TagLib and at commit.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        fail("cannot open the file", errno);
        return;
    }
    const bool statted = ::fstat(fd_, &opened_) == 0;
    if (!statted || !S_ISREG(opened_.st_mode)) {
        fail("not a regular file", statted ? 0 : errno);
        ::close(fd_);
        // Later calls test fd_ for a negative value and then do nothing or report failure.
        fd_ = -1;
        return;
    }
    // The staged content is a list of pieces in order, whose sizes add up to size_. A source of 0
    // or more is an offset in the opened file; a negative one marks new bytes held in data. An
    // empty file has no pieces.
    sizeOnDisk_ = size_ = static_cast<std::uint64_t>(opened_.st_size);
    if (size_ > 0)
        pieces_.push_back(Piece { 0, size_, {} });
}

StagedFile::~StagedFile()
{
    // Edits that were not committed vanish with the object.
    if (fd_ >= 0)
        ::close(fd_);
}

void StagedFile::fail(const std::string& what, int error)
{
    error_ = what;
    errorCode_ = error;
    if (error)
        error_ += std::string(": ") + std::strerror(error);
}

// Fills starts_ with the running sum of the sizes: pieces of 100, 20 and 50 bytes start at 0, 100
// and 120. Done on demand, so a run of edits does not pay for it repeatedly.
void StagedFile::recomputeStarts() const
{
    if (startsValid_)
        return;
    starts_.resize(pieces_.size());
    std::uint64_t at = 0;
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
        starts_[i] = at;
        at += pieces_[i].size;
    }
    startsValid_ = true;
}

// Returns the index of the piece that starts exactly at the given position, cutting one in two if
// needed. A disk piece of 100 bytes from source 0, cut at 40, becomes 40 bytes from 0 and 60 from
// 40, and the result is 1. At or past the end it is the number of pieces.
std::size_t StagedFile::splitAt(std::uint64_t at)
{
    recomputeStarts();
    if (at >= size_)
        return pieces_.size();
    // The last piece starting at or before `at`.
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), at);
    // upper_bound finds the first start beyond the position, so the piece before it holds the
    // position. There is one, as the first start is 0 and the position is below size_.
    const std::size_t k = static_cast<std::size_t>(it - starts_.begin()) - 1;
    const std::uint64_t offset = at - starts_[k];
    if (offset == 0)
        return k;
    Piece second;
    Piece& first = pieces_[k];
    second.size = first.size - offset;
    if (first.source >= 0) {
        second.source = first.source + static_cast<std::int64_t>(offset);
    } else {
        second.data = first.data.substr(static_cast<std::size_t>(offset));
        first.data.resize(static_cast<std::size_t>(offset));
    }
    // Must come before the insertion, which may move the vector's elements and leave first
    // dangling.
    first.size = offset;
    pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(k) + 1, std::move(second));
    // The cache is patched rather than dropped, so a second splitAt in a row need not rebuild it.
    starts_.insert(starts_.begin() + static_cast<std::ptrdiff_t>(k) + 1, at);
    return k + 1;
}

// All edits end up here: it takes out remove bytes at the position and puts n new ones in their
// place, without touching the disk.
void StagedFile::replaceRange(std::uint64_t at, std::uint64_t remove, const char* bytes, std::size_t n)
{
    if (at > size_) {
        // Writing past the end: the gap reads as zeros, as in a file.
        const std::string zeros(static_cast<std::size_t>(at - size_), '\0');
        // Adds the gap at the current end, after which the position equals size_. With 100 bytes
        // and a write at 130, 30 zeros come first.
        replaceRange(size_, 0, zeros.data(), zeros.size());
    }
    // The position is at most size_ by now, so the subtraction cannot wrap.
    remove = std::min(remove, size_ - at);
    std::size_t i = splitAt(at);
    // Cut after the first position, so i stays right: the second cut inserts behind it. With
    // nothing to remove both indices are equal and the erase is empty.
    const std::size_t j = splitAt(at + remove);
    pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(i),
        pieces_.begin() + static_cast<std::ptrdiff_t>(j));
    size_ = size_ - remove + n;
    startsValid_ = false;
    if (n == 0)
        return;
    // New bytes join a neighbouring piece of new bytes, so that many small writes (an Ogg
    // file's page numbers) do not leave a piece each.
    if (i > 0 && pieces_[i - 1].source < 0) {
        Piece& before = pieces_[i - 1];
        before.data.append(bytes, n);
        before.size += n;
        // Overwriting the middle of new bytes leaves a remainder on both sides; the right one is
        // joined as well.
        if (i < pieces_.size() && pieces_[i].source < 0) {
            before.data += pieces_[i].data;
            before.size += pieces_[i].size;
            pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(i));
        }
        return;
    }
    if (i < pieces_.size() && pieces_[i].source < 0) {
        pieces_[i].data.insert(0, bytes, n);
        pieces_[i].size += n;
        return;
    }
    Piece p;
    p.size = n;
    p.data.assign(bytes, n);
    pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(i), std::move(p));
}

// Reads exactly n bytes or fails; reaching the end early counts as failure, as the file must have
// shrunk.
bool StagedFile::readFromDisk(std::uint64_t offset, char* out, std::size_t n) const
{
    while (n > 0) {
        const ssize_t r = ::pread(fd_, out, n, static_cast<off_t>(offset));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        out += r;
        n -= static_cast<std::size_t>(r);
        offset += static_cast<std::uint64_t>(r);
    }
    return true;
}

TagLib::ByteVector StagedFile::readBlock(unsigned long length)
{
    if (fd_ < 0 || position_ >= size_ || length == 0)
        return {};
    // Near the end fewer bytes are returned than asked for: 10 of 20 at position 90 of 100.
    const std::uint64_t n = std::min<std::uint64_t>(length, size_ - position_);
    TagLib::ByteVector out(static_cast<unsigned int>(n), '\0');
    recomputeStarts();
    auto it = std::upper_bound(starts_.begin(), starts_.end(), position_);
    std::size_t k = static_cast<std::size_t>(it - starts_.begin()) - 1;
    std::uint64_t done = 0;
    while (done < n && k < pieces_.size()) {
        const Piece& p = pieces_[k];
        // Non-zero at most in the first piece read. With pieces of 100 and 20 bytes, 25 bytes from
        // position 90 take 10 at 90 in the first, then 15 at 0 in the second.
        const std::uint64_t within = position_ + done - starts_[k];
        const std::uint64_t take = std::min(p.size - within, n - done);
        char* dest = out.data() + done;
        if (p.source >= 0) {
            if (!readFromDisk(static_cast<std::uint64_t>(p.source) + within, dest,
                    static_cast<std::size_t>(take))) {
                // A failed read shortens the result to the bytes that arrived, and the position
                // moves by that amount.
                out.resize(static_cast<unsigned int>(done));
                break;
            }
        } else {
            std::memcpy(dest, p.data.data() + within, static_cast<std::size_t>(take));
        }
        done += take;
        ++k;
    }
    position_ += out.size();
    return out;
}

void StagedFile::writeBlock(const TagLib::ByteVector& data)
{
    if (fd_ < 0)
        return;
    // Writing covers existing bytes as far as there are some and extends the stream after that: 10
    // bytes at 95 of 100 replace 5, and the size becomes 105.
    const std::uint64_t overwrite = position_ < size_ ? std::min<std::uint64_t>(data.size(), size_ - position_) : 0;
    replaceRange(position_, overwrite, data.data(), data.size());
    position_ += data.size();
}

void StagedFile::insert(const TagLib::ByteVector& data, unsigned long start, unsigned long replace)
{
    if (fd_ < 0)
        return;
    // Leaves position_ where it was, unlike writeBlock.
    replaceRange(start, replace, data.data(), data.size());
}

void StagedFile::removeBlock(unsigned long start, unsigned long length)
{
    // The test against size_ is needed because replaceRange would otherwise pad with zeros up to
    // start.
    if (fd_ < 0 || start >= size_)
        return;
    replaceRange(start, length, nullptr, 0);
}

void StagedFile::seek(long offset, Position p)
{
    std::int64_t base = 0;
    if (p == Current)
        base = static_cast<std::int64_t>(position_);
    else if (p == End)
        base = static_cast<std::int64_t>(size_);
    // Positions before the start become 0, but one past the end is kept: reading there gives
    // nothing, and writing fills the gap.
    position_ = static_cast<std::uint64_t>(std::max<std::int64_t>(0, base + offset));
}

void StagedFile::truncate(long length)
{
    if (fd_ < 0 || length < 0)
        return;
    const auto n = static_cast<std::uint64_t>(length);
    if (n < size_)
        replaceRange(n, size_ - n, nullptr, 0);
    else if (n > size_)
        replaceRange(n, 0, nullptr, 0); // pads with zeros
}

// True when the kept bytes all lie where the disk already has them. Equal size is not enough: 10
// bytes put before the audio and 10 removed behind it would shift the audio.
bool StagedFile::fitsInPlace() const
{
    if (size_ != sizeOnDisk_)
        return false;
    recomputeStarts();
    for (std::size_t i = 0; i < pieces_.size(); ++i)
        if (pieces_[i].source >= 0 && static_cast<std::uint64_t>(pieces_[i].source) != starts_[i])
            return false;
    return true;
}

bool StagedFile::changed()
{
    if (!fitsInPlace())
        return true;
    std::string onDisk;
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
        const Piece& p = pieces_[i];
        if (p.source >= 0)
            continue;
        onDisk.resize(p.data.size());
        // The starts are current, as fitsInPlace has just computed them. A read error counts as a
        // change, so commit goes on and does not report the file as unchanged.
        if (!readFromDisk(starts_[i], onDisk.data(), onDisk.size()) || onDisk != p.data)
            return true;
    }
    return false;
}

// Compares what the path names now with the status taken at opening. Another device or inode means
// a replaced file; another size or time means a rewritten one.
bool StagedFile::stillTheOpenedFile()
{
    struct stat now { };
    if (::stat(path_.c_str(), &now) != 0) {
        gone_ = errno == ENOENT;
        fail("the file is gone", errno);
        return false;
    }
    if (now.st_dev != opened_.st_dev || now.st_ino != opened_.st_ino
        || now.st_size != opened_.st_size || !sameTime(now.st_mtim, opened_.st_mtim)) {
        changedMeanwhile_ = true;
        fail("the file was changed by another program", 0);
        return false;
    }
    return true;
}

StagedFile::Commit StagedFile::commit(bool allowInPlace)
{
    if (fd_ < 0)
        return Commit::Failed;
    // Comes first, so that saving identical tags neither writes nor alters the file's time.
    if (!changed())
        return Commit::Unchanged;
    if (!stillTheOpenedFile())
        return Commit::Failed;
    return allowInPlace && fitsInPlace() ? writeInPlace() : writeCopy();
}

StagedFile::Commit StagedFile::writeInPlace()
{
    // fd_ is read-only, so writing needs a second descriptor. Without O_TRUNC the existing bytes
    // stay.
    const int out = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (out < 0) {
        fail("cannot write the file", errno);
        return Commit::Failed;
    }
    recomputeStarts();
    std::string onDisk;
    bool ok = true;
    int error = 0;
    for (std::size_t i = 0; ok && i < pieces_.size(); ++i) {
        const Piece& p = pieces_[i];
        if (p.source >= 0)
            continue;
        onDisk.resize(p.data.size());
        if (!readFromDisk(starts_[i], onDisk.data(), onDisk.size())) {
            ok = false;
            error = errno;
            break;
        }
        // Only the bytes that differ: the rest of the tag region is left untouched.
        std::size_t k = 0;
        while (k < p.data.size()) {
            if (p.data[k] == onDisk[k]) {
                ++k;
                continue;
            }
            // Finds the end of a run of differing bytes. With ABCDEF on disk and ABXYEF wanted, k
            // is 2 and end is 4, so two bytes are written.
            std::size_t end = k + 1;
            while (end < p.data.size() && p.data[end] != onDisk[end])
                ++end;
            if (!pwriteAll(out, p.data.data() + k, end - k, starts_[i] + k)) {
                ok = false;
                error = errno;
                break;
            }
            k = end;
        }
    }
    // Success is reported after the data has reached the disk. The error code is saved before
    // close, which could change errno.
    if (ok && ::fsync(out) != 0) {
        ok = false;
        error = errno;
    }
    ::close(out);
    if (!ok) {
        fail("cannot write the file", error);
        return Commit::Failed;
    }
    return Commit::InPlace;
}

StagedFile::Commit StagedFile::writeCopy()
{
    // The real file behind a symbolic link is replaced, not the link.
    char resolved[PATH_MAX];
    if (!::realpath(path_.c_str(), resolved)) {
        fail("cannot write the file", errno);
        return Commit::Failed;
    }
    const std::string target(resolved);
    const auto slash = target.rfind('/');
    const std::string folder = slash == 0 ? "/" : target.substr(0, slash);
    // The copy lies in the same folder because rename works within one file system. For
    // /music/a.mp3 the pattern is /music/.a.mp3.vorn-XXXXXX.
    std::string temp = folder + (folder == "/" ? "" : "/") + "." + target.substr(slash + 1) + ".vorn-XXXXXX";
    // mkstemp creates the file and writes the chosen name back into temp, which the later unlink
    // and rename depend on.
    const int out = ::mkstemp(temp.data());
    if (out < 0) {
        fail("cannot write a new copy beside the file", errno);
        return Commit::Failed;
    }
    ::fcntl(out, F_SETFD, FD_CLOEXEC);
    bool ok = true;
    for (const Piece& p : pieces_) {
        ok = p.source >= 0 ? copyRange(fd_, static_cast<std::uint64_t>(p.source), out, p.size)
                           : writeAll(out, p.data.data(), p.data.size());
        if (!ok)
            break;
    }
    int error = ok ? 0 : errno;
    if (ok) {
        // The copy gets the file's permissions and, where allowed, its owner.
        if (::fchmod(out, opened_.st_mode & 07777) != 0) {
            ok = false;
            error = errno;
        } else if (opened_.st_uid != ::geteuid() || opened_.st_gid != ::getegid()) {
            // If the system refuses the owner, the group alone is tried. A refusal of both does
            // not fail the commit.
            if (::fchown(out, opened_.st_uid, opened_.st_gid) != 0)
                (void)::fchown(out, static_cast<uid_t>(-1), opened_.st_gid);
        }
    }
    // The copy must be on disk before it takes the name; otherwise a crash could leave the name on
    // incomplete data.
    if (ok && ::fsync(out) != 0) {
        ok = false;
        error = errno;
    }
    ::close(out);
    // Checked again because copying takes time, and the rename would discard what another program
    // wrote meanwhile. The function has already recorded its own error, so fail is not called
    // here.
    if (ok && !stillTheOpenedFile()) {
        ::unlink(temp.c_str());
        return Commit::Failed;
    }
    // The name switches to the copy in one step, so other programs find either the old file or the
    // complete new one.
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        fail("cannot write the file", error);
        return Commit::Failed;
    }
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened is no failure, since the new file is already in place.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return Commit::Replaced;
}

} // namespace vornaudio::detail
