#include "folder_walk.h"

#include "supported_files.h"

#include <QFile>

#include <algorithm>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace vorn {

namespace {

    // The sort key of a name: ASCII letters lower-cased; a name with other than ASCII bytes is
    // case-folded through Unicode.
    std::string foldKey(const char* name, std::size_t len)
    {
        std::string key(name, len);
        bool ascii = true;
        for (char& c : key) {
            const auto u = static_cast<unsigned char>(c);
            if (u >= 0x80) {
                ascii = false;
                break;
            }
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        if (!ascii) {
            const QByteArray folded
                = QString::fromUtf8(name, static_cast<qsizetype>(len)).toCaseFolded().toUtf8();
            key.assign(folded.constData(), static_cast<std::size_t>(folded.size()));
        }
        return key;
    }

    struct Item {
        std::string key;
        std::string name;
        unsigned char type;
    };

    struct DirId {
        dev_t dev;
        ino_t ino;
        bool operator==(const DirId&) const = default;
    };

    class Walker {
    public:
        Walker(WalkControl* control, const QSet<QString>* existing)
            : control_(control)
            , existing_(existing)
        {
        }

        QStringList take() { return std::move(out_); }

        bool cancelled() const
        {
            return control_ && control_->cancel.load(std::memory_order_relaxed);
        }

        // Walks the folder at path (bytes, no trailing "/" except for the root "/").
        void walk(std::string& path)
        {
            if (cancelled())
                return;
            DIR* dir = opendir(path.c_str());
            if (!dir)
                return;
            struct stat st { };
            if (fstat(dirfd(dir), &st) != 0) {
                closedir(dir);
                return;
            }
            const DirId id { st.st_dev, st.st_ino };
            if (std::find(onPath_.begin(), onPath_.end(), id) != onPath_.end()) {
                closedir(dir);
                return;
            }
            std::vector<Item> items;
            while (dirent* e = readdir(dir)) {
                if (e->d_name[0] == '.')
                    continue;
                const std::size_t len = std::char_traits<char>::length(e->d_name);
                items.push_back(
                    { foldKey(e->d_name, len), std::string(e->d_name, len), e->d_type });
            }
            closedir(dir);
            std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
                return a.key != b.key ? a.key < b.key : a.name < b.name;
            });

            onPath_.push_back(id);
            const std::size_t base = path.size();
            const bool root = base > 0 && path.back() == '/';
            for (const Item& item : items) {
                if (cancelled())
                    break;
                if (!root)
                    path += '/';
                path += item.name;
                bool isDir = item.type == DT_DIR;
                if (item.type == DT_LNK || item.type == DT_UNKNOWN) {
                    struct stat target { };
                    isDir = stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
                }
                if (isDir)
                    walk(path);
                else if (isSupportedFileName(item.name))
                    addFile(path);
                path.resize(base);
            }
            onPath_.pop_back();
        }

        void addFile(const std::string& path)
        {
            QString p
                = QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
            if (existing_) {
                if (existing_->contains(p) || seen_.contains(p))
                    return;
                seen_.insert(p);
            }
            out_.append(std::move(p));
            if (control_)
                control_->found.fetch_add(1, std::memory_order_relaxed);
        }

    private:
        WalkControl* control_;
        const QSet<QString>* existing_;
        QSet<QString> seen_;
        std::vector<DirId> onPath_;
        QStringList out_;
    };

    QStringList scan(const QString& folder, WalkControl* control, const QSet<QString>* existing)
    {
        std::string path = QFile::encodeName(folder).toStdString();
        if (path.empty())
            return {};
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        Walker w(control, existing);
        w.walk(path);
        return w.take();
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
