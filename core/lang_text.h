// The language lookup: texts of the current language file, with built-in English defaults.
#pragma once

#include <QString>

namespace vorn {

// The text of key in section of the current language file: reads the "Language" setting
// (section "settings", default "English") on every call, remembers it as currentLanguage(),
// and opens languageFilePath() of that name. A present key gives its value as written, also
// when empty; a missing file, section or key gives defaultValue. Nothing is cached.
// Any thread.
QString langText(const QString& section, const QString& key, const QString& defaultValue);

// The file name + ".lng" of the "language" folders (data_folders.h: the user's, then the
// program's; a shipped file newer than the user's copy wins); when no file has exactly that
// name, the file whose name matches it without regard to case (so the setting "english" finds
// "English.lng"). When none matches, the path in the user's folder (which does not exist).
// Any thread.
QString languageFilePath(const QString& name);

// folder + fileName when that file exists; else the first file of folder (in case-insensitive
// name order) whose name equals fileName without regard to case; else folder + fileName.
// folder ends in "/". Any thread.
QString fileInFolderIgnoringCase(const QString& folder, const QString& fileName);

// The language name that the latest langText call (or setCurrentLanguage) saw; "English" before
// any. Guarded by a mutex: any thread.
QString currentLanguage();
void setCurrentLanguage(const QString& name);

} // namespace vorn
