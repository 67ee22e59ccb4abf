#include "main_window.h"
#include "main_window_parts.h"

#include "core/entry_text.h"
#include "core/lang_text.h"
#include "core/settings.h"
#include "core/supported_files.h"
#include "platform/resolve_long_path.h"
#include "player/playback/engine_setup.h"
#include "player/playback/track_player.h"
#include "player/playlist/playlist_commands.h"
#include "player/playlist/playlist_model.h"
#include "player/playlist/playlist_view.h"
#include "player/shell/player_services.h"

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
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'g', 15);
}
} // namespace window

namespace {
const QString kPlayerTitle = QString::fromLatin1(kPlayerVersionTitle);
}

QString volumeDisplayText(int volume)
{
    return langText(QStringLiteral("options"), QStringLiteral("19"), QStringLiteral("Volume"))
        + QStringLiteral(": ") + shortNumber(volume / 10000.0 * 100.0) + QLatin1Char('%');
}

MainWindow::MainWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
            | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
            | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(kAppTitle);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);

    model_ = new PlaylistModel(this);
    model_->setObjectName(QStringLiteral("PlaylistModel"));
    playlistView_ = new PlaylistView(model_, theme_, this);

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
    seekBar_->setRange(0, 1);
    applyBarColours();

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(playlistView_, 0, 0);
    layout->addWidget(leftLevelBar_, 0, 1);
    layout->addWidget(rightLevelBar_, 0, 2);
    layout->addWidget(seekBar_, 1, 0, 1, 3);
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    setMinimumSize(0, 0);
    playlistView_->setMinimumSize(0, 0);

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
    services_ = new PlayerServices(this);

    connect(playlistView_, &PlaylistView::playRequested, this, [this](int row) { runGuarded([this, row] { playRow(row); }); });
    connect(playlistView_, &PlaylistView::togglePauseRequested, this, [this] { services_->trackPlayer()->togglePause(); });
    connect(playlistView_, &PlaylistView::seekStepRequested, this, [this](int dir) { services_->trackPlayer()->seekStep(dir); });
    connect(playlistView_, &PlaylistView::escapePressed, this, &MainWindow::escapeKey);
    connect(playlistView_, &PlaylistView::recycleRequested, this, [this](int) { trashSelectedEntry(); });
    connect(playlistView_, &PlaylistView::volumeViewEntered, this, &MainWindow::enterVolumeView);
    connect(playlistView_, &PlaylistView::keyReleased, this, &MainWindow::leaveVolumeView);
    connect(playlistView_, &PlaylistView::contextMenuRequested, this, [this](const QPoint& at) { playlistMenu_->popup(at); });
    connect(playlistView_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &MainWindow::onSelectionChanged);
    connect(model_, &PlaylistModel::currentIndexChanged, this, &MainWindow::onSelectionChanged);
    connect(model_, &PlaylistModel::entriesChanged, this, &MainWindow::onSelectionChanged);

    resize(231, 288);
}

MainWindow::~MainWindow() = default;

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
    if (errorReporter_) {
        errorReporter_(text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, kAppTitle, text, QMessageBox::Ok, isVisible() ? this : nullptr);
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.exec();
}

void MainWindow::playRow(int row)
{
    model_->setCurrentIndex(row);
    services_->trackPlayer()->playCurrentEntry();
}

void MainWindow::toggleQueueForSelection()
{
    model_->toggleQueue(playlistView_->selectedRow());
}

void MainWindow::removeSelectedEntry()
{
    const int s = playlistView_->selectedRow();
    if (s < 0)
        return;
    const QString p = model_->path(s);
    model_->removeAt(s);
    model_->removeFromShufflePool(p);
    model_->saveRememberedPlaylist();
}

void MainWindow::clearPlaylist()
{
    model_->clearAll();
    model_->saveRememberedPlaylist();
}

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
    if (!moveEntryFileToTrash(model_->path(s))) {
        showError(langText(QStringLiteral("strings"), QStringLiteral("15"), QStringLiteral("Unable to delete file!")));
        return;
    }
    model_->removeAt(s);
    model_->saveRememberedPlaylist();
}

void MainWindow::escapeKey()
{
    if (checked(QStringLiteral("MinimizeVornPlayer1")))
        showMinimized();
    else if (checked(QStringLiteral("ExitVornPlayer1")))
        std::_Exit(0);
}

// The seek bar for the current channel: its range the track's length in seconds.
void MainWindow::setUpSeekBar() { }

void MainWindow::enterVolumeView()
{
    volumeView_ = true;
    seekBar_->setEnabled(true);
    seekBar_->setRange(0, 10000);
    seekBar_->setValue(qBound(0, readSettingInt(QStringLiteral("Settings"), QStringLiteral("volume"), 5000), 10000));
    timeTimer_->stop();
    const QColor bar(theme_.volumeProgressColor);
    if (bar.isValid()) {
        seekBar_->setStyleSheet(QStringLiteral("QProgressBar { background-color: %1; border: 0px; }"
                                              "QProgressBar::chunk { background-color: %2; }")
                                   .arg(theme_.seekBarBackgroundColor.name(), bar.name()));
    }
    setWindowTitle(QStringLiteral("Vorn Player  -  ")
        + langText(QStringLiteral("options"), QStringLiteral("19"), QStringLiteral("Volume")) + QStringLiteral(": ")
        + shortNumber(services_->engineSetup()->volume() / 100.0) + QLatin1Char('%'));
}

void MainWindow::leaveVolumeView()
{
    if (!volumeView_)
        return;
    volumeView_ = false;
    setUpSeekBar();
    timeTimer_->start();
    setWindowTitle(kAppTitle);
    applyBarColours();
}

void MainWindow::receiveHandoff(const QString& text)
{
    if (isMinimized() || !isVisible())
        showNormal();
    raise();
    activateWindow();
    if (text.size() <= 3)
        return;
    addHandoffFiles(text, kHandoffSeparator); // NUL: no file name can hold it
}

void MainWindow::addHandoffFiles(const QString& text, QChar separator)
{
    const QStringList parts = text.split(separator);
    // Text after the last separator is never used.
    bool added = false;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const QString& segment = parts.at(i);
        if (segment.isEmpty() || !isSupportedFile(segment))
            continue;
        model_->append(segment, bareFileName(segment));
        model_->setCurrentIndex(model_->count() - 1);
        services_->trackPlayer()->playCurrentEntry();
        added = true;
    }
    // One save for the whole hand-off: the final playlist is what a restart needs.
    if (added)
        model_->saveRememberedPlaylist();
}

QString MainWindow::aboutText() const
{
    const SettingsReader file(
        languageFilePath(readSetting(kSettings, QStringLiteral("Language"), QStringLiteral("English"))));
    const QString info = QStringLiteral("Vorn.Info");
    QString name = file.read(info, QStringLiteral("Translator"), QString());
    if (name.isEmpty())
        name = file.read(info, QStringLiteral("Author"), QString());
    const QString modifier = file.read(info, QStringLiteral("Modified by"), QString());
    QString text = QStringLiteral("Vorn Player - copyright the Vorn Player developers\r\n\r\n")
        + file.read(QStringLiteral("strings"), QStringLiteral("12"), QStringLiteral("Translation by"))
        + QLatin1Char(' ') + name;
    if (!modifier.isEmpty()) {
        text += QStringLiteral("\r\n")
            + file.read(QStringLiteral("strings"), QStringLiteral("21"), QStringLiteral("Modified by"))
            + QLatin1Char(' ') + modifier;
    }
    return text;
}

void MainWindow::showAbout()
{
    QMessageBox box(QMessageBox::NoIcon, kPlayerTitle, aboutText(), QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("AboutBox"));
    box.setIconPixmap(windowIcon().pixmap(32, 32));
    box.exec();
}

// ---- commands of the menus ---------------------------------------------------------------------

void MainWindow::playSelected() { services_->trackPlayer()->playSelected(playlistView_->selectedRow()); }
void MainWindow::playOrPause() { services_->trackPlayer()->playOrPause(); }
void MainWindow::stopPlayback() { services_->trackPlayer()->stopPlayback(); }
void MainWindow::playPrevious() { services_->trackPlayer()->playPrevious(); }
void MainWindow::playNext() { services_->trackPlayer()->playNext(); }

void MainWindow::startRecording()
{
    if (RecordingFeature* recorder = services_->recorder())
        recorder->start();
}

void MainWindow::addMedia() { services_->playlistCommands()->addMedia(); }
void MainWindow::addUrl() { services_->playlistCommands()->addUrl(); }
void MainWindow::addDirectory() { services_->playlistCommands()->addDirectory(); }
void MainWindow::loadPlaylist() { services_->playlistCommands()->loadPlaylist(); }
void MainWindow::savePlaylist() { services_->playlistCommands()->savePlaylist(); }
void MainWindow::openMusicFolder() { services_->playlistCommands()->openMusicFolder(); }
void MainWindow::refreshMusicFolder() { services_->playlistCommands()->refreshMusicFolder(); }
void MainWindow::volumeUp() { services_->engineSetup()->volumeUp(); }
void MainWindow::volumeDown() { services_->engineSetup()->volumeDown(); }

void MainWindow::showTagWindow()
{
    if (TagWindowFeature* tags = services_->tagWindow())
        tags->show();
}

void MainWindow::showSearchWindow()
{
    if (SearchWindowFeature* search = services_->searchWindow())
        search->show();
}

void MainWindow::activateNowPlayingItem()
{
    if (TrayFeature* tray = services_->tray())
        tray->activateNowPlayingItem();
}
void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (PlaylistCommands::acceptsDrop(event->mimeData()))
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    services_->playlistCommands()->dropMimeData(event->mimeData());
    event->acceptProposedAction();
}

} // namespace vorn
