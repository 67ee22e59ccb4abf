// The INI layer: private-profile read rules on well-formed and damaged files, and writes that
// change one line only.
#include "core_test_home.h"

#include "atomic_file.h"
#include "ini_file.h"
#include "settings.h"

#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

using vorn::IniFile;

namespace {

// One row of the table that the read tests and two of the write tests share, so a new row must
// also hold when its key is written. In the write tests a row with an expected value means
// "replace a line", and one without means "add a line".
struct ReadCase {
    const char* name;
    QByteArray file;
    const char* section;
    const char* key;
    std::optional<QString> expected; // nullopt: the default applies
};

// Bytes of a literal, embedded NULs included.
template <size_t N> QByteArray raw(const char (&text)[N]) { return QByteArray(text, N - 1); }

// Three MiB without a line end, an equals sign or a bracket, so the parser has to pass over it as
// one line or one name.
QByteArray megabyteLine() { return QByteArray(3 * 1024 * 1024, 'x'); }

std::vector<ReadCase> readCases()
{
    using namespace Qt::StringLiterals;
    // A row with an embedded NUL must go through raw(), because a QByteArray made from a plain
    // char pointer ends at the first NUL and the rest of the input would silently be lost.
    return {
        { "plain", "[a]\r\nk=v\r\n", "a", "k", u"v"_s },
        { "byte-order mark", "\xEF\xBB\xBF[settings]\r\nLanguage=Deutsch\r\n", "settings",
            "Language", u"Deutsch"_s },
        { "mark before a key-less first line", "\xEF\xBB\xBF\r\n[a]\nk=1", "a", "k", u"1"_s },
        { "CR-only line ends", "[a]\rk=1\rj=2\r", "a", "j", u"2"_s },
        { "mixed line ends", "[a]\r\nk=1\nj=2\rl=3\n\rm=4", "a", "l", u"3"_s },
        { "mixed line ends, last line", "[a]\r\nk=1\nj=2\rl=3\n\rm=4", "a", "m", u"4"_s },
        { "no trailing line end", "[a]\nk=v", "a", "k", u"v"_s },
        { "section names ignore case", "[SETTINGS]\nLANGUAGE=x\n", "settings", "language", u"x"_s },
        { "duplicate section: first wins", "[a]\nk=1\n[b]\nx=1\n[A]\nk=2\nm=3\n", "a", "k",
            u"1"_s },
        { "duplicate section: its keys are never read", "[a]\nk=1\n[A]\nm=3\n", "a", "m",
            std::nullopt },
        { "duplicate key: first wins", "[a]\nk=1\nK=2\n", "a", "k", u"1"_s },
        { "keys before any section are ignored", "k=0\n[a]\nj=1\n", "a", "k", std::nullopt },
        { "blanks around names and values", "[a]\n \t key  =  a value \t\n", "a", " KEY ",
            u"a value"_s },
        { "blanks inside the brackets", "[ a ]\nk=1\n", "a", "k", u"1"_s },
        { "indented section", "   [a]   \nk=1\n", "a", "k", u"1"_s },
        { "double quotes removed", "[a]\nk=\"x y\"\n", "a", "k", u"x y"_s },
        { "single quotes removed", "[a]\nk='x'\n", "a", "k", u"x"_s },
        { "unmatched quotes kept", "[a]\nk=\"x'\n", "a", "k", u"\"x'"_s },
        { "lone quote kept", "[a]\nk=\"\n", "a", "k", u"\""_s },
        { "empty value is present", "[a]\nk=\n", "a", "k", u""_s },
        { "value with =", "[a]\nurl=http://h/?a=b\n", "a", "url", u"http://h/?a=b"_s },
        { "line without = is no key", "[a]\nfoo\n", "a", "foo", std::nullopt },
        { "comment line is no key", "[a]\n;k=1\n", "a", ";k", std::nullopt },
        { "unclosed bracket is no section", "[a\nk=1\n", "a", "k", std::nullopt },
        { "unclosed bracket leaves the section open", "[a]\n[b\nk=1\n", "a", "k", u"1"_s },
        { "binary garbage before a section",
            raw("\x00\xFF\xFE garbage=\x01\x02[x\n\x00\x00\n[a]\nk=v\n"), "a", "k", u"v"_s },
        { "binary garbage inside a section", raw("[a]\n\x80\x81\xC0=\x00\xFF\nk=v\n"), "a", "k",
            u"v"_s },
        { "megabyte line without =", "[a]\n" + megabyteLine() + "\nk=v\n", "a", "k", u"v"_s },
        { "megabyte section name", "[" + megabyteLine() + "]\nk=1\n[a]\nk=2", "a", "k", u"2"_s },
        { "UTF-8 names and values", "[Größe]\nSchlüssel=東京\n", "Größe", "schlüssel", u"東京"_s },
        { "missing section", "[a]\nk=1\n", "b", "k", std::nullopt },
        { "byte-order mark inside the file is part of a name", "[a]\n\xEF\xBB\xBFk=1\nk=2\n", "a",
            "k", u"2"_s },
        { "no-break space is part of a name", "[a]\n\xC2\xA0k=1\n", "a", "\xC2\xA0k", u"1"_s },
        { "no-break space name is not the plain name", "[a]\n\xC2\xA0k=1\n", "a", "k",
            std::nullopt },
        { "empty file", "", "a", "k", std::nullopt },
        { "a name that folds to plain ASCII is that name (Kelvin sign)",
            "[a]\n\xE2\x84\xAA=1\nk=2\n", "a", "K", u"1"_s },
        { "looked up by a name that folds to plain ASCII", "[a]\nk=1\n", "a", "\xE2\x84\xAA",
            u"1"_s },
        { "UTF-8 duplicate key: first wins", "[a]\nSCHLÜSSEL=1\nschlüssel=2\n", "a", "Schlüssel",
            u"1"_s },
        { "UTF-8 duplicate section: first wins", "[ÄRA]\nk=1\n[ära]\nk=2\nj=3\n", " äRA ", "k",
            u"1"_s },
    };
}

// What changed between two byte strings: the differing middle of each, after the longest
// common prefix and suffix.
std::pair<QByteArray, QByteArray> changedMiddle(const QByteArray& before, const QByteArray& after)
{
    // For "k=1\n" and "k=2\n" the common prefix is 2 bytes and the common suffix 1, which gives
    // "1" and "2".
    qsizetype p = 0;
    while (p < before.size() && p < after.size() && before[p] == after[p])
        ++p;
    // The suffix may only use bytes after the prefix, or the two would overlap and the lengths
    // below turn negative. For "aa" and "aaa" the prefix takes 2 bytes, the suffix none, and the
    // result is "" and "a".
    qsizetype s = 0;
    while (s < before.size() - p && s < after.size() - p
        && before[before.size() - 1 - s] == after[after.size() - 1 - s])
        ++s;
    return { before.mid(p, before.size() - p - s), after.mid(p, after.size() - p - s) };
}

// Without the blanks that the INI layer strips (a no-break space stays).
QString asciiTrimmed(QString s)
{
    // QString::trimmed() would not do here: it also strips a no-break space, and the tests would
    // then take two different keys for the same one.
    while (!s.isEmpty() && (s.front() == u' ' || s.front() == u'\t'))
        s.remove(0, 1);
    while (!s.isEmpty() && (s.back() == u' ' || s.back() == u'\t'))
        s.chop(1);
    return s;
}

// Looks for a lone CR as well, since the table has files whose lines end in CR only.
bool hasLineBreak(const QByteArray& b) { return b.contains('\n') || b.contains('\r'); }

} // namespace

// Looks each row up in two ways: value() tells a missing key (nullopt) from an empty one, while
// read() puts the default in place of a missing key only. The row "k=" must therefore give an
// empty string from both calls, not "DEFAULT".
TEST(IniFileRead, FollowsPrivateProfileRules)
{
    for (const ReadCase& c : readCases()) {
        SCOPED_TRACE(c.name);
        const IniFile ini = IniFile::fromBytes(c.file);
        const QString section = QString::fromUtf8(c.section);
        const QString key = QString::fromUtf8(c.key);
        EXPECT_EQ(ini.value(section, key), c.expected);
        EXPECT_EQ(ini.read(section, key, QStringLiteral("DEFAULT")),
            c.expected.value_or(QStringLiteral("DEFAULT")));
    }
}

// Feeds the names that sections() and keys() list back into hasSection() and contains(). Listing
// and lookup must normalise names alike; a name trimmed or folded in one but not in the other
// would be listed yet not found.
TEST(IniFileRead, EveryListedKeyIsFound)
{
    std::vector<QByteArray> files;
    for (const ReadCase& c : readCases())
        files.push_back(c.file);
    // Found by fuzzing: a byte-order mark, then a tab, starting a key name.
    files.push_back(raw("[Z\x0c\xc6]\n\r\xef\xbb\xbf\t\x01\x9a\xff\xff=G\x0b\x06[Z\r\xff=\x00"
                        "\x14'\xff\xff=\x06[\x0b\r"));
    // The failing input is printed in hex because it may hold NULs and bytes that are not text.
    for (const QByteArray& file : files) {
        const IniFile ini = IniFile::fromBytes(file);
        for (const QString& section : ini.sections()) {
            EXPECT_TRUE(ini.hasSection(section));
            for (const QString& key : ini.keys(section))
                EXPECT_TRUE(ini.contains(section, key)) << file.toHex().toStdString();
        }
    }
}

// Large sections: every key is found with its first value, duplicates in other letter cases
// are not keys of their own, and names that only share a prefix stay apart.
TEST(IniFileRead, LargeSectionKeepsEveryFirstKey)
{
    // The file holds 40000 lines in the first section: File1 to File20000 with their own values,
    // then the same names in capitals, counted down, all with the value "dup".
    constexpr int kKeys = 20000;
    QByteArray file = "[playlist]\n";
    for (int i = 1; i <= kKeys; ++i)
        file += "File" + QByteArray::number(i) + "=f" + QByteArray::number(i) + "\n";
    for (int i = kKeys; i >= 1; --i)
        file += "FILE" + QByteArray::number(i) + "=dup\n";
    file += "[second]\nfile1=other\n";
    const IniFile ini = IniFile::fromBytes(file);
    // Exactly 20000 keys shows that the capital spellings added none, and the section is asked for
    // in another letter case as well.
    EXPECT_EQ(ini.keys(QStringLiteral("PLAYLIST")).size(), kKeys);
    for (int i = 1; i <= kKeys; ++i) {
        const QString n = QString::number(i);
        // ASSERT ends the test at the first wrong key, where EXPECT could print up to 20000
        // failures.
        ASSERT_EQ(ini.read(QStringLiteral("playlist"), QStringLiteral("file") + n, QString()),
            QStringLiteral("f") + n);
    }
    // These names lie just outside both ends of the range. File20001 also begins with the existing
    // name File2000, so a match on a prefix would show up here.
    EXPECT_FALSE(ini.contains(QStringLiteral("playlist"), QStringLiteral("File0")));
    EXPECT_FALSE(ini.contains(QStringLiteral("playlist"), QStringLiteral("File20001")));
    // The same key name exists in both sections, so a lookup that ignored the section would return
    // "f1".
    EXPECT_EQ(ini.value(QStringLiteral("Second"), QStringLiteral("FILE1")), u"other");
}

TEST(IniFileRead, ValuesAreCutTo2047Characters)
{
    const QByteArray longValue(2 * 1024 * 1024, 'v');
    const IniFile ini = IniFile::fromBytes("[a]\nk=" + longValue + "\nj=2\n");
    // The limit belongs to read() alone; value() below returns all 2 MiB. The key after the long
    // line must still be found.
    EXPECT_EQ(ini.read("a", "k", "").size(), 2047);
    EXPECT_EQ(ini.value("a", "k")->size(), longValue.size()); // the raw value is whole
    EXPECT_EQ(ini.read("a", "j", ""), "2");

    // A character outside the BMP straddling the cut is dropped whole, not halved.
    const QString value = QString(2046, QLatin1Char('a')) + QString::fromUtf8("😀") + "b";
    // The emoji takes two UTF-16 units, at positions 2047 and 2048. A plain cut at 2047 would keep
    // only the first half, so the result has to be one unit shorter, 2046.
    const QString read = IniFile::fromBytes("[a]\nk=" + value.toUtf8()).read("a", "k", "");
    EXPECT_EQ(read, QString(2046, QLatin1Char('a')));
}

TEST(IniFileRead, ListsSectionsAndKeysInFileOrder)
{
    // Three entries must stay out of the lists: "x=0" stands before any section, "B" repeats "b",
    // and "[ONE]" repeats "[One]", so its key "c" is not listed either. The spelling and order of
    // the first occurrence are kept.
    const IniFile ini = IniFile::fromBytes("x=0\n[One]\nb=1\na=2\nB=3\n[two]\n[ONE]\nc=4\n");
    EXPECT_EQ(ini.sections(), QStringList({ "One", "two" }));
    EXPECT_EQ(ini.keys("one"), QStringList({ "b", "a" }));
    EXPECT_TRUE(ini.keys("two").isEmpty());
    // A missing section gives the same empty list as the empty section "two"; only hasSection()
    // can tell them apart.
    EXPECT_TRUE(ini.keys("three").isEmpty());
}

TEST(IniFileRead, NumbersUseTheSettingsRules)
{
    const IniFile ini = IniFile::fromBytes("[a]\nhex=0x10\nbad=12abc\nt=true\nfive=5\nzero=0\n");
    EXPECT_EQ(ini.readInt("a", "hex", 7), 16);
    // A number followed by letters is rejected as a whole and gives the default 7, not 12.
    EXPECT_EQ(ini.readInt("a", "bad", 7), 7);
    EXPECT_EQ(ini.readInt("a", "missing", 7), 7);
    // "true" is not a number, so readBool() returns whichever default it is given. The two calls
    // differ only in that default, which proves the text itself is not understood.
    EXPECT_TRUE(ini.readBool("a", "t", true));
    EXPECT_FALSE(ini.readBool("a", "t", false));
    // The defaults here are the opposite of the expected results, so falling back to them would
    // fail the test.
    EXPECT_TRUE(ini.readBool("a", "five", false));
    EXPECT_FALSE(ini.readBool("a", "zero", true));
}

TEST(IniFileWrite, ChangesOnlyTheOneLineOnEveryInput)
{
    // Every damaged input of the read table: setting a key keeps every other line as it was,
    // reads back, and leaves the other lookups unchanged.
    for (const ReadCase& c : readCases()) {
        SCOPED_TRACE(c.name);
        const IniFile before = IniFile::fromBytes(c.file);
        const QString section = QString::fromUtf8(c.section);
        const QString key = QString::fromUtf8(c.key);
        // withValue() returns the new bytes and leaves the object alone, so "before" can still
        // serve for comparison further down.
        const QByteArray written = before.withValue(section, key, QStringLiteral("NEW"));
        const IniFile after = IniFile::fromBytes(written);
        if (!key.startsWith(QLatin1Char(';'))) { // a ";" line is a comment, also when written
            EXPECT_EQ(after.value(section, key), QStringLiteral("NEW"));
        }
        const auto [removed, added] = changedMiddle(c.file, written);
        // An existing key has its line replaced, so neither side of the difference may contain a
        // line break. A missing key may only insert bytes: writing k into section b of
        // "[a]\nk=1\n" removes nothing and adds "[b]\nk=NEW\n", where line breaks are expected.
        if (c.expected) {
            EXPECT_FALSE(hasLineBreak(removed)) << "more than one line changed";
            EXPECT_FALSE(hasLineBreak(added));
        } else {
            EXPECT_TRUE(removed.isEmpty()) << "existing bytes changed";
        }
        // Every other key of the file still reads the same.
        for (const QString& s : before.sections()) {
            for (const QString& k : before.keys(s)) {
                // Skips the key just written, whose value was meant to change. The table's names
                // need trimming first, since rows such as " KEY " are looked up with blanks that
                // the listed names do not have.
                if (s.compare(asciiTrimmed(section), Qt::CaseInsensitive) == 0
                    && k.compare(asciiTrimmed(key), Qt::CaseInsensitive) == 0)
                    continue;
                EXPECT_EQ(after.value(s, k), before.value(s, k))
                    << s.toStdString() << "/" << k.toStdString();
            }
        }
    }
}

// Requires withValues() to give the same bytes as calling withValue() for each pair on a freshly
// parsed file. That fixes the order of the new keys, their line ends and the section they go to,
// not only the values that read back.
TEST(IniFileWrite, ManyKeysAtOnceEqualOneAfterAnother)
{
    for (const ReadCase& c : readCases()) {
        SCOPED_TRACE(c.name);
        if (c.key[0] == ';')
            continue; // a written ";" key is a comment line, which later keys do not follow
        const QString section = QString::fromUtf8(c.section);
        // The pairs mix one key that may already exist with three new ones, one of them with a
        // line break in its value and one with an empty value.
        const QList<QPair<QString, QString>> values = { { QString::fromUtf8(c.key), "A" },
            { "new1", "B" }, { "NEW2", "C\nD" }, { "new3", "" } };
        QByteArray oneByOne = c.file;
        for (const auto& kv : values)
            oneByOne = IniFile::fromBytes(oneByOne).withValue(section, kv.first, kv.second);
        EXPECT_EQ(IniFile::fromBytes(c.file).withValues(section, values), oneByOne);
    }
}

TEST(IniFileWrite, PlacesNewKeysAndSectionsAsTheProfileFunctionsDo)
{
    struct Case {
        const char* name;
        QByteArray before;
        const char* section;
        const char* key;
        const char* value;
        QByteArray after;
    };
    // Line ends follow the file: LF or CR where it uses them, CRLF where it has none yet, as in
    // the rows for a new file and for a lone byte-order mark. A last line without an end gets one
    // before anything is appended. In the row with line breaks in a value, CR and LF each become
    // one blank, so "x\r\n[b]\nj=1" is stored as "x  [b] j=1"; written as it is, it would open a
    // section b.
    const Case cases[] = {
        { "new file", "", "settings", "Mode", "2", "[settings]\r\nMode=2\r\n" },
        { "new section at the end", "[a]\nk=1\n", "b", "x", "y", "[a]\nk=1\n[b]\nx=y\n" },
        { "new section after a last line without line end", "[a]\nk=1", "b", "x", "y",
            "[a]\nk=1\n[b]\nx=y\n" },
        { "new key after the section's last key", "[a]\nk=1\n\n[b]\nj=2\n", "A", "m", "3",
            "[a]\nk=1\nm=3\n\n[b]\nj=2\n" },
        { "new key into an empty section", "[a]\n[b]\n", "a", "k", "1", "[a]\nk=1\n[b]\n" },
        { "new key after a last line without line end", "[a]\r\nk=1", "a", "j", "2",
            "[a]\r\nk=1\r\nj=2\r\n" },
        { "new key goes into the first of duplicate sections", "[a]\nk=1\n[A]\nj=2\n", "a", "j",
            "9", "[a]\nk=1\nj=9\n[A]\nj=2\n" },
        { "existing key keeps its spelling and place", "[S]\n  Mode = 1 \nx=2\n", "s", "MODE", "4",
            "[S]\n  Mode=4\nx=2\n" },
        { "first of duplicate keys is changed", "[a]\nk=1\nk=2\n", "a", "k", "3",
            "[a]\nk=3\nk=2\n" },
        { "empty value kept as key=", "[a]\nk=1\n", "a", "k", "", "[a]\nk=\n" },
        { "CR-only file gets CR line ends", "[a]\rk=1\r", "a", "j", "2", "[a]\rk=1\rj=2\r" },
        { "line breaks in a value become spaces", "[a]\n", "a", "k", "x\r\n[b]\nj=1",
            "[a]\nk=x  [b] j=1\n" },
        { "byte-order mark kept", "\xEF\xBB\xBF[a]\nk=1\n", "a", "k", "2",
            "\xEF\xBB\xBF[a]\nk=2\n" },
        { "keys before any section kept", "k=0\n", "a", "k", "1", "k=0\n[a]\nk=1\n" },
        { "file of a byte-order mark only", "\xEF\xBB\xBF", "a", "k", "1",
            "\xEF\xBB\xBF[a]\r\nk=1\r\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray written = IniFile::fromBytes(c.before).withValue(
            QString::fromUtf8(c.section), QString::fromUtf8(c.key), QString::fromUtf8(c.value));
        // Compares all bytes, so a change to an untouched line fails here even if every key still
        // reads back correctly.
        EXPECT_EQ(written, c.after);
    }
}

// The file counts in these tests hold only while tempPath() starts without files of its own.
class IniFileOnDisk : public vorn::test::CoreHome { };

TEST_F(IniFileOnDisk, WriteKeepsPermissionsAndSymlink)
{
    const QString real = tempPath() + "/real.ini";
    const QString link = tempPath() + "/link.ini";
    writeBytes(real, "[a]\nk=1\n");
    ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0640), 0);
    ASSERT_TRUE(QFile::link(real, link));

    // Writes through the link. Renaming a new file onto the link's own path would replace the link
    // with a plain file and leave real.ini unchanged, which the checks on both paths would show.
    IniFile::writeValue(link, "a", "j", "2");

    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &st), 0);
    // The mask drops the file type bits from st_mode and keeps the permission and set-id bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readBytes(real), "[a]\nk=1\nj=2\n");
    // No temporary file is left behind.
    EXPECT_EQ(QDir(tempPath()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(IniFileOnDisk, WriteOfTheValueAlreadyThereLeavesTheFileInPlace)
{
    const QString path = tempPath() + "/s.ini";
    writeBytes(path, "[a]\r\nk=1\r\n");
    // The inode number shows whether the file was replaced, which equal contents cannot. It is 0
    // if stat() fails.
    const auto inode = [&path] {
        struct stat st { };
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const ino_t before = inode();
    IniFile::writeValue(path, "A", "K", "1"); // names match without regard to case
    EXPECT_EQ(inode(), before);
    EXPECT_EQ(readBytes(path), "[a]\r\nk=1\r\n");
    IniFile::writeValue(path, "a", "k", "2");
    // The counterpart of the check above: a real change does put a new file in place, so an equal
    // inode there means that no replacement took place.
    EXPECT_NE(inode(), before);
    EXPECT_EQ(readBytes(path), "[a]\r\nk=2\r\n");
    EXPECT_EQ(QDir(tempPath()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(IniFileOnDisk, FailedWriteRaisesUnableToWrite)
{
    struct Case {
        const char* name;
        QString path;
    };
    ASSERT_TRUE(QDir().mkpath(tempPath() + "/dir.ini"));
    const Case cases[] = {
        { "folder missing", tempPath() + "/no/such/folder/settings.ini" },
        { "path is a folder", tempPath() + "/dir.ini" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A try block instead of EXPECT_THROW, because the message and the path carried by the
        // error are checked too. ADD_FAILURE is reached only when writeValue() returns normally,
        // and the loop then goes on with the next row.
        try {
            IniFile::writeValue(c.path, "a", "k", "v");
            ADD_FAILURE() << "no error raised";
        } catch (const vorn::SettingsWriteError& e) {
            EXPECT_EQ(e.message(), "Unable to write to " + c.path);
            EXPECT_EQ(e.path(), c.path);
        }
    }
}

TEST_F(IniFileOnDisk, WriteProtectedFileRaisesAndStaysAsItIs)
{
    const QString path = tempPath() + "/s.ini";
    writeBytes(path, "[a]\nk=1\n");
    // Replacing a file by rename needs write permission on the folder, not on the file, so the
    // writer has to respect the file's own read-only mode for this to raise. The test has no
    // exception for root and expects the error there too.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    try {
        IniFile::writeValue(path, "a", "k", "2");
        ADD_FAILURE() << "no error raised";
    } catch (const vorn::SettingsWriteError& e) {
        EXPECT_EQ(e.message(), "Unable to write to " + path);
    }
    EXPECT_EQ(readBytes(path), "[a]\nk=1\n");
}

TEST_F(IniFileOnDisk, WriteProtectedFolderRaisesAndKeepsTheFile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into write-protected folders";
    const QString folder = tempPath() + "/ro";
    ASSERT_TRUE(QDir().mkpath(folder));
    writeBytes(folder + "/s.ini", "[a]\nk=1\n");
    // Mode 0555 still lets the folder be entered and its files read, but nothing can be created or
    // renamed in it. The file itself stays writable, so the error must come from the folder.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    // EXPECT_THROW lets the test go on after a failure, so the chmod back to 0755 is reached in
    // any case.
    EXPECT_THROW(IniFile::writeValue(folder + "/s.ini", "a", "k", "2"), vorn::SettingsWriteError);
    // Also when the value is already there: the write could not have been carried out.
    EXPECT_THROW(IniFile::writeValue(folder + "/s.ini", "a", "k", "1"), vorn::SettingsWriteError);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_EQ(readBytes(folder + "/s.ini"), "[a]\nk=1\n");
}

TEST_F(IniFileOnDisk, MissingFileReadsAsEmpty)
{
    // Opening a missing file raises no error. read() then gives the default just as for a missing
    // key, and exists() is what tells the two apart.
    const IniFile ini(tempPath() + "/absent.ini");
    EXPECT_FALSE(ini.exists());
    EXPECT_EQ(ini.read("a", "k", "d"), "d");
}
