// ReplayGain values (vornaudio/replaygain_scan.h): gains from loudness, their tag texts, the
// issues a scan reports, and the stamp that tells whether a file changed after it was measured.
// Kept apart from the scan job so that the meter and the tag writer use them without depending
// on the job that uses both.
#include "vornaudio/replaygain_scan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sys/stat.h>

namespace vornaudio {

double replayGainDb(double lufs)
{
    if (!std::isfinite(lufs))
        return 0.0;
    return std::clamp(kReplayGainReferenceLufs - lufs, -64.0, 64.0);
}

int opusR128Gain(double lufs)
{
    if (!std::isfinite(lufs))
        return 0;
    const double q = std::round((kOpusReferenceLufs - lufs) * 256.0);
    return static_cast<int>(std::clamp(q, -32768.0, 32767.0));
}

namespace {
    std::string fixed(double value, int decimals)
    {
        char buffer[64];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
        return std::string(buffer, r.ptr);
    }
} // namespace

std::string formatGainDb(double db)
{
    const std::string text = fixed(std::isfinite(db) ? db : 0.0, 2);
    if (text == "-0.00")
        return "+0.00 dB";
    return (text[0] == '-' ? "" : "+") + text + " dB";
}

std::string formatPeak(double peak) { return fixed(std::isfinite(peak) && peak > 0 ? peak : 0.0, 6); }

bool isFailure(ScanIssue issue)
{
    switch (issue) {
    case ScanIssue::Missing:
    case ScanIssue::CannotDecode:
    case ScanIssue::ReadOnly:
    case ScanIssue::NoTagFormat:
    case ScanIssue::WriteFailed:
        return true;
    default:
        return false;
    }
}

const char* describe(ScanIssue issue)
{
    switch (issue) {
    case ScanIssue::None:
        return "";
    case ScanIssue::Cancelled:
        return "cancelled";
    case ScanIssue::ModuleExcluded:
        return "tracker modules and game music are not scanned";
    case ScanIssue::ChangedSinceMeasured:
        return "the file was changed after it was measured";
    case ScanIssue::Missing:
        return "the file does not exist";
    case ScanIssue::CannotDecode:
        return "the file cannot be decoded";
    case ScanIssue::ReadOnly:
        return "the file is read-only";
    case ScanIssue::NoTagFormat:
        return "this type of file has no tags that can be written";
    case ScanIssue::WriteFailed:
        return "the tags could not be written";
    }
    return "";
}

std::optional<FileStamp> fileStamp(const std::string& path)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileStamp { static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
        static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
        st.st_mtim.tv_nsec };
}

} // namespace vornaudio
