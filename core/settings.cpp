/*
 * Reads and writes typed settings kept as text in an INI file. Reads meet in readFrom and
 * readIntFrom, whether they come from the free functions, which build a new IniFile for each call,
 * or from a SettingsReader, which keeps one for its lifetime. Writes meet in the writeSetting
 * overload that takes a kind: it normalises the text, protects it if the key is secret, then hands
 * it to IniFile::writeValue. The overloads taking a key constant only unpack section, key and
 * default and forward to these. The file's location is worked out anew by settingsFilePath on each
 * such call.
 */
#include "settings.h"

#include "protected_value.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <unistd.h>

namespace vorn {

namespace {

    // Callers join file names straight onto the folder, so the folder functions pass their result
    // through here; a path already ending in a slash, such as the root, gets no second one.
    QString withSlash(QString dir)
    {
        if (!dir.endsWith(QLatin1Char('/')))
            dir += QLatin1Char('/');
        return dir;
    }

    // The values that are secrets, kept in the protected form: the proxy (it may carry a
    // password), the MD5 digest of the Last.fm password (it signs in as well as the password
    // does), the ListenBrainz user token and the remote control's access code.
    bool isSecretKey(const QString& section, const QString& key)
    {
        static constexpr const StringSetting* secrets[]
            = { &setting::proxy, &setting::lastFmPassword, &setting::listenBrainzToken,
                  &setting::remoteCode };
        // Trimmed and compared without case, so " proxy " in "Settings" counts as the same secret
        // as the constant's spelling, both when reading and when writing.
        const QString s = section.trimmed(), k = key.trimmed();
        for (const StringSetting* secret : secrets) {
            if (s.compare(QLatin1StringView(secret->section.name), Qt::CaseInsensitive) == 0
                && k.compare(QLatin1StringView(secret->key), Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }

    QString cut(QString v)
    {
        if (v.size() > IniFile::kMaxValueLength) {
            qsizetype n = IniFile::kMaxValueLength;
            // If the last unit kept is the first half of a surrogate pair, its other half would be
            // cut off; dropping it too leaves valid text one unit shorter than the limit.
            if (v.at(n - 1).isHighSurrogate())
                --n;
            v.truncate(n);
        }
        return v;
    }

    QString readFrom(
        const IniFile& ini, const QString& section, const QString& key, const QString& defaultValue)
    {
        // A secret is turned back into clear text before it is cut, since cutting the protected
        // form would spoil it. The default is returned only when the key is absent, and is neither
        // unprotected nor cut.
        if (isSecretKey(section, key)) {
            const std::optional<QString> stored = ini.value(section, key);
            return stored ? cut(unprotectValue(*stored)) : defaultValue;
        }
        return ini.read(section, key, defaultValue);
    }

    int readIntFrom(
        const IniFile& ini, const QString& section, const QString& key, int defaultValue)
    {
        if (!ini.contains(section, key))
            return defaultValue;
        // The same default serves for a missing key and for a value that is no number.
        return parseSettingInt(readFrom(ini, section, key, QString()), defaultValue);
    }

    int hexDigit(QChar c)
    {
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9')
            return u - '0';
        if (u >= 'a' && u <= 'f')
            return u - 'a' + 10;
        if (u >= 'A' && u <= 'F')
            return u - 'A' + 10;
        return -1;
    }

} // namespace

// The message is held as UTF-8, which message() decodes again; the path is also kept on its own
// for callers that need only that.
SettingsWriteError::SettingsWriteError(const QString& path)
    : std::runtime_error((QStringLiteral("Unable to write to ") + path).toStdString())
    , path_(path)
{
}

QString appDir()
{
    const QString home = qEnvironmentVariable("VORNPLAYER_HOME");
    if (!home.isEmpty())
        return withSlash(QDir(home).absolutePath());
    const QString program = programDir();
    // Tested on each call, so the answer follows a change of the folder's permissions. Only when
    // this fails does userDataDir run, which creates its folder as a side effect.
    if (::access(QFile::encodeName(program).constData(), W_OK) == 0)
        return program;
    return userDataDir();
}

QString programDir()
{
    // QCoreApplication's path is only safe to ask on the application's own thread.
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        return withSlash(QCoreApplication::applicationDirPath());
    // The kernel's link to the running program needs no application object, so this works on other
    // threads and before one exists.
    const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    return withSlash(QFileInfo(exe).absolutePath());
}

QString userDataDir()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored like an empty one, so the data folder does not depend on
    // the current directory.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    const QString data = withSlash(QDir::cleanPath(base + QStringLiteral("/vornplayer")));
    QDir().mkpath(data);
    return data;
}

QString settingsFilePath() { return appDir() + QStringLiteral("settings.ini"); }

int parseSettingInt(const QString& text, int defaultValue)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }
    if (i >= t.size())
        return defaultValue;
    // At least one digit must follow the prefix: a bare "0x" goes on to the decimal loop, which
    // stops at the x and gives the default.
    if (t.size() - i > 2 && t[i] == QLatin1Char('0')
        && (t[i + 1] == QLatin1Char('x') || t[i + 1] == QLatin1Char('X'))) {
        quint64 v = 0;
        for (qsizetype j = i + 2; j < t.size(); ++j) {
            const int d = hexDigit(t[j]);
            if (d < 0)
                return defaultValue;
            v = v * 16 + quint64(d);
            // Checked after each digit, so v stays within 32 bits before the next multiplication
            // and a long row of digits cannot wrap round to a valid number.
            if (v > 0xFFFFFFFFull)
                return defaultValue;
        }
        const auto bits = quint32(v);
        // The negation is done unsigned, modulo 2^32: "-0x10" gives 0xFFFFFFF0, which is -16.
        return negative ? int(0u - bits) : int(bits);
    }
    qint64 v = 0;
    for (qsizetype j = i; j < t.size(); ++j) {
        const char16_t u = t[j].unicode();
        if (u < '0' || u > '9')
            return defaultValue;
        v = v * 10 + (u - '0');
        // One more than INT_MAX is let through because the sign is not applied yet: "-2147483648"
        // is a valid int. The range check after the negation turns away the positive 2147483648.
        if (v > qint64(INT_MAX) + 1)
            return defaultValue;
    }
    if (negative)
        v = -v;
    if (v > INT_MAX || v < INT_MIN)
        return defaultValue;
    return int(v);
}

QString readSetting(const QString& section, const QString& key, const QString& defaultValue)
{
    return readFrom(IniFile(settingsFilePath()), section, key, defaultValue);
}

int readSettingInt(const QString& section, const QString& key, int defaultValue)
{
    return readIntFrom(IniFile(settingsFilePath()), section, key, defaultValue);
}

bool readSettingBool(const QString& section, const QString& key, bool defaultValue)
{
    // Any number but 0 is true. A stored word such as "true" is no number and gives the default,
    // which is why writeSetting stores booleans as 1 or 0.
    return readSettingInt(section, key, defaultValue ? 1 : 0) != 0;
}

QPoint readWindowPosition(const QString& section)
{
    // One IniFile serves both reads, so Left and Top come from the same state of the file.
    const IniFile ini(settingsFilePath());
    return QPoint(readIntFrom(ini, section, QStringLiteral("Left"), 0),
        readIntFrom(ini, section, QStringLiteral("Top"), 0));
}

void writeWindowPosition(const QString& section, const QPoint& topLeft)
{
    // Two separate writes, Left first; if this one throws, Top is not attempted.
    writeSetting(section, QStringLiteral("Left"), QString::number(topLeft.x()), kSettingInteger);
    writeSetting(section, QStringLiteral("Top"), QString::number(topLeft.y()), kSettingInteger);
}

void writeSetting(const QString& section, const QString& key, const QString& value, int kind)
{
    QString text;
    switch (kind) {
    case kSettingString:
        text = value;
        break;
    case kSettingInteger: {
        // Callers pass a decimal number; text that is no number writes nothing.
        bool ok = false;
        const int n = value.trimmed().toInt(&ok);
        if (!ok) {
            // Parsing with two different defaults tells failure from a real value: "0x10" gives 16
            // both times and is stored as "16", while "abc" gives 0 and 1 and is dropped.
            const int a = parseSettingInt(value, 0), b = parseSettingInt(value, 1);
            if (a != b)
                return;
            text = QString::number(a);
        } else {
            text = QString::number(n);
        }
        break;
    }
    case kSettingBoolean: {
        const QString t = value.trimmed();
        if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            text = QStringLiteral("1");
        else if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            text = QStringLiteral("0");
        else {
            // The same two-default test as for integers: "2" gives 2 twice and is stored as "1".
            const int a = parseSettingInt(t, 0), b = parseSettingInt(t, 1);
            if (a != b)
                return; // neither a boolean word nor a number: nothing to write
            text = a != 0 ? QStringLiteral("1") : QStringLiteral("0");
        }
        break;
    }
    default:
        return;
    }
    // Protection comes last, on the normalised text. An empty secret is written as it is, so
    // clearing one needs no key.
    if (isSecretKey(section, key) && !text.isEmpty()) {
        const std::optional<QString> sealed = protectValue(text);
        // Thrown before the settings file is touched, so a secret that cannot be protected is not
        // written in the clear; the error names the key file instead of settings.ini.
        if (!sealed)
            throw SettingsWriteError(protectedValueKeyFile());
        text = *sealed;
    }
    IniFile::writeValue(settingsFilePath(), section, key, text);
}

SettingsReader::SettingsReader()
    : ini_(settingsFilePath())
{
}

SettingsReader::SettingsReader(const QString& path)
    : ini_(path)
{
}

QString SettingsReader::read(
    const QString& section, const QString& key, const QString& defaultValue) const
{
    return readFrom(ini_, section, key, defaultValue);
}

int SettingsReader::readInt(const QString& section, const QString& key, int defaultValue) const
{
    return readIntFrom(ini_, section, key, defaultValue);
}

bool SettingsReader::readBool(const QString& section, const QString& key, bool defaultValue) const
{
    return readInt(section, key, defaultValue ? 1 : 0) != 0;
}

// ---- by a key of setting_keys.h ----------------------------------------------------------------

QString readSetting(const StringSetting& s)
{
    return readSetting(s.section.text(), s.keyName(), s.defaultText());
}

int readSetting(const IntSetting& s) { return readSettingInt(s.section.text(), s.keyName(), s.defaultValue); }

bool readSetting(const BoolSetting& s) { return readSettingBool(s.section.text(), s.keyName(), s.defaultValue); }

QString readSetting(const StringFamily& f, const QString& key)
{
    return readSetting(f.section.text(), key, QString::fromUtf8(f.defaultValue));
}

bool readSetting(const BoolFamily& f, const QString& key)
{
    return readSettingBool(f.section.text(), key, f.defaultValue);
}

// An IntFamily carries no default of its own, so the caller supplies one for each key.
int readSetting(const IntFamily& f, const QString& key, int defaultValue)
{
    return readSettingInt(f.section.text(), key, defaultValue);
}

namespace {
// These words are only an intermediate form: the boolean kind of writeSetting turns them into "1"
// and "0" before storing.
QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
} // namespace

void writeSetting(const StringSetting& s, const QString& value)
{
    writeSetting(s.section.text(), s.keyName(), value, kSettingString);
}

void writeSetting(const IntSetting& s, int value)
{
    // QString::number yields plain decimal text, so the integer branch accepts it and the write is
    // not skipped as unparsable.
    writeSetting(s.section.text(), s.keyName(), QString::number(value), kSettingInteger);
}

void writeSetting(const BoolSetting& s, bool value)
{
    writeSetting(s.section.text(), s.keyName(), boolText(value), kSettingBoolean);
}

void writeSetting(const StringFamily& f, const QString& key, const QString& value)
{
    writeSetting(f.section.text(), key, value, kSettingString);
}

void writeSetting(const BoolFamily& f, const QString& key, bool value)
{
    writeSetting(f.section.text(), key, boolText(value), kSettingBoolean);
}

// Unlike readSetting with the same constant, this looks in the instance's own ini_, which may be a
// file other than settings.ini.
QString SettingsReader::read(const StringSetting& s) const
{
    return read(s.section.text(), s.keyName(), s.defaultText());
}

int SettingsReader::read(const IntSetting& s) const
{
    return readInt(s.section.text(), s.keyName(), s.defaultValue);
}

bool SettingsReader::read(const BoolSetting& s) const
{
    return readBool(s.section.text(), s.keyName(), s.defaultValue);
}

bool SettingsReader::read(const BoolFamily& f, const QString& key) const
{
    return readBool(f.section.text(), key, f.defaultValue);
}

int SettingsReader::read(const IntFamily& f, const QString& key, int defaultValue) const
{
    return readInt(f.section.text(), key, defaultValue);
}

} // namespace vorn
