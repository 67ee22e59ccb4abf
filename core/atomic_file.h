// Whole-file replacement that a crash can never tear. Any thread.
#pragma once

#include <QByteArray>
#include <QString>

namespace vorn {

// Replaces the file at path with data: writes a temporary file in the same folder, flushes it
// to disk, gives it the old file's permission bits (a new file gets 0666 less the umask), then
// renames it over path and flushes the folder. A reader, a crash or a kill at any moment sees
// either the old or the new file, never a mix. When path is a symbolic link, the file it points
// to is replaced and the link stays. Returns false (and leaves the old file untouched) when any
// step fails.
bool writeFileAtomically(const QString& path, const QByteArray& data);

// Removes the temporary files that writeFileAtomically left for path when a writer was killed
// before its rename (those of processes that no longer run). Call it only while holding the
// FolderLock that every writer of path takes, so that no live write is disturbed.
void removeStaleTemporaryFiles(const QString& path);

// Holds an exclusive advisory lock (flock) on a folder for its lifetime, so that processes that
// read, modify and rewrite files in that folder take turns. Blocks until the lock is free. When
// the folder cannot be opened the lock is simply not held (locked() is false).
class FolderLock {
public:
    explicit FolderLock(const QString& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool locked() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

} // namespace vorn
