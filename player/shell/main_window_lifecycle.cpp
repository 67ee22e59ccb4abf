/*
 * Takes the program from its first playlist to its last close event. Start-up opens the audio
 * output, fills the playlist from the single argument or the remembered one, and then runs the
 * settings pass and places the window. A close request goes from closeEvent to handleCloseRequest,
 * which either hides the window in the tray or lets shutDown run. Two flags steer this:
 * sessionEnding_ rules out hiding, and closing_ marks that the shutdown has begun, so that a
 * further close event is accepted without repeating it.
 */
#include "main_window.h"
#include "main_window_parts.h"

#include "core/playlist_formats.h"
#include "core/settings.h"
#include "core/supported_files.h"
#include "platform/resolve_long_path.h"
#include "platform/window_hints.h"
#include "player/online/now_playing_publisher.h"
#include "player/online/scrobbling.h"
#include "player/playback/engine_setup.h"
#include "player/playback/track_player.h"
#include "player/playlist/playlist_commands.h"
#include "core/playlist_state.h"
#include "player/playlist/playlist_view.h"
#include "player/shell/player_services.h"
#include "player/shell/desktop_features.h"
#include "player/shell/tray.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

namespace vorn {

using namespace window;

bool MainWindow::start(const QStringList& arguments)
{
    setEnabledItem(QStringLiteral("SortByABC"), true);
    actions_.value(QStringLiteral("SortByABC"))->setVisible(false);
    services_->tray()->checkBalloonSupport();
    playlist_->clearAll();
    services_->scrobbler()->loadQueue();
    setAcceptDrops(true);
    playlist_->setCurrentIndex(-1);
    // The output must be open before the first playlist is loaded, because a command-line argument
    // starts playing as soon as it is read.
    if (!services_->engineSetup()->openAudioOutput())
        return false;
    // Exactly one argument counts. Two or more are treated like none, and the remembered playlist
    // is restored.
    clientArgumentGiven_ = arguments.size() == 1;
    loadFirstPlaylist(arguments);
    runGuarded([this] { applySettings(); });
    bringOntoScreen();
    playlist_->refreshEntryTexts();
    // Before the window is first shown: the current row selected, the taskbar option applied.
    if (playlist_->currentIndex() >= 0)
        playlistView_->selectRow(playlist_->currentIndex());
    applyTaskbarButton();
    if (clientArgumentGiven_)
        setUpSeekBar();
    services_->nowPlaying()->publishIfPlaying();
    runGuarded([this] { askForDonation(); });
    return true;
}

void MainWindow::loadFirstPlaylist(const QStringList& arguments)
{
    if (arguments.size() == 1) {
        openCommandLineArgument(arguments.first());
        return;
    }
    services_->playlistCommands()->restoreRememberedPlaylist();
}

// A single command-line argument: a playlist file replaces the playlist, a supported media
// file is added; either starts playing at the first entry.
void MainWindow::openCommandLineArgument(const QString& argument)
{
    PlaylistCommands* commands = services_->playlistCommands();
    auto playFirst = [this] { services_->trackPlayer()->playEntry(0); };
    // The resolved path picks the reader and is what gets added as a media file; a playlist is
    // loaded under the absolute name made below.
    const QString path = resolveLongPath(argument);
    // A playlist named relative to the working folder is read under its absolute name, so that
    // its own relative entries and the remembered "LastPlayed" hold from any working folder.
    const QString playlist = QDir::cleanPath(QFileInfo(argument).absoluteFilePath());
    switch (playlistReaderFor(path)) {
    case PlaylistReader::Own:
        commands->loadOwnPlaylist(playlist);
        playFirst();
        break;
    case PlaylistReader::M3U:
        commands->loadM3uPlaylist(playlist);
        playFirst();
        break;
    case PlaylistReader::Pls:
        commands->loadPlsPlaylist(playlist);
        playFirst();
        break;
    // An argument that is neither a playlist nor a supported file leaves the list empty, as start
    // cleared it, and nothing plays.
    case PlaylistReader::None:
        break;
    }
    if (isSupportedFile(path)) {
        // Row texts come with the start-up's refresh; a sheet's tracks bring their own.
        commands->appendFileRows({ path });
        playFirst();
    }
}
void MainWindow::askForDonation()
{
    if (readSetting(setting::donationPrompt) == 0)
        return;
    const QString text = QStringLiteral("Please support Vorn Player by donating a few \n"
                                        "bucks to the development of Vorn Player.\n"
                                        "Any amount is greatly appreciated!\n\n"
                                        "Do you want to make a donation right now?");
    // exec waits for the answer, so start does not return before the box is closed. While the
    // window is hidden the box has no parent.
    QMessageBox box(QMessageBox::Information, QStringLiteral("Donation"), text,
        QMessageBox::Yes | QMessageBox::No, isVisible() ? this : nullptr);
    box.setObjectName(QStringLiteral("DonationBox"));
    if (box.exec() == QMessageBox::Yes)
        openDonationPage();
    // Written after either answer, so the question is not asked again at the next start.
    writeSetting(setting::donationPrompt, 0);
}

void MainWindow::openDonationPage()
{
    QDesktopServices::openUrl(QUrl(readSetting(setting::donationPage)));
}

void MainWindow::noteSessionEnding() { sessionEnding_ = true; }

bool MainWindow::handleCloseRequest()
{
    if (!checked(QStringLiteral("RememberPlaylist1")))
        writeSetting(setting::lastPlayed, QString());
    Tray* tray = services_->tray();
    // Hiding needs all three: the option on, no session end, and a tray to come back from.
    // Otherwise the program ends.
    if (!checked(QStringLiteral("CloseToTray1")) || sessionEnding_ || !tray->available())
        return true;
    hide();
    tray->showIcon();
    return false;
}

void MainWindow::shutDown()
{
    // Set first, so that selection changes during the steps below no longer reach the services
    // through onSelectionChanged.
    closing_ = true;
    services_->hotkeys()->releaseAll();
    runGuarded([this] { writeGeometry(); });
    services_->nowPlaying()->clear();
    services_->tray()->remove();
    services_->playlistCommands()->cancelAll();
    services_->engineSetup()->shutDown();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (closing_) {
        event->accept();
        return;
    }
    // Starts as true, so the window stays open only when handleCloseRequest has returned false.
    bool mayClose = true;
    runGuarded([this, &mayClose] { mayClose = handleCloseRequest(); });
    if (!mayClose) {
        event->ignore();
        return;
    }
    shutDown();
    event->accept();
}

void MainWindow::bringToFront(const QString& activationToken)
{
    // A window already on screen is not passed to showNormal, which would undo a maximised state.
    if (isMinimized() || !isVisible())
        showNormal();
    activateWithUserAction(this, 0, activationToken);
    services_->tray()->windowRestored();
}

// The tray menu's Close ends the program even when Close To Tray is on.
void MainWindow::quitFromTray()
{
    // setChecked does not emit triggered, so the option's click handling does not run for this
    // change.
    setChecked(QStringLiteral("CloseToTray1"), false);
    close();
}

} // namespace vorn
