/*
 * Judges a file by its name alone: the extension is cut off, folded to lower case and looked up in
 * one table. QString names and byte names find the extension separately but end in the same
 * lookup, so a table entry added or removed counts for both.
 */
#include "supported_files.h"

#include "entry_text.h"

#include <algorithm>
#include <array>

namespace vorn {

namespace {

    // ".cue" last: a CUE sheet adds the tracks of the album image it describes.
    constexpr std::array<std::string_view, 31> kExtensions
        = { ".mp3", ".mp2", ".mp1", ".ogg", ".wma", ".flac", ".wav", ".m4a", ".mp4", ".fla", ".it",
              ".xm", ".s3m", ".mtm", ".umx", ".mo3", ".mod", ".aif", ".iff", ".aiff", ".aac",
              ".ac3", ".ape", ".mpc", ".ofr", ".spx", ".opus", ".tta", ".wv", ".wvc", ".cue" };

    // Longest table entry, ".flac"/".aiff"/".opus" (5 bytes).
    constexpr std::size_t kLongest = 5;

    bool supportedExtension(std::string_view ext)
    {
        // Also guards the buffer below. An entry longer than kLongest would be refused here, so
        // the constant must grow with the table.
        if (ext.size() < 2 || ext.size() > kLongest)
            return false;
        char lower[kLongest];
        for (std::size_t i = 0; i < ext.size(); ++i) {
            const char c = ext[i];
            // Folding by hand keeps the locale out of it: ".Mp3" becomes ".mp3", and other bytes
            // pass unchanged.
            lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
        const std::string_view folded(lower, ext.size());
        return std::find(kExtensions.begin(), kExtensions.end(), folded) != kExtensions.end();
    }

} // namespace

const QStringList& supportedExtensions()
{
    // Built on the first call and kept, so the returned reference stays valid; C++ makes this
    // initialisation thread-safe.
    static const QStringList list = [] {
        QStringList l;
        for (auto e : kExtensions)
            l << QString::fromLatin1(e.data(), static_cast<qsizetype>(e.size()));
        return l;
    }();
    return list;
}

QString fileExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    const qsizetype sep = hasScheme(name)
        ? std::max(name.lastIndexOf(QLatin1Char('\\')), name.lastIndexOf(QLatin1Char(':')))
        : name.lastIndexOf(QLatin1Char('/'));
    // A missing separator is -1, so it is before every dot. In "music.d/song" the dot at 5 is
    // before the slash at 7: it belongs to the folder, and the result is empty.
    if (dot < sep)
        return {};
    return name.mid(dot);
}

bool isSupportedFile(const QString& name)
{
    const QString ext = fileExtension(name);
    // Must come before the copy, which writes into a buffer of kLongest bytes.
    if (ext.size() < 2 || ext.size() > static_cast<qsizetype>(kLongest))
        return false;
    char bytes[kLongest];
    for (qsizetype i = 0; i < ext.size(); ++i) {
        const char16_t u = ext.at(i).unicode();
        if (u > 0x7f)
            return false; // no table entry holds anything but ASCII
        bytes[i] = static_cast<char>(u);
    }
    return supportedExtension(std::string_view(bytes, static_cast<std::size_t>(ext.size())));
}

bool isSupportedFileName(std::string_view name)
{
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    const auto slash = name.rfind('/');
    // A dot before the last slash is part of a folder name: "a.mp3/b" is refused.
    if (slash != std::string_view::npos && slash > dot)
        return false;
    return supportedExtension(name.substr(dot));
}

} // namespace vorn
