/*
 * Helpers for a command-line program: an interrupt flag set by a signal handler, names for channel
 * types, and number parsing that accepts a text only as a whole.
 */
#include <cerrno>
#include <cstdlib>

#include "commands.h"
#include "vornaudio/engine.h"

// Of this type because a signal handler may safely write it; volatile makes loops read it afresh.
volatile std::sig_atomic_t interruptSignalled = 0;

void onInterruptSignal(int) { interruptSignalled = 1; }

std::string typeName(unsigned channelType)
{
    using namespace vornaudio::ctype;
    switch (channelType) {
    case kStreamMp3:
        return "mp3";
    case kStreamMp2:
        return "mp2";
    case kStreamMp1:
        return "mp1";
    case kStreamOgg:
        return "ogg";
    case kStreamWav:
        return "wav";
    case kMusicMod:
        return "mod";
    case kMusicMtm:
        return "mtm";
    case kMusicS3m:
        return "s3m";
    case kMusicXm:
        return "xm";
    case kMusicIt:
        return "it";
    case kMusicMo3:
        return "mo3";
    case kPlugin:
        return "plugin";
    default:
        return "stream";
    }
}

bool parseInt(const std::string& text, long& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    // strtol reports overflow through errno but does not clear it, so an old error would fail a
    // good number.
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    // "12x" stops at the "x" and fails, though value is already 12 by then.
    return errno == 0 && end && *end == '\0';
}

bool parseDouble(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    // The last test refuses negative numbers and also NaN, which compares false.
    return errno == 0 && end && *end == '\0' && value >= 0;
}
