// The title of an entry built from its file's tags and the user's pattern (the TagSyntax
// setting), as the tray and the now-playing feeds show it. Main thread (reads
// settings.ini).
#pragma once

#include <QString>

#include "vornaudio/tags.h"

namespace vorn {

// The pattern filled with a file's tags. Empty tags (a network location, a missing file or one
// without tags) give the pattern with empty fields (" -  ()" for the default pattern).
QString titleFromTags(const vornaudio::TagFields& tags);

} // namespace vorn
