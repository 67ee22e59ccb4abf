/*
 * Owns the bridge and the server as a pair and takes them through one cycle: start builds both
 * from the stored settings, stop tears both down, and a start that does not reach Listening goes
 * through stop as well. The cover file is kept here so that it outlives a bridge. While nothing
 * runs, the other calls only store their value or do nothing.
 */
#include "remote_control.h"

#include "core/cover_cache.h"
#include "core/settings.h"
#include "player/remote/remote_address.h"
#include "player/remote/remote_module_loader.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(remoteControlLog, "vorn.remote.control", QtWarningMsg)

namespace vorn {

RemoteControl::RemoteControl(
    PlaylistState& playlist, TrackPlayer& player, RemoteBridge::WindowActions actions, QObject* parent)
    : QObject(parent)
    , playlist_(playlist)
    , player_(player)
    , actions_(std::move(actions))
{
}

RemoteControl::~RemoteControl() { stop(); }

quint16 RemoteControl::port() const { return server_ ? server_->port() : 0; }

QString RemoteControl::storedCode()
{
    QString code = readSetting(setting::remoteCode);
    if (code.isEmpty()) {
        code = newRemoteCode();
        writeSetting(setting::remoteCode, code);
    }
    return code;
}

RemoteControl::StartResult RemoteControl::start()
{
    // Frees the port before the new server asks for it, so a restart does not collide with itself.
    stop();
    QString error;
    const RemoteModule* module = loadRemoteModule(&error);
    if (!module) {
        qCWarning(remoteControlLog) << "remote control module not loaded:" << error;
        return StartResult::Failed;
    }
    RemoteServerConfig config;
    const int port = readSetting(setting::remotePort);
    // A number outside the range would wrap in the cast, 65616 to 80 for example, so the default
    // is used instead.
    config.port = static_cast<quint16>(port >= 0 && port <= 65535 ? port : setting::remotePort.defaultValue);
    config.allowNetwork = readSetting(setting::remoteAllowNetwork);
    config.code = storedCode().toUtf8();
    config.coverFolder = CoverCache::forPlayer().folder();

    bridge_ = std::make_unique<RemoteBridge>(playlist_, player_, actions_);
    // A new bridge has no cover yet, so it gets the one remembered from before this start.
    bridge_->setCoverFile(coverFile_);
    server_.reset(module->createServer(bridge_.get()));
    const RemoteServer::StartResult result = server_->start(config);
    if (result != RemoteServer::StartResult::Listening) {
        stop();
        return result == RemoteServer::StartResult::PortInUse ? StartResult::PortInUse : StartResult::Failed;
    }
    RemoteServer* server = server_.get();
    bridge_->setListeners([server] { server->stateChanged(); }, [server] { server->playlistChanged(); });
    emit runningChanged(true);
    return StartResult::Listening;
}

void RemoteControl::stop()
{
    // Without this, stopping an idle object, as a first start does, would emit
    // runningChanged(false).
    if (!server_ && !bridge_)
        return;
    server_.reset();
    bridge_.reset();
    emit runningChanged(false);
}

void RemoteControl::renewCode()
{
    const QString code = newRemoteCode();
    writeSetting(setting::remoteCode, code);
    if (server_)
        server_->setCode(code.toUtf8());
}

void RemoteControl::setCoverFile(const QString& file)
{
    coverFile_ = file;
    if (bridge_)
        bridge_->setCoverFile(file);
}

void RemoteControl::volumeChanged()
{
    if (bridge_)
        bridge_->volumeChanged();
}

} // namespace vorn
