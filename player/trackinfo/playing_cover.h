// The cover of the entry started last, for the desktop's media controls and the track-change
// notification. Each start of an entry looks its cover up once, off the main thread (see
// cover_art.h); the result of a start that is no longer the newest is dropped. Main thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace vorn {

class CoverLookup;
class PlaylistState;
class TrackPlayer;

class PlayingCover : public QObject {
    Q_OBJECT
public:
    // How long the notification of a start waits for its cover at most.
    static constexpr int kDefaultWaitMs = 1000;

    PlayingCover(TrackPlayer& player, PlaylistState& playlist, QObject* parent = nullptr);
    ~PlayingCover() override;

    // The cached cover file of the entry started last; empty while it is looked up, when it
    // has none and before the first start.
    const QString& file() const { return file_; }
    // The lookup of the entry started last has finished (a network entry's at once).
    bool known() const { return known_; }

    // Calls fn(file) once the cover of the entry started last is known: at once when it is,
    // else when its lookup ends, or with an empty file after waitMs, or with an empty file when
    // a newer start comes first. Nothing when context is gone by then.
    void whenKnown(QObject* context, std::function<void(const QString& file)> fn,
        int waitMs = kDefaultWaitMs);

signals:
    // The cover of the entry started last is known: its cached file, or empty for none.
    // Emitted once per start.
    void coverChanged(const QString& file);

private:
    struct Waiter {
        quint64 id = 0;
        QPointer<QObject> context;
        std::function<void(const QString&)> fn;
    };
    void entryStarting(int row, const QString& file);
    void settle(const QString& file);
    void answerWaiters(const QString& file);

    PlaylistState& playlist_;
    CoverLookup* lookup_ = nullptr;
    // main thread
    QString file_;
    bool known_ = true; // before the first start there is nothing to wait for
    std::vector<Waiter> waiters_;
    quint64 nextWaiter_ = 0;
    // The newest start; read by the lookup worker to skip starts already left.
    std::shared_ptr<std::atomic<quint64>> latest_;
};

} // namespace vorn
