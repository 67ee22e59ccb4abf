/*
 * Turns the raw bytes of a sheet into text and reports which character set was used. decodeCueText
 * tries the surest evidence first: a byte order mark, then the chosen set, then strict UTF-8, and
 * last a guess by uchardet. Everything but UTF-8 and marked UTF-16 is converted by iconv, which
 * replaces bad bytes instead of failing, so one broken byte does not cost the sheet. The functions
 * keep no state between calls apart from a constant list of names.
 */
#include "cue_text.h"

#include <QCryptographicHash>
#include <QStringDecoder>

#include <cerrno>
#include <iconv.h>
#include <uchardet/uchardet.h>

namespace vorn {
namespace {

    // Input shorter than the mark, empty input included, does not match.
    bool startsWith(QByteArrayView bytes, std::initializer_list<unsigned char> mark)
    {
        if (bytes.size() < static_cast<qsizetype>(mark.size()))
            return false;
        qsizetype i = 0;
        // The cast matters where char is signed: byte 0xFF would otherwise compare as -1 and not
        // match.
        for (unsigned char b : mark)
            if (static_cast<unsigned char>(bytes[i++]) != b)
                return false;
        return true;
    }

    // Well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
    bool isValidUtf8(QByteArrayView bytes)
    {
        const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
        const qsizetype n = bytes.size();
        for (qsizetype i = 0; i < n;) {
            const unsigned char c = s[i];
            if (c < 0x80) {
                ++i;
                continue;
            }
            int len;
            char32_t cp;
            char32_t min;
            // The lead byte gives the length, the first bits of the code point and the smallest
            // value that needs this length. C3 A9 gives 3, then (3 << 6) | 0x29 = U+00E9.
            if ((c & 0xE0) == 0xC0)
                len = 2, cp = c & 0x1F, min = 0x80;
            else if ((c & 0xF0) == 0xE0)
                len = 3, cp = c & 0x0F, min = 0x800;
            else if ((c & 0xF8) == 0xF0)
                len = 4, cp = c & 0x07, min = 0x10000;
            else
                return false;
            // A sequence cut off by the end of the input is refused; this also keeps the reads
            // below in bounds.
            if (i + len > n)
                return false;
            for (int k = 1; k < len; ++k) {
                if ((s[i + k] & 0xC0) != 0x80)
                    return false;
                cp = (cp << 6) | (s[i + k] & 0x3F);
            }
            // C0 AF would give 0x2F, below the minimum 0x80 for two bytes, and ED A0 80 the
            // surrogate U+D800; both are refused.
            if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                return false;
            i += len;
        }
        return true;
    }

    // bytes in `encoding` as UTF-8 through iconv, each byte it cannot convert as U+FFFD.
    // false when iconv does not know the encoding.
    bool convertWithIconv(QByteArrayView bytes, const QByteArray& encoding, QString& out)
    {
        iconv_t cd = iconv_open("UTF-8", encoding.constData());
        // iconv_open reports failure as -1, not as null. out is untouched then, so the caller can
        // go on with another set.
        if (cd == reinterpret_cast<iconv_t>(-1))
            return false;
        QByteArray utf8;
        utf8.reserve(bytes.size() * 2 + 16);
        char buffer[4096];
        char* in = const_cast<char*>(bytes.data());
        std::size_t inLeft = static_cast<std::size_t>(bytes.size());
        while (true) {
            char* o = buffer;
            std::size_t outLeft = sizeof buffer;
            // iconv moves in and o forward and lowers both counts, so each round goes on where the
            // last one stopped. For empty input the null pointer makes this a mere reset, and the
            // loop ends at once.
            const std::size_t r = iconv(cd, inLeft > 0 ? &in : nullptr, &inLeft, &o, &outLeft);
            // Appended before the result is looked at, because a call that stops on an error may
            // already have converted the text before it.
            utf8.append(buffer, static_cast<qsizetype>(o - buffer));
            if (r != static_cast<std::size_t>(-1)) {
                if (inLeft == 0)
                    break;
                continue;
            }
            // The buffer was full; it has just been emptied, so the next round simply carries on.
            if (errno == E2BIG)
                continue;
            // An invalid or incomplete sequence: one replacement character, then on after it.
            utf8.append("\xEF\xBF\xBD");
            // Without this test, inLeft would wrap around below zero.
            if (inLeft == 0)
                break;
            // Skips a single byte, so the bytes after a bad one get their own chance to be read.
            ++in;
            --inLeft;
            // Puts the converter back into its initial state, so the failed sequence does not
            // affect what follows.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
        iconv_close(cd);
        out = QString::fromUtf8(utf8);
        return true;
    }

    // The uchardet name in upper case, as the caller compares it; empty when the detector cannot
    // be made, fails or has no answer.
    QByteArray detectEncoding(QByteArrayView bytes)
    {
        uchardet_t detector = uchardet_new();
        if (!detector)
            return {};
        QByteArray name;
        if (uchardet_handle_data(detector, bytes.data(), static_cast<std::size_t>(bytes.size()))
            == 0) {
            uchardet_data_end(detector);
            // Copied into name here, because the returned string belongs to the detector deleted
            // below.
            name = uchardet_get_charset(detector);
        }
        uchardet_delete(detector);
        return name.toUpper();
    }

} // namespace

// The order of the tests matters: a byte order mark outranks even the chosen set, and the set is
// guessed only when nothing else fits.
CueText decodeCueText(QByteArrayView bytes, const QString& chosen)
{
    CueText result;
    if (startsWith(bytes, { 0xFF, 0xFE }) || startsWith(bytes, { 0xFE, 0xFF })) {
        const bool little = static_cast<unsigned char>(bytes[0]) == 0xFF;
        QStringDecoder decoder(little ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        result.text = decoder.decode(bytes.sliced(2));
        result.encoding = little ? QStringLiteral("UTF-16LE") : QStringLiteral("UTF-16BE");
        return result;
    }
    if (startsWith(bytes, { 0xEF, 0xBB, 0xBF })) {
        result.text = QString::fromUtf8(bytes.sliced(3));
        result.encoding = QStringLiteral("UTF-8");
        return result;
    }
    // A chosen name that iconv does not know is passed over, and detection goes on as if none had
    // been chosen.
    if (!chosen.isEmpty() && convertWithIconv(bytes, chosen.toLatin1(), result.text)) {
        result.encoding = chosen.toUpper();
        return result;
    }
    // Plain ASCII and empty input pass this test too and are reported as UTF-8, not as a guess.
    if (isValidUtf8(bytes)) {
        result.text = QString::fromUtf8(bytes);
        result.encoding = QStringLiteral("UTF-8");
        return result;
    }
    result.guessed = true;
    QByteArray detected = detectEncoding(bytes);
    // uchardet names a few sets as iconv does not, and may call valid-looking bytes ASCII
    // or UTF-8 although the test above refused them.
    // ISO-8859-1 is read as its Windows superset, as browsers do: sheets were written by
    // Windows rippers, whose quotes and dashes lie where ISO-8859-1 has control characters.
    if (detected == "ASCII" || detected == "UTF-8" || detected == "ISO-8859-1"
        || detected.isEmpty())
        detected = "WINDOWS-1252";
    // When iconv does not know the detected name, detected is changed as well, so that the
    // reported encoding is the one the text was read in.
    if (!convertWithIconv(bytes, detected, result.text)) {
        detected = "WINDOWS-1252";
        convertWithIconv(bytes, detected, result.text);
    }
    result.encoding = QString::fromLatin1(detected);
    return result;
}

// Built on the first call and kept until the program ends, so the reference stays valid. The names
// are in upper case, like those decodeCueText reports.
const QStringList& cueEncodingChoices()
{
    static const QStringList choices = {
        QStringLiteral("UTF-8"),
        QStringLiteral("WINDOWS-1252"),
        QStringLiteral("WINDOWS-1250"),
        QStringLiteral("WINDOWS-1251"),
        QStringLiteral("WINDOWS-1253"),
        QStringLiteral("WINDOWS-1254"),
        QStringLiteral("WINDOWS-1255"),
        QStringLiteral("WINDOWS-1256"),
        QStringLiteral("WINDOWS-1257"),
        QStringLiteral("WINDOWS-1258"),
        QStringLiteral("WINDOWS-874"),
        QStringLiteral("IBM437"),
        QStringLiteral("IBM850"),
        QStringLiteral("IBM866"),
        QStringLiteral("KOI8-R"),
        QStringLiteral("KOI8-U"),
        QStringLiteral("ISO-8859-1"),
        QStringLiteral("ISO-8859-2"),
        QStringLiteral("ISO-8859-5"),
        QStringLiteral("ISO-8859-7"),
        QStringLiteral("ISO-8859-15"),
        QStringLiteral("SHIFT_JIS"),
        QStringLiteral("EUC-JP"),
        QStringLiteral("GB18030"),
        QStringLiteral("BIG5"),
        QStringLiteral("EUC-KR"),
        QStringLiteral("UHC"),
    };
    return choices;
}

// 32 hexadecimal digits, whatever characters the path holds. The path is hashed as given, so two
// spellings of one file's path give two keys.
QString cueEncodingKey(const QString& sheetPath)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(sheetPath.toUtf8(), QCryptographicHash::Md5).toHex());
}

} // namespace vorn
