// Folder walks that find the supported files below a folder. Plain functions for a worker
// thread (any thread; they touch no shared state besides the WalkControl they are given). A walk
// lists folders on up to four threads of its own (one per core) and returns once all have ended;
// the result does not depend on how the folders were shared out.
//
// Order: the names of each folder in case-insensitive name order, depth first, folders and
// files interleaved (a folder is walked completely before the next name of its parent). Names
// beginning with "." (hidden, also "." and "..") are skipped. Symbolic links are followed, but a
// folder that is already on the current walk path (a link back to an ancestor) is not entered
// again. A folder that cannot be listed, at any depth, contributes nothing.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>

namespace vorn {

// Shared between the walking thread and the thread that shows progress or cancels.
struct WalkControl {
    std::atomic<bool> cancel { false }; // set by any thread; the walk stops soon after
    std::atomic<std::int64_t> found { 0 }; // files found so far (counted by the walk)
};

// Every supported file below folder (isSupportedFile on the name), as folder + "/" + name.
QStringList scanFolder(const QString& folder, WalkControl* control = nullptr);

// A dropped name: a folder that can be listed is walked as by scanFolder; otherwise the name
// itself when isSupportedFile(name); otherwise nothing.
QStringList scanDroppedItem(const QString& name, WalkControl* control = nullptr);

// As scanFolder, but a file is returned only when its path equals (exactly) no element of
// existing and no file returned before it.
QStringList scanMusicFolder(
    const QString& folder, const QSet<QString>& existing, WalkControl* control = nullptr);

// The elements of found that are in neither existing nor earlier in found (exact comparison),
// in order. The duplicate test of the music folder, applied against the playlist as it is when
// a walk's result arrives.
QStringList withoutDuplicates(const QStringList& found, const QStringList& existing);

// Case-insensitive name order of two file names (UTF-8 bytes); ties broken by the exact bytes.
bool folderNameLess(const QByteArray& a, const QByteArray& b);

} // namespace vorn
