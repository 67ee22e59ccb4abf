/*
 * Answers whether a location holds something other than a folder, with one stat call, and reads
 * whole folders into compact listings. A listing keeps all names in one blob, with sorted records
 * of offset, length and kind pointing into it.
 */
#include "file_existence.h"

#include <QFile>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>

namespace vorn {

bool fileExistsAt(const QString& location)
{
    if (location.isEmpty())
        return false;
    struct stat st;
    // stat follows links, so a link whose target is gone counts as missing.
    return ::stat(QFile::encodeName(location).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

void FileExistence::listFolder(QStringView path, Listing& folder)
{
    DIR* dir = ::opendir(path.toUtf8().constData());
    if (!dir) {
        // A folder that cannot be listed: only a missing one says that no file is there.
        folder.listed = errno == ENOENT || errno == ENOTDIR;
        return;
    }
    folder.listed = true;
    while (const dirent* e = ::readdir(dir)) {
        // For a link, d_type describes the link and not its target, and some file systems report
        // no type; both stay Unknown.
        const Kind kind = e->d_type == DT_REG ? Kind::File
            : (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) ? Kind::Unknown
                                                              : Kind::Other;
        const size_t size = std::strlen(e->d_name);
        // The offset is taken before the append: with 5 bytes in the blob, "ab" is recorded as
        // offset 5, length 2.
        folder.names.push_back(
            { static_cast<quint32>(folder.blob.size()), static_cast<quint32>(size), kind });
        folder.blob.append(e->d_name, size);
    }
    ::closedir(dir);
    std::sort(folder.names.begin(), folder.names.end(),
        [&folder](const Name& a, const Name& b) { return folder.text(a) < folder.text(b); });
}

} // namespace vorn
