// Texts on their way to the session bus. Pure functions; any thread.
#pragma once

#include <QString>

namespace vorn {

// text as a D-Bus string can carry it: NUL characters (which would end the string) left out,
// a lone surrogate (not a character) written as U+FFFD.
QString dbusSafeText(const QString& text);

// The first limit characters (Unicode code points) of text; a surrogate pair is never split.
QString cutToCharacters(const QString& text, int limit);

} // namespace vorn
