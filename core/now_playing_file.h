// The "Now Playing" text that streaming overlays (OBS text sources) and chat bots read: the file
// "NowPlaying.txt" in the program folder, UTF-8, without a line end. Main thread.
#pragma once

#include <QString>

#include <functional>

namespace vorn {

// The text to publish for the current entry: with the option on, the title built from the tags
// for a local location and the given text (the stream title or row text) for a network one;
// with the option off, nothing ("").
QString nowPlayingText(const QString& location, const QString& givenText, bool enabled,
    const std::function<QString()>& titleFromTags);

class NowPlayingFile {
public:
    static constexpr const char* kFileName = "NowPlaying.txt";

    // path: the file to keep; the default is appDir() + "NowPlaying.txt".
    explicit NowPlayingFile(QString path = {});

    // Replaces the file's content with text, atomically. An empty text empties the file; no
    // file is created just to hold nothing, and a write that would not change the content is
    // left out. False when the file could not be written.
    bool publish(const QString& text);
    const QString& path() const { return path_; }

private:
    QString path_;
};

} // namespace vorn
