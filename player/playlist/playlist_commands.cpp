#include "playlist_commands.h"

#include "player/playlist/playlist_model.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMenu>
#include <QMimeData>

namespace vorn {

struct PlaylistCommands::Impl {
};

PlaylistCommands::PlaylistCommands(
    PlaylistModel& model, QWidget* window, QMenu* historyMenu, PlayEntryFn playEntry, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Impl>())
    , model_(model)
    , window_(window)
    , historyMenu_(historyMenu)
    , playEntry_(std::move(playEntry))
{
}

PlaylistCommands::~PlaylistCommands() = default;

void PlaylistCommands::setHistoryMenuAction(QAction* history1) { history1_ = history1; }
bool PlaylistCommands::LoadOwnPlaylist(const QString&) { return false; }
bool PlaylistCommands::LoadM3UPlaylist(const QString&) { return false; }
bool PlaylistCommands::LoadPLSPlaylist(const QString&) { return false; }
bool PlaylistCommands::OpenPlaylistFile(const QString&) { return false; }
void PlaylistCommands::RestoreRememberedPlaylist() { }
bool PlaylistCommands::SaveOwnPlaylist(const QString&) { return false; }
void PlaylistCommands::SaveM3UPlaylist(const QString&, std::function<void(bool)>) { }
void PlaylistCommands::SavePLSPlaylist(const QString&, std::function<void(bool)>) { }
void PlaylistCommands::LoadHistory() { }
void PlaylistCommands::AddToHistory(const QString&) { }
void PlaylistCommands::applyHistoryOption(bool) { }
void PlaylistCommands::addDroppedItems(const QStringList&, std::function<void()>) { }
bool PlaylistCommands::acceptsDrop(const QMimeData* mime) { return mime && mime->hasUrls(); }
void PlaylistCommands::dropMimeData(const QMimeData*) { }
void PlaylistCommands::addUrlText(const QString&, std::function<void()>) { }
bool PlaylistCommands::busy() const { return false; }
void PlaylistCommands::cancelAll() { }
bool PlaylistCommands::waitIdle(int) { return true; }
QFileDialog* PlaylistCommands::openDialog() { return nullptr; }
QFileDialog* PlaylistCommands::saveDialog() { return nullptr; }
void PlaylistCommands::AddMediaClick() { }
void PlaylistCommands::AddUrlClick() { }
void PlaylistCommands::AddDirectoryClick() { }
void PlaylistCommands::OpenFolder1Click() { }
void PlaylistCommands::Refresh1Click() { }
void PlaylistCommands::LoadPlaylistClick() { }
void PlaylistCommands::SavePlaylistClick() { }
void PlaylistCommands::ClearHistory() { }
void PlaylistCommands::History2Click(bool) { }
void PlaylistCommands::OpenHistoryItem() { }

} // namespace vorn
