// The language files, themes and decoder plug-ins are looked up in two folders: the user's data
// folder (appDir()), which holds the user's own files and the copies earlier versions made
// there, and then the program folder (programDir()), which holds the files shipped with this
// version. Nothing is copied from one to the other, so an upgrade's files are seen at once and a
// read-only program folder needs no copy. Any thread.
#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

namespace vorn {

// The folder of that name ("language", "Theme", "Plug-ins") in appDir() and in programDir(), in
// that order, each ending in "/"; one folder when appDir() is the program folder.
QStringList dataFolders(const QString& name);

// The file of that name in the folders (each ending in "/", the user's first). In each folder an
// exact name is taken, else a file whose name matches without regard to case. The first folder
// that holds one gives the file, unless a later folder's file is newer: a shipped file newer
// than the user's copy of the same name wins. When no folder holds it: the first folder's path
// of fileName (which does not exist).
QString findDataFile(const QStringList& folders, const QString& fileName);
// findDataFile(dataFolders(name), fileName).
QString dataFilePath(const QString& name, const QString& fileName);

// The entries of all the folders that pass filters, each name once, in case-insensitive name
// order (the order the menus list them in). Folders that do not exist add nothing.
QStringList dataFolderEntries(const QStringList& folders, QDir::Filters filters);

} // namespace vorn
