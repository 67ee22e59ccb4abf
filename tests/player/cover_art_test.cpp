// Album art: embedded pictures of the tagged formats and folder images become small re-encoded
// files of the cover cache; pictures that are no image, cut short, too large or not files give
// no cover and leave the cache as it was.
#include "cover_fixtures.h"
#include "player_test_env.h"

#include "core/cover_cache.h"
#include "player/trackinfo/cover_art.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

#include <atomic>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace vorn {
namespace {

    using test::frontCover;
    using test::solidPicture;
    using test::withPictures;

    // The checksum that ends a PNG chunk, taken bit by bit: all ones to start with, the reflected
    // polynomial, and the complement at the end. The four letters IEND with no body give
    // 0xAE426082, as in the last chunk of a PNG file.
    quint32 crc32(const QByteArray& data)
    {
        quint32 crc = 0xFFFFFFFFu;
        for (const char c : data) {
            crc ^= quint8(c);
            // 0u - (crc & 1u) is a mask: all ones when the lowest bit is set, zero otherwise, so
            // the polynomial is mixed in just for a set bit, without a branch.
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    }

    // PNG stores its numbers with the highest byte first, whatever the machine's order: 50000 is
    // 0xC350 and becomes 00 00 C3 50.
    QByteArray bigEndian(quint32 v)
    {
        const char bytes[] = { char(v >> 24), char(v >> 16), char(v >> 8), char(v) };
        // The length is given because the bytes may hold zeros, at which a plain C string would
        // end.
        return QByteArray(bytes, 4);
    }

    // Length, type, body, checksum. The length counts the body alone, while the checksum covers
    // type and body; a mix-up would make a reader refuse the chunk before it gets to the claimed
    // size.
    QByteArray pngChunk(const char* type, const QByteArray& body)
    {
        const QByteArray typed = QByteArray(type) + body;
        return bigEndian(quint32(body.size())) + typed + bigEndian(crc32(typed));
    }

    // A small valid-looking PNG whose header claims width x height RGBA pixels: its data is a
    // few compressed rows of zeros, as a decompression bomb starts.
    QByteArray pngClaiming(quint32 width, quint32 height)
    {
        // After width and height come 8 bits per channel, colour type 6 (RGBA), and zeros for
        // compression, filter and interlace: 13 bytes in all. The explicit 5 keeps the three
        // trailing zeros.
        const QByteArray header = bigEndian(width) + bigEndian(height) + QByteArray("\x08\x06\x00\x00\x00", 5);
        const QByteArray zlib = qCompress(QByteArray(64 * 1024, '\0')).mid(4); // without Qt's length prefix
        return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", zlib)
            + pngChunk("IEND", {});
    }

    // A JPEG of noise (a long scan), cut in the middle.
    QByteArray truncatedJpeg()
    {
        // Noise hardly compresses, so the scan makes up nearly all of the file and half of the
        // bytes still holds the whole header: the picture starts well and breaks off in its data.
        QImage noise(600, 600, QImage::Format_RGB32);
        // A fixed seed gives the same noise, and so the same cut, on each run.
        QRandomGenerator random(3);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, random.generate() | 0xFF000000u);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(noise.save(&buffer, "JPEG"));
        return bytes.left(bytes.size() / 2);
    }

    // Tells a file left in place from one written elsewhere and renamed over it: the new file has
    // another inode number although the path is the same. 0 stands for a file that could not be
    // looked at.
    ino_t inode(const QString& path)
    {
        struct stat st { };
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
    }

    class CoverArtTest : public test::PlayerHome {
    protected:
        QString cacheFolder() const { return home() + QStringLiteral("covers/"); }
        // Hidden files count too, so a temporary file left behind under a dotted name would be
        // noticed. A cache folder that does not exist yet gives an empty list.
        QStringList cachedFiles() const { return QDir(cacheFolder()).entryList(QDir::Files | QDir::Hidden); }
        // A folder of its own for one case, with an untagged tone in it.
        QString folderWithTone(const QString& name)
        {
            // The name must be new within a test: QFile::copy does not overwrite, so a second call
            // with the same name would fail the expectation below.
            const QString folder = home() + name + QLatin1Char('/');
            EXPECT_TRUE(QDir().mkpath(folder));
            EXPECT_TRUE(QFile::copy(test::mediaFixture("notags.mp3"), folder + QStringLiteral("tone.mp3")));
            return folder;
        }
    };

    TEST_F(CoverArtTest, PicturesBecomeSmallReencodedFilesOfTheCacheNamedByTheirHash)
    {
        struct Case {
            const char* name;
            QByteArray picture;
            std::function<QString(const QByteArray&)> audio; // the file that holds or sits beside it
            QColor colour;
            QSize size; // of the cached cover
            const char* extension;
        };
        // The colours are far apart compared with the tolerance of sameColour, so a cover taken
        // from another case would not pass.
        const QColor red(220, 20, 30), green(20, 200, 40), blue(30, 40, 210), yellow(230, 220, 20);
        const QColor halfCyan(0, 200, 200, 128);
        // Returns a function that makes the audio file later, when the loop hands it the picture.
        // The copies in [=] are needed because that function outlives this call; the pointers in
        // them lead to string literals.
        auto embedded = [this](const char* base, const char* dest, const char* mime) {
            return [=, this](const QByteArray& picture) {
                return withPictures(base, home() + QLatin1String(dest), { frontCover(picture, mime) });
            };
        };
        // The same for a picture beside the audio file. The tone there has no tags, so the cover
        // can come from the folder image alone.
        auto beside = [this](const char* folder, const char* name) {
            return [=, this](const QByteArray& picture) {
                const QString dir = folderWithTone(QLatin1String(folder));
                test::writeFile(dir + QLatin1String(name), picture);
                return dir + QStringLiteral("tone.mp3");
            };
        };
        // Sizes are fitted into 512 x 512 with their proportions kept: 800 x 600 is scaled by 0.64
        // to 512 x 384, 600 x 1200 becomes 256 x 512, and 300 x 200 fits already and stays. Opaque
        // pictures end as .jpg whatever they came as, the half transparent one as .png.
        const Case cases[] = {
            { "MP3 APIC, JPEG larger than the cover size", solidPicture(800, 600, red),
                embedded("tone.mp3", "apic.mp3", "image/jpeg"), red, { 512, 384 }, ".jpg" },
            { "FLAC PICTURE, small PNG: never enlarged", solidPicture(300, 200, green, "PNG"),
                embedded("tone.flac", "picture.flac", "image/png"), green, { 300, 200 }, ".jpg" },
            { "Vorbis METADATA_BLOCK_PICTURE, WebP", solidPicture(1024, 1024, blue, "WEBP"),
                embedded("tone.ogg", "picture.ogg", "image/webp"), blue, { 512, 512 }, ".jpg" },
            { "MP4 covr, PNG with transparency stays PNG", solidPicture(600, 1200, halfCyan, "PNG"),
                embedded("tone.m4a", "covr.m4a", "image/png"), halfCyan, { 256, 512 }, ".png" },
            { "folder image in any letter case", solidPicture(2000, 1000, yellow),
                beside("upper", "Cover.JPG"), yellow, { 512, 256 }, ".jpg" },
            { "folder WebP", solidPicture(700, 700, green, "WEBP"), beside("webp", "folder.webp"),
                green, { 512, 512 }, ".jpg" },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const QString audio = c.audio(c.picture);
            const QString file = coverFile(audio);
            // The key is taken from the picture's original bytes, not from the re-encoded ones, so
            // the name can be worked out before anything is decoded.
            ASSERT_EQ(file, cacheFolder() + coverKey(c.picture) + QLatin1String(c.extension));
            const QImage cover(file);
            ASSERT_FALSE(cover.isNull());
            EXPECT_EQ(cover.size(), c.size);
            // The centre lies away from the edges, where scaling could blend the colour.
            // sameColour compares red, green and blue only, hence the separate look at alpha: 128
            // for the half transparent picture, 255 for the rest.
            const QColor centre = cover.pixelColor(cover.width() / 2, cover.height() / 2);
            EXPECT_TRUE(test::sameColour(centre, c.colour)) << centre.name(QColor::HexArgb).toStdString();
            EXPECT_NEAR(centre.alpha(), c.colour.alpha(), 2);
            // Holds for the 300 x 200 picture too: even one that needs no scaling is written anew
            // and not copied as it came.
            EXPECT_NE(test::readFile(file), c.picture);

            // Found again by its picture's hash, not made anew.
            const ino_t made = inode(file);
            EXPECT_EQ(coverFile(audio), file);
            EXPECT_EQ(inode(file), made);
        }
        // Six different pictures, six files: the second lookups added none, and nothing temporary
        // stayed behind.
        EXPECT_EQ(cachedFiles().size(), qsizetype(std::size(cases)));
    }

    TEST_F(CoverArtTest, FolderImagesByNameThenExtensionAndTheEmbeddedPictureFirst)
    {
        const QString folder = folderWithTone(QStringLiteral("album"));
        // Each removed in turn: the next one in the order of names, then of extensions.
        const char* const ranked[] = { "cover.jpg", "COVER.png", "Folder.jpeg", "folder.webp", "front.jpg", "album.png" };
        // The bytes are PNG under each of these names, so the order found below rests on the names
        // alone.
        for (const char* name : ranked)
            test::writeFile(folder + QLatin1String(name), solidPicture(20, 20, Qt::red, "PNG"));
        // Names and types that are no folder image.
        for (const char* name : { "covers.jpg", "cover.gif", "my cover.jpg", "back.jpg", ".cover.jpg" })
            test::writeFile(folder + QLatin1String(name), solidPicture(20, 20, Qt::red, "PNG"));
        const QString tone = folder + QStringLiteral("tone.mp3");
        for (const char* name : ranked) {
            SCOPED_TRACE(name);
            // The name comes back in the letter case it has on the disk, as COVER.png and
            // Folder.jpeg show.
            EXPECT_EQ(folderCoverFile(tone), folder + QLatin1String(name));
            ASSERT_TRUE(QFile::remove(folder + QLatin1String(name)));
        }
        // The five other files are still there: a longer name, another type, a word in front,
        // another name and a leading dot do not count.
        EXPECT_EQ(folderCoverFile(tone), QString());

        // A picture in the tags is preferred to the folder's; one that is no image leaves the
        // place to the folder image.
        test::writeFile(folder + QStringLiteral("cover.png"), solidPicture(40, 40, Qt::blue, "PNG"));
        // Red in the tags against blue in the folder, so the colour of the cover tells which of
        // the two was used.
        const QString tagged = withPictures("tone.mp3", folder + QStringLiteral("tagged.mp3"),
            { frontCover(solidPicture(40, 40, Qt::red)) });
        EXPECT_TRUE(test::sameColour(QImage(coverFile(tagged)).pixelColor(20, 20), Qt::red));
        // frontCover labels the text image/jpeg by default; the label does not help, as the bytes
        // cannot be decoded.
        const QString text = withPictures("tone.mp3", folder + QStringLiteral("text.mp3"),
            { frontCover("this is no picture") });
        EXPECT_TRUE(test::sameColour(QImage(coverFile(text)).pixelColor(20, 20), Qt::blue));
    }

    TEST_F(CoverArtTest, BadPicturesGiveNoCoverAndChangeNothing)
    {
        struct Case {
            const char* name;
            std::function<QString(const QString& folder)> make; // returns the audio file
        };
        // Writes the tagged file beside the untagged tone and adds no folder image, so there is
        // nothing to fall back on once the embedded picture is refused.
        auto embedded = [](const QByteArray& picture, const char* mime) {
            return [=](const QString& folder) {
                return withPictures("tone.mp3", folder + QStringLiteral("tagged.mp3"), { frontCover(picture, mime) });
            };
        };
        // The two claimed sizes are far beyond the few bytes of their files: at 4 bytes a pixel,
        // 10000 x 10000 needs 400 MB and 50000 x 50000 needs 10 GB. The 1 x 100000 picture is a
        // proper PNG, but fitted to a height of 512 its width would be 0.005 pixels.
        const Case cases[] = {
            { "picture frame that is no image", embedded("plain text, not a picture", "image/jpeg") },
            { "truncated JPEG", embedded(truncatedJpeg(), "image/jpeg") },
            { "1 x 100000 PNG", embedded(solidPicture(1, 100000, Qt::red, "PNG"), "image/png") },
            { "small PNG claiming 50000 x 50000", embedded(pngClaiming(50000, 50000), "image/png") },
            { "PNG whose pixels need 400 MB", embedded(pngClaiming(10000, 10000), "image/png") },
            { "cover.jpg that is a folder",
                [](const QString& folder) {
                    EXPECT_TRUE(QDir().mkpath(folder + QStringLiteral("cover.jpg")));
                    return folder + QStringLiteral("tone.mp3");
                } },
            { "cover.jpg linking to /dev/zero",
                [](const QString& folder) {
                    // /dev/zero has no end, so a reader that went on to the end of the file would
                    // not come back.
                    EXPECT_TRUE(QFile::link(QStringLiteral("/dev/zero"), folder + QStringLiteral("cover.jpg")));
                    return folder + QStringLiteral("tone.mp3");
                } },
            { "cover.jpg that is a named pipe (opening it would wait for a writer)",
                [](const QString& folder) {
                    EXPECT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("cover.jpg")).constData(), 0600), 0);
                    return folder + QStringLiteral("tone.mp3");
                } },
        };
        int n = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // A folder for each case, as a cover.jpg left by one would be found by the next.
            const QString folder = folderWithTone(QStringLiteral("case%1").arg(n++));
            const QString audio = c.make(folder);
            // Taken after make, so it holds what the case itself put there. QDir::System is needed
            // for the named pipe and the link to a device, which are not listed as ordinary files.
            const QStringList before = QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
            EXPECT_EQ(coverFile(audio), QString());
            EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), before);
            EXPECT_TRUE(cachedFiles().isEmpty()) << cachedFiles().join(QLatin1Char(' ')).toStdString();
        }

        // No file to look at: nothing is read.
        for (const QString& location : { QStringLiteral("http://127.0.0.1:1/radio.mp3"), home() + QStringLiteral("missing.mp3"),
                 test::mediaFixture("tone.mod"), home(), QString() }) {
            SCOPED_TRACE(location.toStdString());
            EXPECT_EQ(coverFile(location), QString());
        }
        EXPECT_TRUE(cachedFiles().isEmpty());
    }

    TEST_F(CoverArtTest, LookupAnswersOnTheMainThreadAndNeverAfterItsOwnerIsGone)
    {
        const QString audio = withPictures("tone.flac", home() + QStringLiteral("a.flac"),
            { frontCover(solidPicture(64, 64, Qt::green)) });
        CoverLookup lookup;
        // Optional, so that an empty answer (no cover) can be told from no answer yet.
        std::optional<QString> found;
        QThread* thread = nullptr;
        // The function writes to locals of this test, so the wait below has to see the answer
        // before they may go.
        lookup.lookUp(audio, [&](const QString& file) {
            found = file;
            thread = QThread::currentThread();
        });
        ASSERT_TRUE(test::waitFor([&] { return found.has_value(); }));
        EXPECT_EQ(*found, coverFile(audio));
        EXPECT_FALSE(found->isEmpty());
        EXPECT_EQ(thread, QCoreApplication::instance()->thread());

        // Skipped before it began: no answer at all.
        bool answered = false;
        CoverLookup skipping;
        // Atomic because the worker sets it while this thread reads it; answered needs no such
        // care, as answers come on the main thread.
        std::atomic<bool> asked { false };
        // The third argument is asked before the work begins; false drops the lookup.
        skipping.lookUp(audio, [&](const QString&) { answered = true; }, [&] {
            asked = true; // on the worker
            return false;
        });
        ASSERT_TRUE(test::waitFor([&] { return asked.load(); }));

        // Its owner gone before the answer came: dropped.
        auto* gone = new CoverLookup;
        gone->lookUp(audio, [&](const QString&) { answered = true; });
        // Deleted right after the request: the work may be waiting, running or finished with its
        // answer queued, and none of these may call the function.
        delete gone;
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        // One flag serves both lookups: an answer from the skipped one or from the deleted one
        // would set it.
        EXPECT_FALSE(answered);
    }

} // namespace
} // namespace vorn
