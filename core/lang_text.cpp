#include "lang_text.h"

#include "data_folders.h"
#include "ini_file.h"
#include "settings.h"

#include <QDir>
#include <QFileInfo>

#include <mutex>
#include <string>

namespace vorn {

namespace {

    // Guards languageName. Kept as UTF-8 bytes of its own, so that no text data is shared
    // between threads through implicit sharing.
    std::mutex languageMutex;
    std::string languageName = "English";

} // namespace

QString currentLanguage()
{
    std::lock_guard lock(languageMutex);
    return QString::fromStdString(languageName);
}

void setCurrentLanguage(const QString& name)
{
    std::string utf8 = name.toStdString();
    std::lock_guard lock(languageMutex);
    languageName.swap(utf8);
}

QString fileInFolderIgnoringCase(const QString& folder, const QString& fileName)
{
    const QString exact = folder + fileName;
    if (QFileInfo(exact).isFile())
        return exact;
    // Names listed in case-insensitive order, so the choice among several matches is stable.
    const QStringList entries = QDir(folder).entryList(
        QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
    for (const QString& entry : entries) {
        if (entry.compare(fileName, Qt::CaseInsensitive) == 0)
            return folder + entry;
    }
    return exact;
}

QString languageFilePath(const QString& name)
{
    return dataFilePath(QStringLiteral("language"), name + QStringLiteral(".lng"));
}

QString langText(const QString& section, const QString& key, const QString& defaultValue)
{
    const QString name = readSetting(setting::language);
    setCurrentLanguage(name);
    const IniFile file(languageFilePath(name));
    return file.read(section, key, defaultValue);
}

} // namespace vorn
