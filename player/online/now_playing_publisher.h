// "MSN Now Playing": while the option is on, the playing title is kept in NowPlaying.txt in the
// program folder for streaming overlays and chat bots; it is emptied on Stop, when the option is
// switched off and when the player closes. Main thread.
#pragma once

#include "core/now_playing_file.h"

#include <QObject>
#include <QString>

#include <functional>

class QAction;

namespace vorn {

class PlaylistState;
class TrackPlayer;

class NowPlayingPublisher : public QObject {
    Q_OBJECT
public:
    // option: the "MSN Now Playing" item (MSNSong1).
    NowPlayingPublisher(TrackPlayer* player, PlaylistState* model, QAction* option, QObject* parent = nullptr);

    // The title built from the tags of the current entry (local files); unset: the row text.
    void setTitleFromTags(std::function<QString()> title) { titleFromTags_ = std::move(title); }

    // End of start-up: publish the title when something already plays or is opening.
    void publishIfPlaying();
    // The Now Playing option.
    void setEnabled(bool on);
    // The close sequence: the published title is cleared.
    void clear();

    // The track player's now-playing step: text for the current entry; useOption false clears.
    void publish(const QString& text, bool useOption);
    const NowPlayingFile& file() const { return file_; }

private:
    TrackPlayer* player_;
    PlaylistState* model_;
    QAction* option_;
    NowPlayingFile file_;
    std::function<QString()> titleFromTags_;
};

} // namespace vorn
