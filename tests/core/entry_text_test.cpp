#include "core/entry_text.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(EntryText, BareFileNameCutsFolderAndExtension)
{
    struct Case {
        const char* location;
        const char* expected;
    } cases[] = {
        { "/music/a.b.mp3", "a.b" },
        { "/music/README", "README" },
        { "song.ogg", "song" },
        { "/music.dir/track", "track" }, // a dot in a folder name is no extension
        { "/music/.hidden", "" },
        { "/music/a:b.mp3", "a:b" }, // a colon is part of a local file name
        { "http://radio.example/live.mp3", "//radio.example/live" },
        { "http://radio.example:8000/stream", "8000/stream" },
        { "ftp://host/dir/x.ogg", "//host/dir/x" },
        { "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        EXPECT_EQ(bareFileName(QString::fromUtf8(c.location)).toStdString(), c.expected);
    }
}

TEST(EntryText, DisplayTextByKindOfLocation)
{
    const QString err = QStringLiteral("Error");
    EXPECT_EQ(entryDisplayText(QStringLiteral("/m/a.mp3"), true, err), QStringLiteral("a"));
    EXPECT_EQ(entryDisplayText(QStringLiteral("http://h/a.mp3"), false, err), QStringLiteral("[S] http://h/a.mp3"));
    EXPECT_EQ(entryDisplayText(QStringLiteral("ftp://h/a.mp3"), false, err), QStringLiteral("[S] ftp://h/a.mp3"));
    // "https://" is not one of the two stream prefixes of the rebuilt texts
    EXPECT_EQ(entryDisplayText(QStringLiteral("https://h/a"), false, err), QStringLiteral("[Error] https://h/a"));
    EXPECT_EQ(entryDisplayText(QStringLiteral("/gone.mp3"), false, QStringLiteral("Fehler")),
        QStringLiteral("[Fehler] /gone.mp3"));
    EXPECT_TRUE(isNetworkLocation(QStringLiteral("https://x")));
    EXPECT_TRUE(isNetworkLocation(QStringLiteral("ftpx")));
    EXPECT_FALSE(isNetworkLocation(QStringLiteral("HTTP://x")));
}

} // namespace
} // namespace vorn
