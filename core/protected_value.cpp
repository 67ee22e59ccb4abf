/*
 * Encrypts a text into a storable string and turns it back, with both directions sharing one key
 * file. protectValue reads that file, tries to create it if reading fails, then encrypts under a
 * new random nonce; unprotectValue only reads it, so decrypting never makes a key. Both hold the
 * key in an object that wipes it on every return path, and both initialise libsodium before using
 * it.
 */
#include "protected_value.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorn {

namespace {

    const QLatin1StringView kMarker("enc1:");
    using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

    // Wipes the key from memory when it goes out of scope.
    struct KeyHolder {
        Key key {};
        ~KeyHolder() { sodium_memzero(key.data(), key.size()); }
    };

    // sodium_init returns 1 when the library is already set up, so repeated calls count as
    // success.
    bool sodiumReady() { return sodium_init() >= 0; }

    // Succeeds only for a file of exactly key.size() bytes. After a failure key may be partly
    // filled, so it must not be used.
    bool readKey(const QByteArray& file, Key& key)
    {
        const int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        size_t got = 0;
        unsigned char extra = 0;
        bool ok = true;
        while (got < key.size()) {
            const ssize_t r = ::read(fd, key.data() + got, key.size() - got);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0) {
                ok = false;
                break;
            }
            got += size_t(r);
        }
        if (ok && ::read(fd, &extra, 1) != 0)
            ok = false; // a key file of another size is not ours
        ::close(fd);
        return ok;
    }

    // Makes the key file when it does not exist yet; two processes doing this at once agree on
    // one key (the file appears whole, by link(), or not at all).
    bool createKey(const QString& path, Key& key)
    {
        const QString folder = QFileInfo(path).absolutePath();
        const QByteArray folderName = QFile::encodeName(folder);
        if (!QDir().mkpath(folder))
            return false;
        ::chmod(folderName.constData(), 0700);
        const QByteArray finalName = QFile::encodeName(path);
        // The temporary file shares the final folder because link() cannot cross file systems;
        // process id and random number keep O_EXCL from meeting another writer's file.
        const QByteArray tempName = finalName + ".new-" + QByteArray::number(qint64(::getpid()))
            + "-" + QByteArray::number(qulonglong(randombytes_random()));
        const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        Key fresh;
        crypto_secretbox_keygen(fresh.data());
        bool ok = ::fchmod(fd, 0600) == 0
            && ::write(fd, fresh.data(), fresh.size()) == ssize_t(fresh.size()) && ::fsync(fd) == 0;
        sodium_memzero(fresh.data(), fresh.size());
        // close() comes first in the expression so that the descriptor is released even when
        // writing failed.
        ok = ::close(fd) == 0 && ok;
        // link() never replaces an existing file, unlike rename(). EEXIST means another process
        // finished first and its key is the one to use, hence the read of the final file below
        // instead of a copy of fresh.
        if (ok && ::link(tempName.constData(), finalName.constData()) != 0 && errno != EEXIST)
            ok = false;
        ::unlink(tempName.constData());
        return ok && readKey(finalName, key);
    }

} // namespace

QString protectedValueKeyFile()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/vornplayer/secret.key");
}

bool isProtectedValue(const QString& text) { return text.startsWith(kMarker); }

std::optional<QString> protectValue(const QString& clear)
{
    if (!sodiumReady())
        return std::nullopt;
    const QString path = protectedValueKeyFile();
    KeyHolder k;
    // An existing key file of the wrong size is not replaced: createKey meets EEXIST, its own read
    // fails too and the result is nullopt.
    if (!readKey(QFile::encodeName(path), k.key) && !createKey(path, k.key))
        return std::nullopt;
    QByteArray plain = clear.toUtf8();
    // The layout is nonce, tag, cipher text: 24 + 16 bytes on top of the text, so 3 bytes of text
    // make 43 bytes, or 60 base64 characters after the marker.
    QByteArray box(
        qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + plain.size(),
        Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(box.data());
    randombytes_buf(out, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES,
        reinterpret_cast<const unsigned char*>(plain.constData()), size_t(plain.size()), out,
        k.key.data());
    sodium_memzero(plain.data(), size_t(plain.size()));
    return kMarker + QString::fromLatin1(box.toBase64());
}

QString unprotectValue(const QString& stored)
{
    if (!isProtectedValue(stored))
        return stored;
    if (!sodiumReady())
        return QString();
    const auto decoded = QByteArray::fromBase64Encoding(
        stored.mid(kMarker.size()).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Without this length check the subtractions below could wrap around. Exactly 40 bytes is
    // valid and holds an empty text.
    if (!decoded
        || decoded.decoded.size()
            < qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES))
        return QString();
    KeyHolder k;
    if (!readKey(QFile::encodeName(protectedValueKeyFile()), k.key))
        return QString();
    const auto* in = reinterpret_cast<const unsigned char*>(decoded.decoded.constData());
    const size_t boxLen = size_t(decoded.decoded.size()) - crypto_secretbox_NONCEBYTES;
    QByteArray plain(qsizetype(boxLen - crypto_secretbox_MACBYTES), Qt::Uninitialized);
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
            in + crypto_secretbox_NONCEBYTES, boxLen, in, k.key.data())
        != 0)
        return QString();
    QString clear = QString::fromUtf8(plain);
    sodium_memzero(plain.data(), size_t(plain.size()));
    return clear;
}

} // namespace vorn
