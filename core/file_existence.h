// The look on disk behind the playlist's rows: does a file exist at a location. Any thread; one
// FileExistence object is used by one thread.
#pragma once

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

// A regular file (or a link to one) exists at the location.
bool fileExistsAt(const QString& location);

// Whether a regular file (or a link to one) exists at each of many paths. Folders that hold
// several of the paths are listed once instead of testing every path on its own, which is what
// makes rebuilding the rows of a large playlist quick. Nothing here allocates per path: folders
// are found by views into the paths, and a folder's listing is one block of names kept sorted.
class FileExistence {
public:
    explicit FileExistence(const QStringList& paths)
        : paths_(paths)
        , folderOf_(static_cast<size_t>(paths.size()), -1)
    {
        QHash<QStringView, int> ids;
        std::vector<QStringView> folders;
        std::vector<int> counts;
        QStringView last;
        int lastId = -1;
        for (qsizetype i = 0; i < paths.size(); ++i) {
            const QString& p = paths.at(i);
            const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
            if (slash <= 0)
                continue;
            const QStringView folder = QStringView(p).left(slash);
            // Entries of one folder usually follow each other: no hash lookup for those.
            if (lastId < 0 || folder != last) {
                auto it = ids.find(folder);
                if (it == ids.end()) {
                    it = ids.insert(folder, static_cast<int>(folders.size()));
                    folders.push_back(folder);
                    counts.push_back(0);
                }
                last = folder;
                lastId = it.value();
            }
            folderOf_[static_cast<size_t>(i)] = lastId;
            ++counts[static_cast<size_t>(lastId)];
        }
        listings_.resize(folders.size());
        for (size_t f = 0; f < folders.size(); ++f) {
            if (counts[f] >= kListFrom)
                listFolder(folders[f], listings_[f]);
        }
    }

    bool fileExists(qsizetype i) const
    {
        const int f = folderOf_[static_cast<size_t>(i)];
        if (f >= 0 && listings_[static_cast<size_t>(f)].listed) {
            const Listing& folder = listings_[static_cast<size_t>(f)];
            const QString& p = paths_.at(i);
            encodeName(QStringView(p).mid(p.lastIndexOf(QLatin1Char('/')) + 1));
            const std::string_view wanted(name_);
            const auto entry = std::lower_bound(folder.names.cbegin(), folder.names.cend(), wanted,
                [&folder](const Name& n, std::string_view w) { return folder.text(n) < w; });
            if (entry == folder.names.cend() || folder.text(*entry) != wanted)
                return false;
            if (entry->kind != Kind::Unknown)
                return entry->kind == Kind::File;
        }
        return fileExistsAt(paths_.at(i));
    }

private:
    static constexpr int kListFrom = 4;
    enum class Kind : char { File, Other, Unknown };
    struct Name {
        quint32 offset;
        quint32 size;
        Kind kind;
    };
    struct Listing {
        bool listed = false;
        std::string blob; // the names one after the other
        std::vector<Name> names; // sorted by their bytes
        std::string_view text(const Name& n) const { return { blob.data() + n.offset, n.size }; }
    };

    static void listFolder(QStringView path, Listing& folder);

    // The file name as the file system spells it (UTF-8), into name_.
    void encodeName(QStringView name) const
    {
        name_.clear();
        for (const QChar c : name) {
            if (c.unicode() >= 0x80) {
                const QByteArray utf8 = name.toUtf8();
                name_.assign(utf8.constData(), static_cast<size_t>(utf8.size()));
                return;
            }
            name_.push_back(static_cast<char>(c.unicode()));
        }
    }

    const QStringList& paths_;
    std::vector<int> folderOf_; // per path: its folder, -1 for none
    std::vector<Listing> listings_; // per folder
    mutable std::string name_;
};

} // namespace vorn
