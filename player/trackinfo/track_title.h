// The title of an entry built from its file's tags and the user's pattern (setting TagSyntax
// of section "Settings"), as the tray and the now-playing feeds show it. Main thread (reads
// settings.ini).
#pragma once

#include <QString>

namespace vorn {

// The pattern filled with the tags of the file at location. A network location, a missing file
// or one without tags gives the pattern with empty tags (" -  ()" for the default pattern);
// no file is opened for a network location.
QString titleFromTags(const QString& location);

} // namespace vorn
