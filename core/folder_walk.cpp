#include "folder_walk.h"

#include "supported_files.h"

#include <QFile>

#include <algorithm>
#include <condition_variable>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vorn {

namespace {

    // The sort key of a name: ASCII letters lower-cased; a name with other than ASCII bytes is
    // case-folded through Unicode. Appended to keys.
    void appendFoldKey(std::string& keys, const char* name, std::size_t len)
    {
        const std::size_t start = keys.size();
        keys.append(name, len);
        for (std::size_t i = start; i < keys.size(); ++i) {
            const auto u = static_cast<unsigned char>(keys[i]);
            if (u >= 0x80) {
                const QByteArray folded
                    = QString::fromUtf8(name, static_cast<qsizetype>(len)).toCaseFolded().toUtf8();
                keys.resize(start);
                keys.append(folded.constData(), static_cast<std::size_t>(folded.size()));
                return;
            }
            if (u >= 'A' && u <= 'Z')
                keys[i] = static_cast<char>(u - 'A' + 'a');
        }
    }

    std::string foldKey(const char* name, std::size_t len)
    {
        std::string key;
        appendFoldKey(key, name, len);
        return key;
    }

    struct DirId {
        dev_t dev;
        ino_t ino;
        bool operator==(const DirId&) const = default;
    };

    // One folder of the walk and what it contributes, in its order: the supported files and
    // the sub-folders (each filled by whichever worker lists it). Put together depth first once
    // every folder is listed, this gives the walk's order however the listing was shared out.
    struct Folder {
        const Folder* parent = nullptr; // the folder it was reached from; nullptr for the root
        DirId id {}; // set before any sub-folder of it is listed
        std::string path; // bytes; no trailing "/" except for the root "/"
        QStringList files; // the supported files, in order
        struct Sub {
            qsizetype before; // the number of this folder's files that come before it
            std::unique_ptr<Folder> folder;
        };
        std::vector<Sub> subFolders; // in order
    };

    // A folder's names in case-insensitive order, kept in blocks a worker reuses folder after
    // folder (no allocation per name).
    class Listing {
    public:
        struct Name {
            std::uint32_t offset, size, keyOffset, keySize;
            unsigned char type;
        };

        // False when the folder cannot be listed; the names beginning with "." are left out.
        bool read(int fd)
        {
            names_.clear();
            text_.clear();
            keys_.clear();
            DIR* dir = fdopendir(fd);
            if (!dir) {
                ::close(fd);
                return false;
            }
            while (const dirent* e = readdir(dir)) {
                if (e->d_name[0] == '.')
                    continue;
                const std::size_t len = std::char_traits<char>::length(e->d_name);
                Name n { static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(len),
                    static_cast<std::uint32_t>(keys_.size()), 0, e->d_type };
                text_.append(e->d_name, len);
                appendFoldKey(keys_, e->d_name, len);
                n.keySize = static_cast<std::uint32_t>(keys_.size() - n.keyOffset);
                names_.push_back(n);
            }
            closedir(dir);
            std::sort(names_.begin(), names_.end(), [this](const Name& a, const Name& b) {
                const std::string_view ka = key(a), kb = key(b);
                return ka != kb ? ka < kb : name(a) < name(b);
            });
            return true;
        }

        const std::vector<Name>& names() const { return names_; }
        std::string_view name(const Name& n) const { return { text_.data() + n.offset, n.size }; }

    private:
        std::string_view key(const Name& n) const
        {
            return { keys_.data() + n.keyOffset, n.keySize };
        }

        std::vector<Name> names_;
        std::string text_;
        std::string keys_;
    };

    class Walk {
    public:
        Walk(WalkControl* control, const QSet<QString>* existing)
            : control_(control)
            , existing_(existing)
        {
        }

        QStringList run(std::string rootPath)
        {
            root_.path = std::move(rootPath);
            pending_.push_back(&root_);
            unfinished_ = 1;
            // Listing folders is mostly waiting on the kernel and touching fresh memory for the
            // found paths: two or more workers, each on its own folders, share that out.
            const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
            const unsigned workers = std::min(cores, 4u);
            std::vector<std::thread> helpers;
            for (unsigned i = 1; i < workers; ++i)
                helpers.emplace_back([this] { work(); });
            work();
            for (std::thread& t : helpers)
                t.join();
            QStringList out;
            out.reserve(static_cast<qsizetype>(files_));
            collect(root_, out);
            return out;
        }

    private:
        bool cancelled() const
        {
            return control_ && control_->cancel.load(std::memory_order_relaxed);
        }

        // Takes folders to list until none is left and none is being listed (a folder being
        // listed may add more).
        void work()
        {
            Listing listing;
            std::string path;
            std::size_t found = 0;
            for (;;) {
                Folder* folder = nullptr;
                {
                    std::unique_lock lock(mutex_);
                    ready_.wait(lock, [this] { return !pending_.empty() || unfinished_ == 0; });
                    if (pending_.empty())
                        break;
                    // The newest first: depth first, as the paths' memory is touched in order.
                    folder = pending_.back();
                    pending_.pop_back();
                }
                std::vector<Folder*> subFolders;
                if (!cancelled())
                    list(*folder, listing, path, subFolders, found);
                std::lock_guard lock(mutex_);
                pending_.insert(pending_.end(), subFolders.rbegin(), subFolders.rend());
                unfinished_ += subFolders.size();
                --unfinished_;
                if (!subFolders.empty() || unfinished_ == 0)
                    ready_.notify_all();
            }
            std::lock_guard lock(mutex_);
            files_ += found;
        }

        void list(Folder& folder, Listing& listing, std::string& path,
            std::vector<Folder*>& subFolders, std::size_t& found)
        {
            const int fd = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0)
                return;
            struct stat st { };
            if (fstat(fd, &st) != 0) {
                ::close(fd);
                return;
            }
            folder.id = DirId { st.st_dev, st.st_ino };
            for (const Folder* up = folder.parent; up; up = up->parent) {
                if (up->id == folder.id) {
                    ::close(fd);
                    return; // a link back to a folder on the walk path
                }
            }
            if (!listing.read(fd))
                return;
            qsizetype supported = 0;
            for (const Listing::Name& n : listing.names())
                supported += n.type != DT_DIR && isSupportedFileName(listing.name(n));
            folder.files.reserve(supported);
            path = folder.path;
            const std::size_t base = path.size();
            const bool root = base > 0 && path.back() == '/';
            for (const Listing::Name& n : listing.names()) {
                if (cancelled())
                    break;
                const std::string_view name = listing.name(n);
                path.resize(base);
                if (!root)
                    path += '/';
                path += name;
                bool isDir = n.type == DT_DIR;
                if (n.type == DT_LNK || n.type == DT_UNKNOWN) {
                    struct stat target { };
                    isDir = stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
                }
                if (isDir) {
                    auto sub = std::make_unique<Folder>();
                    sub->parent = &folder;
                    sub->path = path;
                    subFolders.push_back(sub.get());
                    folder.subFolders.push_back({ folder.files.size(), std::move(sub) });
                } else if (isSupportedFileName(name)) {
                    QString file
                        = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
                    // Paths of one walk never repeat (each is its folder's path and a name
                    // unique in that folder), so only the given set can hold one already.
                    if (existing_ && existing_->contains(file))
                        continue;
                    folder.files.append(std::move(file));
                    ++found;
                    if (control_)
                        control_->found.fetch_add(1, std::memory_order_relaxed);
                }
            }
        }

        static void collect(Folder& folder, QStringList& out)
        {
            qsizetype taken = 0;
            const auto takeFiles = [&](qsizetype until) {
                for (; taken < until; ++taken)
                    out.append(std::move(folder.files[taken]));
            };
            for (Folder::Sub& sub : folder.subFolders) {
                takeFiles(sub.before);
                collect(*sub.folder, out);
                sub.folder.reset();
            }
            takeFiles(folder.files.size());
            folder.files = QStringList();
        }

        WalkControl* control_;
        const QSet<QString>* existing_;
        Folder root_;

        // Guarded by mutex_: the folders waiting to be listed, the count of those waiting or
        // being listed, the files found by workers that have finished.
        std::mutex mutex_;
        std::condition_variable ready_;
        std::vector<Folder*> pending_;
        std::size_t unfinished_ = 0;
        std::size_t files_ = 0;
    };

    QStringList scan(const QString& folder, WalkControl* control, const QSet<QString>* existing)
    {
        std::string path = QFile::encodeName(folder).toStdString();
        if (path.empty())
            return {};
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        if (control && control->cancel.load(std::memory_order_relaxed))
            return {};
        Walk walk(control, existing);
        return walk.run(std::move(path));
    }

} // namespace

QStringList scanFolder(const QString& folder, WalkControl* control)
{
    return scan(folder, control, nullptr);
}

QStringList scanDroppedItem(const QString& name, WalkControl* control)
{
    const QByteArray bytes = QFile::encodeName(name);
    if (!bytes.isEmpty() && bytes.indexOf('\0') < 0) {
        if (DIR* dir = opendir(bytes.constData())) {
            closedir(dir);
            return scan(name, control, nullptr);
        }
    }
    if (isSupportedFile(name)) {
        if (control)
            control->found.fetch_add(1, std::memory_order_relaxed);
        return { name };
    }
    return {};
}

QStringList scanMusicFolder(
    const QString& folder, const QSet<QString>& existing, WalkControl* control)
{
    return scan(folder, control, &existing);
}

QStringList withoutDuplicates(const QStringList& found, const QStringList& existing)
{
    QSet<QString> seen;
    seen.reserve(existing.size() + found.size());
    for (const QString& p : existing)
        seen.insert(p);
    QStringList out;
    for (const QString& p : found) {
        if (seen.contains(p))
            continue;
        seen.insert(p);
        out.append(p);
    }
    return out;
}

bool folderNameLess(const QByteArray& a, const QByteArray& b)
{
    const std::string ka = foldKey(a.constData(), static_cast<std::size_t>(a.size()));
    const std::string kb = foldKey(b.constData(), static_cast<std::size_t>(b.size()));
    if (ka != kb)
        return ka < kb;
    return std::string_view(a.constData(), a.size()) < std::string_view(b.constData(), b.size());
}

} // namespace vorn
