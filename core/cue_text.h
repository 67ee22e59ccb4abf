// The text of a CUE sheet as characters. Sheets come from rippers on every system: UTF-8 with or
// without a byte-order mark, UTF-16 with its mark, and legacy code pages (Windows and DOS pages,
// GBK/GB18030, Shift-JIS, Big5, CP1251, KOI8-R ...) with nothing saying which. Pure functions;
// any thread.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace vorn {

struct CueText {
    QString text;
    // The character set the bytes were read in, as iconv names it ("UTF-8", "UTF-16LE",
    // "WINDOWS-1251", "SHIFT_JIS" ...).
    QString encoding;
    // True when the character set was guessed from the bytes (no mark, not valid UTF-8, no
    // choice given): the tag window offers the choice then.
    bool guessed = false;
};

// Decodes a sheet's bytes:
// - a UTF-16 byte-order mark: UTF-16 in that byte order; a UTF-8 mark: UTF-8 (mark dropped);
// - otherwise a chosen encoding (non-empty `chosen`, an iconv name) when iconv knows it;
// - otherwise valid UTF-8 as UTF-8;
// - otherwise the character set uchardet detects, and Windows-1252 when it detects none.
// Bytes a character set cannot map become U+FFFD; decoding never fails.
CueText decodeCueText(QByteArrayView bytes, const QString& chosen = {});

// The character sets a user may choose for a sheet, in the order a chooser lists them.
const QStringList& cueEncodingChoices();

// The key under "[CueEncoding]" that holds the chosen character set of one sheet: the MD5 of
// its absolute path's UTF-8 bytes as 32 lower-case hexadecimal digits (INI keys cannot hold "="
// or "[" or a leading ";", which paths may).
QString cueEncodingKey(const QString& sheetPath);

} // namespace vorn
