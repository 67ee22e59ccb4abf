// The remote control as a feature of the player: off by default; while it is off nothing of it
// exists but this object (no module loaded, no thread, nothing listening). Switching it on loads
// the server module, makes the bridge to the player and starts the server with the stored port,
// reach and access code. Main thread.
#pragma once

#include "player/remote/remote_bridge.h"

#include <QObject>
#include <QString>

#include <memory>

namespace vorn {

class PlaylistState;
class RemoteServer;
class TrackPlayer;

class RemoteControl : public QObject {
    Q_OBJECT
public:
    enum class StartResult { Listening, PortInUse, Failed };

    RemoteControl(PlaylistState& playlist, TrackPlayer& player,
        RemoteBridge::WindowActions actions, QObject* parent = nullptr);
    ~RemoteControl() override;

    bool running() const { return server_ != nullptr; }
    quint16 port() const;
    RemoteServer* server() const { return server_.get(); }
    RemoteBridge* bridge() const { return bridge_.get(); }

    // Starts the server from [RemoteControl] (a code is made and stored when there is none);
    // a running server is restarted. Does not write Enabled.
    StartResult start();
    void stop();
    // A new code, stored; the old one is refused at once and open streams close.
    void renewCode();
    // The stored code, made and stored first when there is none.
    static QString storedCode();

    // The cover of the entry started last is known (forwarded to the bridge while running).
    void setCoverFile(const QString& file);
    void volumeChanged();

signals:
    void runningChanged(bool running);

private:
    PlaylistState& playlist_;
    TrackPlayer& player_;
    RemoteBridge::WindowActions actions_;
    QString coverFile_;
    // Destroyed server first: its thread stops calling the bridge before the bridge goes.
    std::unique_ptr<RemoteBridge> bridge_;
    std::unique_ptr<RemoteServer> server_;
};

} // namespace vorn
