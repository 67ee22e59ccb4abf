/*
 * Resolves data files across an ordered list of folders, the user's before the program's.
 * dataFolders() builds that list, findDataFile() picks one file from it by modification time, and
 * dataFolderEntries() merges the listings into one. The folders are read anew on each call, as
 * nothing is cached here.
 */
#include "data_folders.h"

#include "lang_text.h"
#include "settings.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace vorn {

namespace {

    bool sameFolder(const QString& a, const QString& b)
    {
        const QString canonicalA = QFileInfo(a).canonicalFilePath();
        const QString canonicalB = QFileInfo(b).canonicalFilePath();
        // canonicalFilePath() is empty for a path that does not exist, so links are resolved only
        // when both folders exist; otherwise the cleaned texts are compared.
        if (!canonicalA.isEmpty() && !canonicalB.isEmpty())
            return canonicalA == canonicalB;
        return QDir::cleanPath(a) == QDir::cleanPath(b);
    }

    // Case-insensitive name order; names that differ only in case keep a fixed order.
    bool listedBefore(const QString& a, const QString& b)
    {
        const int folded = a.compare(b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    }

} // namespace

QStringList dataFolders(const QString& name)
{
    const QString user = appDir();
    const QString program = programDir();
    // Joined below without a separator, so both base folders must already end in "/".
    const QString sub = name + QLatin1Char('/');
    if (sameFolder(user, program))
        return { user + sub };
    return { user + sub, program + sub };
}

QString findDataFile(const QStringList& folders, const QString& fileName)
{
    QString found;
    QDateTime foundTime;
    for (const QString& folder : folders) {
        const QString path = fileInFolderIgnoringCase(folder, fileName);
        const QFileInfo info(path);
        if (!info.isFile())
            continue;
        const QDateTime time = info.lastModified();
        // Strictly newer: with equal times the file of the earlier folder stays.
        if (found.isEmpty() || time > foundTime) {
            found = path;
            foundTime = time;
        }
    }
    if (!found.isEmpty())
        return found;
    return folders.isEmpty() ? fileName : folders.first() + fileName;
}

QString dataFilePath(const QString& name, const QString& fileName)
{
    return findDataFile(dataFolders(name), fileName);
}

QStringList dataFolderEntries(const QStringList& folders, QDir::Filters filters)
{
    QStringList names;
    QSet<QString> seen;
    for (const QString& folder : folders) {
        for (const QString& entry :
            QDir(folder).entryList(filters, QDir::Name | QDir::IgnoreCase)) {
            // The set compares case-sensitively, so "Dark" and "dark" both stay in the list.
            if (!seen.contains(entry)) {
                seen.insert(entry);
                names.append(entry);
            }
        }
    }
    // Each folder is sorted only in itself: "b", "d" followed by "a", "c" needs this second sort
    // to become one order.
    std::stable_sort(names.begin(), names.end(), listedBefore);
    return names;
}

} // namespace vorn
