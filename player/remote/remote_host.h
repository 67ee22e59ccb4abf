// What the remote control's server sees of the player, and what it may ask of it. The player
// implements it (RemoteBridge); the server module only calls it. Shared by the two sides of
// the module boundary, so it holds plain values and no QtNetwork type.
//
// Threads: every member is called on the server's thread. Reads return copies published by
// the main thread; commands are queued to the main thread and return at once, so the window
// never waits for a client and a client never waits for the window.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace vorn {

// The player at one moment, as GET /api/state reports it.
struct RemoteNowPlaying {
    QString phase; // "stopped", "opening", "playing", "paused", "stalled", "reconnecting"
    double position = 0; // seconds
    double length = -1; // seconds; -1 unknown (a radio stream) or nothing current
    int volume = 0; // 0..100
    QString mode; // "shuffle", "repeat", "norepeat", "repeatall", "none"
    quint64 entryId = 0; // 0: no current entry
    QString rowText;
    QString title, artist, album;
    bool hasCover = false;
};

// The playlist's rows as the page lists them, with the ids that name them in commands.
struct RemoteRows {
    quint64 version = 0; // grows with every change of the entries or their texts
    std::vector<quint64> ids;
    QStringList texts;
    int indexOfId(quint64 id) const;
};

enum class RemoteCommand { Play, Pause, Stop, Next, Previous };

class RemoteHost {
public:
    virtual ~RemoteHost() = default;

    virtual RemoteNowPlaying nowPlaying() const = 0;
    virtual std::shared_ptr<const RemoteRows> rows() const = 0;
    // Indices of the rows the search window's matching finds for text, in row order.
    virtual std::vector<int> search(const RemoteRows& rows, const QString& text) const = 0;
    // The cached cover file of an entry of the list; empty when none is known.
    virtual QString coverFile(quint64 entryId) const = 0;

    virtual void command(RemoteCommand command) = 0;
    virtual void seek(double seconds) = 0;
    virtual void setVolume(int percent) = 0;
    // mode: one of the names of RemoteNowPlaying::mode except "none"; false for another text.
    virtual bool setMode(const QString& mode) = 0;
    // false when no entry has the id (any more); otherwise the command is queued.
    virtual bool playEntry(quint64 entryId) = 0;
    virtual bool queueEntry(quint64 entryId) = 0;
};

inline int RemoteRows::indexOfId(quint64 id) const
{
    // One pass over packed integers: tens of microseconds for 100,000 entries.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] == id)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace vorn
