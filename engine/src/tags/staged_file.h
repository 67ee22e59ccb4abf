// Internal: a file edited by TagLib without TagLib ever writing to it.
//
// StagedFile is a TagLib stream over a local file opened read-only. Every write, insert,
// removal and truncation TagLib makes goes into a list of pieces (ranges of the file on disk
// and bytes of its own), so the file on disk stays as it was until commit() decides how the
// result reaches it:
// - in place, when the result is exactly as long as the file and keeps every byte of the file on disk at
//   its offset (the new tag fitted the old one's room or padding): only the changed bytes are
//   written over the file;
// - otherwise as a whole new copy, written beside the file under a hidden name, flushed to the
//   disk and renamed over the file with its permission bits, so that a crash or a kill leaves
//   either the old file or the new one, never a torn one.
// The caller may forbid the first way (a file being played is never written in place).
//
// Lifecycle: made on one thread, used by one TagLib file object at a time, then committed or
// dropped; dropping it changes nothing on disk.
#pragma once

#include <taglib/tiostream.h>

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace vornaudio::detail {

class StagedFile : public TagLib::IOStream {
public:
    // Opens path read-only; isOpen() tells whether that worked (errorText() says why not).
    explicit StagedFile(const std::string& path);
    ~StagedFile() override;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // ---- TagLib::IOStream ----
    TagLib::FileName name() const override { return path_.c_str(); }
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector& data) override;
    void insert(const TagLib::ByteVector& data, unsigned long start = 0,
        unsigned long replace = 0) override;
    void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
    bool readOnly() const override { return false; }
    bool isOpen() const override { return fd_ >= 0; }
    void seek(long offset, Position p = Beginning) override;
    long tell() const override { return static_cast<long>(position_); }
    long length() override { return static_cast<long>(size_); }
    void truncate(long length) override;

    // ---- result ----
    // Whether anything differs from the file as it was opened.
    bool changed();
    // Whether the result can be written over the file in place (same length, every on-disk
    // byte where it was).
    bool fitsInPlace() const;

    enum class Commit { Unchanged, InPlace, Replaced, Failed };
    // Writes the result to the file: in place when it fits and allowInPlace, otherwise as a
    // copy renamed over it. The file's status as opened (fstat of the read-only descriptor) is
    // compared with the path's status right before the write: a file replaced or modified
    // meanwhile is not written (Failed, errorText() says so). On failure the file is as it was.
    Commit commit(bool allowInPlace);
    const std::string& errorText() const { return error_; }
    int errorCode() const { return errorCode_; } // errno of the failure, 0 when none applies
    bool gone() const { return gone_; } // the file was no longer there at commit()
    // The file was modified or replaced between opening and commit().
    bool changedMeanwhile() const { return changedMeanwhile_; }
    // The status of the file as it was opened.
    const struct stat& openedStatus() const { return opened_; }

private:
    struct Piece {
        std::int64_t source = -1; // offset in the file on disk; -1: bytes of data
        std::uint64_t size = 0;
        std::string data; // only when source < 0
    };
    void replaceRange(std::uint64_t at, std::uint64_t remove, const char* bytes, std::size_t n);
    std::size_t splitAt(std::uint64_t at); // index of the piece starting at `at`
    void recomputeStarts() const;
    bool readFromDisk(std::uint64_t offset, char* out, std::size_t n) const;
    bool stillTheOpenedFile();
    Commit writeInPlace();
    Commit writeCopy();
    void fail(const std::string& what, int error);

    std::string path_;
    int fd_ = -1;
    struct stat opened_ { };
    std::uint64_t sizeOnDisk_ = 0;
    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;
    std::vector<Piece> pieces_;
    mutable std::vector<std::uint64_t> starts_; // start offset of each piece, when current
    mutable bool startsValid_ = false;
    std::string error_;
    int errorCode_ = 0;
    bool gone_ = false;
    bool changedMeanwhile_ = false;
};

} // namespace vornaudio::detail
