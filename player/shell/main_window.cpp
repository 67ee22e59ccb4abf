/*
 * Builds the main window and links its view, menus and timers to the playlist and the player
 * services. User actions arrive as signals of the playlist view or as menu commands and are mostly
 * passed straight on to a service, while signals from TrackPlayer come back to update the caption,
 * seek bar and menu items. PlaylistState is the shared list behind the model, the view and the
 * commands here; those that add or remove entries save it afterwards. Files handed over as text
 * are appended and played, and errors reach the user through showError().
 */
#include "main_window.h"
#include "main_window_parts.h"

#include "core/entry_text.h"
#include "core/lang_text.h"
#include "core/language_keys.h"
#include "core/settings.h"
#include "core/supported_files.h"
#include "platform/resolve_long_path.h"
#include "player/playback/engine_setup.h"
#include "player/playback/stream_recording.h"
#include "player/playback/track_player.h"
#include "player/playlist/playlist_commands.h"
#include "core/playlist_state.h"
#include "player/playlist/playlist_model.h"
#include "player/playlist/playlist_view.h"
#include "player/playlist/search_window.h"
#include "player/shell/player_services.h"
#include "player/shell/tray.h"
#include "player/trackinfo/tag_window.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QTimer>

#include <cstdlib>

namespace vorn {

using namespace window;

namespace window {
// Shortest general form of a number with the user's decimal separator: 50, 52.5, 33.33.
QString shortNumber(double value)
{
    // The 'g' format drops trailing zeros, and 15 significant digits hide binary rounding: 0.07 *
    // 100.0 is slightly more than 7 as a double but is written as 7. Group separators are left
    // out, so 1234.5 has only its decimal separator.
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'g', 15);
}
} // namespace window

namespace {
const QString kPlayerTitle = QString::fromLatin1(kPlayerVersionTitle);
}

// The volume runs in steps of a hundredth of a percent, 10000 being 100%: 5250 gives 52.5% and
// 3333 gives 33.33%. Dividing by 10000.0 rather than an integer keeps the fraction.
QString volumeDisplayText(int volume)
{
    return langText(lang::volume)
        + QStringLiteral(": ") + shortNumber(volume / 10000.0 * 100.0) + QLatin1Char('%');
}

// CustomizeWindowHint switches off the default title bar hints, so only the buttons listed here
// are asked for and there is no maximise button. The body builds in order of dependence: playlist,
// model and view, then bars, timers and menus, then the services that receive this window, and
// last the connections that need those services.
MainWindow::MainWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
            | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
            | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(kAppTitle);
    QFont font(QStringLiteral("MS Sans Serif"));
    // A size in pixels rather than points, so the font does not follow the screen's DPI setting.
    font.setPixelSize(11);
    setFont(font);

    // Comes first because the model keeps to this playlist and the view is built on the model.
    playlist_ = new PlaylistState(this);
    playlist_->setObjectName(QStringLiteral("PlaylistState"));
    rows_ = new PlaylistModel(*playlist_, this);
    rows_->setObjectName(QStringLiteral("PlaylistModel"));
    playlistView_ = new PlaylistView(rows_, theme_, this);

    auto makeBar = [this](const QString& name, Qt::Orientation orientation) {
        auto* bar = new QProgressBar(this);
        bar->setObjectName(name);
        bar->setOrientation(orientation);
        bar->setTextVisible(false);
        bar->setValue(0);
        return bar;
    };
    leftLevelBar_ = makeBar(QStringLiteral("leftLevelBar"), Qt::Vertical);
    rightLevelBar_ = makeBar(QStringLiteral("rightLevelBar"), Qt::Vertical);
    for (QProgressBar* bar : { leftLevelBar_, rightLevelBar_ }) {
        bar->setRange(0, 40000);
        bar->setFixedWidth(9);
    }
    seekBar_ = makeBar(QStringLiteral("seekBar"), Qt::Horizontal);
    seekBar_->setFixedHeight(10);
    seekBar_->setRange(0, 0);
    seekBar_->setValue(0);
    seekBar_->setEnabled(false);
    // QProgressBar shows a busy indicator for the range 0 to 0. Ending on 0 to 1 with the value 0
    // makes it a plain empty bar while nothing is open.
    seekBar_->setRange(0, 1);
    applyBarColours();

    // The playlist fills the first column with the two level bars to its right; the seek bar lies
    // below and spans all three columns.
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(playlistView_, 0, 0);
    layout->addWidget(leftLevelBar_, 0, 1);
    layout->addWidget(rightLevelBar_, 0, 2);
    layout->addWidget(seekBar_, 1, 0, 1, 3);
    // Without this the layout would impose its own minimum size on the window. Together with the
    // zero minimum sizes below, it lets the user shrink the window as far as the desktop allows.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    setMinimumSize(0, 0);
    playlistView_->setMinimumSize(0, 0);

    // Sets the interval only; the timers made here are not started in the constructor.
    auto makeTimer = [this](const QString& name, int ms) {
        auto* t = new QTimer(this);
        t->setObjectName(name);
        t->setInterval(ms);
        return t;
    };
    timeTimer_ = makeTimer(QStringLiteral("timeTimer"), 200);
    meterTimer_ = makeTimer(QStringLiteral("meterTimer"), 100);
    scrobbleTimer_ = makeTimer(QStringLiteral("scrobbleTimer"), 1000);

    buildMenus();
    // The four mode items of each menu mirror the playlist's play mode, whoever changed it.
    connect(playlist_, &PlaylistState::playModeChanged, this,
        [this](PlayMode mode) { checkPlayModeItems(static_cast<int>(mode)); });
    // Receives a window whose playlist, view, bars, timers and menus already exist. The
    // connections to TrackPlayer below have to follow it, as the player is obtained from here.
    services_ = new PlayerServices(this);

    connect(timeTimer_, &QTimer::timeout, this, &MainWindow::showPosition);
    connect(meterTimer_, &QTimer::timeout, this, &MainWindow::updateMeter);
    // The window sees the seek bar's events before the bar does, which is needed because
    // QProgressBar has no mouse handling of its own.
    seekBar_->installEventFilter(this);
    TrackPlayer* player = services_->trackPlayer();
    // The caption, the seek bar and the time caption's timer follow the playback.
    connect(player, &TrackPlayer::openFinished, this, &MainWindow::trackOpened);
    connect(player, &TrackPlayer::playbackStopped, this, &MainWindow::showStopped);
    connect(player, &TrackPlayer::haltedForDeviceSwitch, this, &MainWindow::showHalted);
    connect(player, &TrackPlayer::seeked, this, &MainWindow::showSeekedTo);
    connect(player, &TrackPlayer::playbackStarted, this, &MainWindow::wakeDisplays);
    // The keys of Stop and Record work by the playback state, not by the last opened popup.
    connect(player, &TrackPlayer::playbackStarted, this, &MainWindow::updateStopAndRecordItems);
    connect(player, &TrackPlayer::phaseChanged, this, &MainWindow::updateStopAndRecordItems);
    connect(player, &TrackPlayer::trackFinished, this, &MainWindow::updateStopAndRecordItems);
    connect(player, &TrackPlayer::entryOpenFailed, this, &MainWindow::updateStopAndRecordItems);
    // The window snaps to the work area's edges once the user has stopped moving it: the window
    // manager owns the position while a move is under way.
    snapTimer_ = new QTimer(this);
    snapTimer_->setObjectName(QStringLiteral("snapTimer"));
    snapTimer_->setSingleShot(true);
    // Restarting a running QTimer begins its interval again, so with repeated starts the timeout
    // comes once, 150 ms after the last of them.
    snapTimer_->setInterval(150);
    connect(snapTimer_, &QTimer::timeout, this, &MainWindow::snapToWorkArea);

    // Runs guarded because an exception must not leave a slot and pass through Qt's event loop.
    connect(playlistView_, &PlaylistView::playRequested, this, [this](int row) { runGuarded([this, row] { playRow(row); }); });
    connect(playlistView_, &PlaylistView::togglePauseRequested, this, [this] { services_->trackPlayer()->togglePause(); });
    connect(playlistView_, &PlaylistView::seekStepRequested, this, [this](int dir) { services_->trackPlayer()->seekStep(dir); });
    connect(playlistView_, &PlaylistView::escapePressed, this, &MainWindow::escapeKey);
    // The row sent with the signal is ignored; the row selected at that moment is the one trashed.
    connect(playlistView_, &PlaylistView::recycleRequested, this, [this](int) { trashSelectedEntry(); });
    connect(playlistView_, &PlaylistView::volumeViewEntered, this, &MainWindow::enterVolumeView);
    connect(playlistView_, &PlaylistView::keyReleased, this, &MainWindow::leaveVolumeView);
    connect(playlistView_, &PlaylistView::contextMenuRequested, this, [this](const QPoint& at) { playlistMenu_->popup(at); });
    // The same handler also follows the current index and the entries, since both can change while
    // the selection stays as it is.
    connect(playlistView_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &MainWindow::onSelectionChanged);
    connect(playlist_, &PlaylistState::currentIndexChanged, this, &MainWindow::onSelectionChanged);
    connect(playlist_, &PlaylistState::entriesChanged, this, &MainWindow::onSelectionChanged);

    resize(231, 288);
}

// The widgets, timers and playlist objects created with this window as parent are deleted by Qt.
MainWindow::~MainWindow() = default;

// Runs a step and shows a failed settings write as an error box. Nothing is rolled back: what the
// step did before the throw stays done. Other exceptions pass through.
void MainWindow::runGuarded(const std::function<void()>& step)
{
    try {
        step();
    } catch (const SettingsWriteError& e) {
        showError(e.message());
    }
}

void MainWindow::showError(const QString& text)
{
    // A reporter, when set, takes the place of the box, so the call does not wait for a user.
    if (errorReporter_) {
        errorReporter_(text);
        return;
    }
    // A hidden window is not used as parent, so the box then stands as a window of its own. exec()
    // blocks until it is closed.
    QMessageBox box(QMessageBox::Critical, kAppTitle, text, QMessageBox::Ok, isVisible() ? this : nullptr);
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.exec();
}

void MainWindow::playRow(int row) { services_->trackPlayer()->playEntry(row); }

void MainWindow::toggleQueueForSelection()
{
    playlist_->toggleQueue(playlistView_->selectedRow());
}

void MainWindow::removeSelectedEntry()
{
    const int s = playlistView_->selectedRow();
    if (s < 0)
        return;
    // Read before the removal, because afterwards the same row number means the next entry or
    // none. The shuffle pool is searched by path, not by row.
    const QString p = playlist_->path(s);
    playlist_->removeAt(s);
    playlist_->removeFromShufflePool(p);
    playlist_->saveRememberedPlaylist();
}

void MainWindow::clearPlaylist() { services_->playlistCommands()->newPlaylist(); }

// Returns true only when the file was really moved. An empty path, a directory or a missing file
// is refused, and so is a stream address, which names no file on disk.
bool moveEntryFileToTrash(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || info.isDir())
        return false;
    return QFile::moveToTrash(info.absoluteFilePath());
}

void MainWindow::trashSelectedEntry()
{
    const int s = playlistView_->selectedRow();
    if (s < 0)
        return;
    // The file goes first and the row only after success, so a failure leaves both the entry and
    // the saved playlist untouched.
    if (!moveEntryFileToTrash(playlist_->path(s))) {
        showError(langText(lang::unableToDeleteFile));
        return;
    }
    playlist_->removeAt(s);
    playlist_->saveRememberedPlaylist();
}

// When both options are checked, minimising wins. The exit option ends the process at once through
// _Exit: no destructors, no exit handlers and no closing steps of the window run, so anything that
// must survive has to be saved before.
void MainWindow::escapeKey()
{
    if (checked(QStringLiteral("MinimizeVornPlayer1")))
        showMinimized();
    else if (checked(QStringLiteral("ExitVornPlayer1")))
        std::_Exit(0);
}

void MainWindow::receiveHandoff(const QString& text)
{
    const HandoffParts parts = splitHandoffText(text);
    // Done before the text is examined, so a hand-off without files still raises the window.
    bringToFront(parts.activationToken);
    // The size counts characters, not files: a text of three or fewer only brings the window to
    // the front.
    if (parts.paths.size() <= 3)
        return;
    addHandoffFiles(parts.paths, kHandoffSeparator); // NUL: no file name can hold it
}

void MainWindow::addHandoffFiles(const QString& text, QChar separator)
{
    const QStringList parts = text.split(separator);
    // Text after the last separator is never used.
    bool added = false;
    // Stopping one short skips the piece after the last separator: "a|b|" splits into "a", "b" and
    // an empty piece, and both names are used, while "a|b" uses only "a". Each name therefore has
    // to end with a separator.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const QString& segment = parts.at(i);
        if (segment.isEmpty() || !isSupportedFile(segment))
            continue;
        // A sheet adds its tracks and plays the first of them.
        const int first = playlist_->count();
        // The count was taken before appending and so is the index of the first new row: with 5
        // entries, a sheet of 3 tracks fills rows 5 to 7 and row 5 is played. A result of 0 means
        // there is no new row to play.
        if (services_->playlistCommands()->appendFileRows({ segment }) == 0)
            continue;
        // Called for each file added, so the last request to play belongs to the last of them.
        services_->trackPlayer()->playEntry(first);
        added = true;
    }
    // One save for the whole hand-off: the final playlist is what a restart needs.
    if (added)
        playlist_->saveRememberedPlaylist();
}

QString MainWindow::aboutText() const
{
    // The texts all come from one reading of the language file chosen in the settings.
    const IniFile file(
        languageFilePath(readSetting(setting::language)));
    // The translator's name is preferred; the author entry stands in when it is empty.
    QString name = langTextIn(file, lang::creditTranslator);
    if (name.isEmpty())
        name = langTextIn(file, lang::creditAuthor);
    const QString modifier = langTextIn(file, lang::creditModifiedBy);
    QString text = QStringLiteral("Vorn Player - copyright the VornPlayer team\r\n\r\n")
        + langTextIn(file, lang::translationBy) + QLatin1Char(' ') + name;
    // The second line appears only when the language file names someone here.
    if (!modifier.isEmpty())
        text += QStringLiteral("\r\n") + langTextIn(file, lang::modifiedBy) + QLatin1Char(' ') + modifier;
    return text;
}

void MainWindow::showAbout()
{
    QMessageBox box(QMessageBox::NoIcon, kPlayerTitle, aboutText(), QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("AboutBox"));
    // The box is made with NoIcon so that the window's own icon can take that place.
    box.setIconPixmap(windowIcon().pixmap(32, 32));
    box.exec();
}

// ---- commands of the menus ---------------------------------------------------------------------

void MainWindow::playSelected() { services_->trackPlayer()->playSelected(playlistView_->selectedRow()); }
// These commands look up their service when they run, which is why the menus can be built before
// services_ is set.
void MainWindow::playOrPause() { services_->trackPlayer()->playOrPause(); }
void MainWindow::stopPlayback() { services_->trackPlayer()->stopPlayback(); }
void MainWindow::playPrevious() { services_->trackPlayer()->playPrevious(); }
void MainWindow::playNext() { services_->trackPlayer()->playNext(); }

void MainWindow::startRecording() { services_->recorder()->start(); }

void MainWindow::addMedia() { services_->playlistCommands()->addMedia(); }
void MainWindow::addUrl() { services_->playlistCommands()->addUrl(); }
void MainWindow::addDirectory() { services_->playlistCommands()->addDirectory(); }
void MainWindow::loadPlaylist() { services_->playlistCommands()->loadPlaylist(); }
void MainWindow::savePlaylist() { services_->playlistCommands()->savePlaylist(); }
void MainWindow::openMusicFolder() { services_->playlistCommands()->openMusicFolder(); }
void MainWindow::refreshMusicFolder() { services_->playlistCommands()->refreshMusicFolder(); }
void MainWindow::volumeUp() { services_->engineSetup()->volumeUp(); }
void MainWindow::volumeDown() { services_->engineSetup()->volumeDown(); }

void MainWindow::showTagWindow() { services_->tagWindow()->show(); }
void MainWindow::showSearchWindow() { services_->searchWindow()->show(); }
void MainWindow::activateNowPlayingItem() { services_->tray()->activateNowPlayingItem(); }
void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Accepting here is what makes Qt deliver the later drop; data refused at this point does not
    // reach dropEvent().
    if (PlaylistCommands::acceptsDrop(event->mimeData()))
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    // Does not test the data again, as the drag was already checked on entering.
    services_->playlistCommands()->dropMimeData(event->mimeData());
    event->acceptProposedAction();
}

} // namespace vorn
