#include "main_window.h"

#include "core/entry_text.h"
#include "core/lang_text.h"
#include "core/settings.h"
#include "platform/resolve_long_path.h"
#include "platform/virtual_keys.h"
#include "platform/window_hints.h"
#include "player/playlist/playlist_model.h"
#include "player/playlist/playlist_view.h"
#include "player/playlist/playlist_commands.h"
#include "player/shell/player_services.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QTimer>
#include <QUrl>

#include <cstdlib>

namespace vorn {

namespace {
const QString kSettings = QStringLiteral("settings");
const QString kAppTitle = QStringLiteral("Vorn Player");
const QString kPlayerTitle = QStringLiteral("Vorn Player v1.30");
const QString kDefaultDonationPage = QStringLiteral("https://www.vornplayer.net/donation.php");

QString tr8(const char* text) { return QString::fromUtf8(text); }

// Shortest general form of a number with the user's decimal separator: 50, 52.5, 33.33.
QString shortNumber(double value)
{
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'g', 15);
}

// Captions of the 26 file-type items, in the submenu's order, and their item names.
struct AssociationItem {
    const char* name;
    const char* caption;
};
constexpr AssociationItem kAssociations[] = {
    { "MP31", "MP3" }, { "MP21", "MP2" }, { "MP11", "MP1" }, { "OGG1", "OGG" },
    { "WMA1", "WMA" }, { "FLAC1", "FLAC" }, { "WAV1", "WAV" }, { "M4A1", "AAC" },
    { "CDA1", "CDA" }, { "IT1", "IT" }, { "XM1", "XM" }, { "S3M1", "S3M" }, { "MTM1", "MTM" },
    { "umx1", "UMX" }, { "mo31", "MO3" }, { "mod1", "MOD" }, { "AIFF1", "AIFF" },
    { "AC31", "AC3" }, { "ape1", "APE" }, { "mpc1", "MPC" }, { "ofr1", "OFR" }, { "spx1", "SPX" },
    { "tta1", "TTA" }, { "wv1", "WV" }, { "M3U1", "M3U" }, { "PLS1", "PLS" },
};

// The configurable shortcuts: item, key of section ShortCuts, default virtual-key code, the
// item's fixed modifier.
struct ShortcutDef {
    const char* item;
    const char* key;
    int defaultVk;
    Qt::KeyboardModifiers modifier;
};
const ShortcutDef kShortcuts[] = {
    { "Play", "Play", 88, Qt::NoModifier },
    { "Stop", "Stop", 86, Qt::NoModifier },
    { "Record1", "Record", 82, Qt::NoModifier },
    { "Previous", "Previous", 90, Qt::NoModifier },
    { "Next", "Next", 66, Qt::NoModifier },
    { "AddMedia", "AddMedia", 76, Qt::NoModifier },
    { "AddUrl", "AddURl", 76, Qt::ControlModifier },
    { "AddDirectory", "AddDirectory", 76, Qt::ShiftModifier },
    { "Search1", "Search", 83, Qt::NoModifier },
    { "Queue1", "Queue", 45, Qt::NoModifier },
    { "LoadPlaylist", "LoadPlaylist", 79, Qt::ControlModifier },
    { "SavePlaylist", "SavePlaylist", 83, Qt::ControlModifier },
    { "Clear", "NewPlaylist", 78, Qt::ControlModifier },
    { "VolUp1", "Vol_Up", 107, Qt::NoModifier },
    { "VolDown1", "Vol_Down", 109, Qt::NoModifier },
};
} // namespace

QString volumeDisplayText(int volume)
{
    return LangText(QStringLiteral("options"), QStringLiteral("19"), QStringLiteral("Volume"))
        + QStringLiteral(": ") + shortNumber(volume / 10000.0 * 100.0) + QLatin1Char('%');
}

// One menu item: the menu it belongs to ('P' PlayListMenu, 'T' TrayMenu), its parent submenu
// ("" = the menu itself), objectName ("" = separator), default caption, language section and
// key of the caption pass, flags, radio group, fixed shortcut and click handler.
struct MainWindow::ItemDef {
    enum Flags { Sub = 1, Check = 2, Hidden = 4 };
    char menu;
    const char* parent;
    const char* name;
    const char* caption;
    const char* section;
    const char* key;
    int flags;
    const char* group;
    const char* shortcut;
    Handler handler;
};

namespace {
using MW = MainWindow;
}

void MainWindow::buildMenus()
{
    using D = ItemDef;
    static const ItemDef items[] = {
        // ---- PlayListMenu ----
        { 'P', "", "Play", "Play", "menu", "01", 0, nullptr, nullptr, &MW::PlayClick },
        { 'P', "", "Stop", "Stop", "menu", "04", 0, nullptr, nullptr, &MW::StopClick },
        { 'P', "", "Previous", "Previous", "menu", "05", 0, nullptr, nullptr, &MW::PreviousClick },
        { 'P', "", "Next", "Next", "menu", "06", 0, nullptr, nullptr, &MW::NextClick },
        { 'P', "", "Record1", "Record", "menu", "07", 0, nullptr, nullptr, &MW::RecordClick },
        { 'P', "", "", "", nullptr, nullptr, 0, nullptr, nullptr, nullptr },
        { 'P', "", "Mode1", "Mode", "menu", "16", D::Sub, nullptr, nullptr, nullptr },
        { 'P', "Mode1", "Shuffle1", "Shuffle", "menu", "08", D::Check, "Mode1", nullptr, &MW::Shuffle1Click },
        { 'P', "Mode1", "Repeat1", "Repeat", "menu", "14", D::Check, "Mode1", nullptr, &MW::Repeat1Click },
        { 'P', "Mode1", "NoRepeat1", "No Repeat", "menu", "17", D::Check, "Mode1", nullptr, &MW::NoRepeat1Click },
        { 'P', "Mode1", "RepeatAll1", "Repeat All", "menu", "15", D::Check, "Mode1", nullptr, &MW::RepeatAll1Click },
        { 'P', "", "", "", nullptr, nullptr, 0, nullptr, nullptr, nullptr },
        { 'P', "", "Add", "Add", "menu", "09", D::Sub, nullptr, nullptr, nullptr },
        { 'P', "Add", "AddMedia", "Add Media", "add", "01", 0, nullptr, nullptr, &MW::AddMediaClick },
        { 'P', "Add", "AddUrl", "Add URL", "add", "02", 0, nullptr, nullptr, &MW::AddUrlClick },
        { 'P', "Add", "AddDirectory", "Add Directory", "add", "03", 0, nullptr, nullptr, &MW::AddDirectoryClick },
        { 'P', "", "PlayList1", "Playlist", "menu", "10", D::Sub, nullptr, nullptr, nullptr },
        { 'P', "PlayList1", "Clear", "New Playlist", "playlist", "01", 0, nullptr, nullptr, &MW::ClearClick },
        { 'P', "PlayList1", "LoadPlaylist", "Load Playlist", "playlist", "02", 0, nullptr, nullptr, &MW::LoadPlaylistClick },
        { 'P', "PlayList1", "SavePlaylist", "Save Playlist", "playlist", "03", 0, nullptr, nullptr, &MW::SavePlaylistClick },
        { 'P', "", "Queue1", "Queue", "menu", "20", 0, nullptr, nullptr, &MW::Queue1Click },
        { 'P', "", "Remove", "Remove", "menu", "11", 0, nullptr, "Del", &MW::RemoveClick },
        { 'P', "", "", "", nullptr, nullptr, 0, nullptr, nullptr, nullptr },
        { 'P', "", "tags1", "Tags", "menu", "18", 0, nullptr, nullptr, &MW::tags1Click },
        { 'P', "", "Search1", "Search", "menu", "19", 0, nullptr, nullptr, &MW::Search1Click },
        { 'P', "", "History1", "History", "menu", "13", D::Sub, nullptr, nullptr, nullptr },
        { 'P', "", "Options", "Options", "menu", "12", D::Sub, nullptr, nullptr, nullptr },
        { 'P', "Options", "General1", "General", "Options", "17", D::Sub, nullptr, nullptr, nullptr },
        { 'P', "General1", "AlwaysOnTop", "Always On Top", "Options", "01", D::Check, nullptr, "F1", &MW::AlwaysOnTopClick },
        { 'P', "General1", "ShowTrayIcon", "Show Tray Icon", "Options", "02", D::Check, nullptr, "F2", &MW::ShowTrayIconClick },
        { 'P', "General1", "MinimizeToTray", "Minimize To Tray", "Options", "03", D::Check, nullptr, "F3", &MW::MinimizeToTrayClick },
        { 'P', "General1", "CloseToTray1", "Close To Tray", "Options", "18", D::Check, nullptr, "F4", &MW::CloseToTray1Click },
        { 'P', "General1", "Taskbar1", "Show In Taskbar", "Options", "04", D::Check, nullptr, "F5", &MW::Taskbar1Click },
        { 'P', "General1", "Vis", "VU-Meter", "Options", "05", D::Check, nullptr, "F6", &MW::VisClick },
        { 'P', "General1", "Seekbar1", "Seekbar", "Options", "15", D::Check, nullptr, "F7", &MW::Seekbar1Click },
        { 'P', "General1", "SlimMode", "Slim Mode", "Options", "06", D::Check, nullptr, "F8", &MW::SlimModeClick },
        { 'P', "General1", "Globalehotkeys1", "Global Hotkeys", "Options", "14", D::Check, nullptr, "F9", &MW::Globalehotkeys1Click },
        { 'P', "General1", "MSNSong1", "MSN Now Playing", "Options", "16", D::Check, nullptr, "F10", &MW::MSNSong1Click },
        { 'P', "General1", "History2", "History Menu", "Options", "24", D::Check, nullptr, "F11", &MW::History2Click },
        { 'P', "Options", "misc1", "Miscellaneous", "Options", "30", D::Sub, nullptr, nullptr, nullptr },
        { 'P', "misc1", "SortByABC", "Sort Playlist", "Options", "31", 0, nullptr, nullptr, nullptr },
        { 'P', "misc1", "Proxy1", "Proxy", "Options", "38", D::Check, nullptr, nullptr, &MW::Proxy1Click },
        { 'P', "misc1", "Ftp1", "Passive Mode FTP", "Options", "39", D::Check, nullptr, nullptr, &MW::Ftp1Click },
        { 'P', "misc1", "RememberPlaylist1", "Remember Playlist", "Options", "40", D::Check, nullptr, nullptr, &MW::RememberPlaylist1Click },
        { 'P', "misc1", "ShowBalloonHints1", "Show Balloon Hints", "Options", "41", D::Check, nullptr, nullptr, &MW::ShowBalloonHints1Click },
        { 'P', "misc1", "LastFM1", "Last.fm", "Options", "42", D::Check, nullptr, nullptr, &MW::LastFM1Click },
        { 'P', "misc1", "ESCKeyFunction1", "ESC Key Function", "Options", "37", D::Sub, nullptr, nullptr, nullptr },
        { 'P', "ESCKeyFunction1", "MinimizeVornPlayer1", "Minimize Vorn Player", "Options", "34", D::Check, "ESCKeyFunction1", nullptr, &MW::MinimizeVornPlayer1Click },
        { 'P', "ESCKeyFunction1", "ExitVornPlayer1", "Exit Vorn Player", "Options", "35", D::Check, "ESCKeyFunction1", nullptr, &MW::ExitVornPlayer1Click },
        { 'P', "ESCKeyFunction1", "NoFunction1", "No Function", "Options", "36", D::Check, "ESCKeyFunction1", nullptr, &MW::NoFunction1Click },
        { 'P', "Options", "MusicFolder1", "Music Folder", "Options", "25", D::Sub, nullptr, nullptr, nullptr },
        { 'P', "MusicFolder1", "OpenFolder1", "Open Folder", "Options", "26", 0, nullptr, nullptr, &MW::OpenFolder1Click },
        { 'P', "MusicFolder1", "Refresh1", "Refresh", "Options", "27", 0, nullptr, "F12", &MW::Refresh1Click },
        { 'P', "Options", "Timedis", "Time Display", "Options", "07", D::Sub, nullptr, nullptr, nullptr },
        { 'P', "Timedis", "UP", "Time Elapsed", "Options", "11", D::Check, "Timedis", nullptr, &MW::UPClick },
        { 'P', "Timedis", "Down", "Time Remaining", "Options", "12", D::Check, "Timedis", nullptr, &MW::DownClick },
        { 'P', "Options", "Transparent", "Transparent", "Options", "08", D::Sub, nullptr, nullptr, nullptr },
        { 'P', "Transparent", "Trans20", "20%", nullptr, nullptr, D::Check, "Transparent", nullptr, &MW::Trans20Click },
        { 'P', "Transparent", "Trans40", "40%", nullptr, nullptr, D::Check, "Transparent", nullptr, &MW::Trans40Click },
        { 'P', "Transparent", "Trans50", "50%", nullptr, nullptr, D::Check, "Transparent", nullptr, &MW::Trans50Click },
        { 'P', "Transparent", "Trans60", "60%", nullptr, nullptr, D::Check, "Transparent", nullptr, &MW::Trans60Click },
        { 'P', "Transparent", "Trans80", "80%", nullptr, nullptr, D::Check, "Transparent", nullptr, &MW::Trans80Click },
        { 'P', "Transparent", "", "", nullptr, nullptr, 0, nullptr, nullptr, nullptr },
        { 'P', "Transparent", "Trans100", "Disable", "Options", "13", D::Check, "Transparent", nullptr, &MW::Trans100Click },
        { 'P', "Options", "Theme1", "Theme", "Options", "32", D::Sub, nullptr, nullptr, nullptr },
        { 'P', "Options", "Volume1", "Volume", "Options", "19", D::Sub, nullptr, nullptr, nullptr },
        { 'P', "Volume1", "VolUp1", "Up (5%)", "Options", "20", 0, nullptr, nullptr, &MW::VolUp1Click },
        { 'P', "Volume1", "VolDown1", "Down (5%)", "Options", "21", 0, nullptr, nullptr, &MW::VolDown1Click },
        { 'P', "Volume1", "", "", nullptr, nullptr, 0, nullptr, nullptr, nullptr },
        { 'P', "Volume1", "Volumestat", "Volume: ", nullptr, nullptr, 0, nullptr, nullptr, nullptr },
        { 'P', "Options", "Association1", "File Association", "Options", "28", D::Sub, nullptr, nullptr, nullptr },
        { 'P', "Options", "Plugins1", "Plug-ins", "Options", "22", D::Sub, nullptr, nullptr, nullptr },
        { 'P', "Options", "AudioDevice1", "Audio Device", "Options", "09", D::Sub, nullptr, nullptr, nullptr },
        { 'P', "Options", "Language1", "Language", "Options", "10", D::Sub, nullptr, nullptr, nullptr },
        // ---- TrayMenu ----
        { 'T', "", "NowPlaying", "Now Playing:", "tray", "01", D::Sub, nullptr, nullptr, nullptr },
        { 'T', "NowPlaying", "PlayingSong", "(none)", nullptr, nullptr, 0, nullptr, nullptr, &MW::PlayingSongClick },
        { 'T', "", "Playback", "Playback", "tray", "02", D::Sub, nullptr, nullptr, nullptr },
        { 'T', "Playback", "Play1", "Play", "menu", "01", 0, nullptr, nullptr, &MW::Play1Click },
        { 'T', "Playback", "Stop1", "Stop", "menu", "04", 0, nullptr, nullptr, &MW::StopClick },
        { 'T', "Playback", "Previous1", "Previous", "menu", "05", 0, nullptr, nullptr, &MW::PreviousClick },
        { 'T', "Playback", "Next1", "Next", "menu", "06", 0, nullptr, nullptr, &MW::NextClick },
        { 'T', "Playback", "Record2", "Record", "menu", "07", 0, nullptr, nullptr, &MW::RecordClick },
        { 'T', "Playback", "", "", nullptr, nullptr, 0, nullptr, nullptr, nullptr },
        { 'T', "Playback", "Mode2", "Mode", "menu", "16", D::Sub, nullptr, nullptr, nullptr },
        { 'T', "Mode2", "Shuffle2", "Shuffle", "menu", "08", D::Check, "Mode2", nullptr, &MW::Shuffle1Click },
        { 'T', "Mode2", "Repeat2", "Repeat", "menu", "14", D::Check, "Mode2", nullptr, &MW::Repeat1Click },
        { 'T', "Mode2", "NoRepeat2", "No Repeat", "menu", "17", D::Check, "Mode2", nullptr, &MW::NoRepeat1Click },
        { 'T', "Mode2", "RepeatAll2", "Repeat All", "menu", "15", D::Check, "Mode2", nullptr, &MW::RepeatAll1Click },
        { 'T', "", "About1", "About", "tray", "03", 0, nullptr, nullptr, &MW::About1Click },
        { 'T', "", "Donate1", "Donate", "tray", "05", 0, nullptr, nullptr, &MW::Donate1Click },
        { 'T', "", "Close1", "Close", "tray", "04", 0, nullptr, nullptr, &MW::Close1Click },
    };

    PlayListMenu = new QMenu(this);
    PlayListMenu->setObjectName(QStringLiteral("PlayListMenu"));
    TrayMenu = new QMenu(this);
    TrayMenu->setObjectName(QStringLiteral("TrayMenu"));
    connect(PlayListMenu, &QMenu::aboutToShow, this, [this] { runGuarded([this] { PlayListMenuPopup(); }); });

    for (const ItemDef& def : items) {
        addItem(def);
        if (qstrcmp(def.name, "Association1") == 0) {
            for (const AssociationItem& a : kAssociations) {
                addItem({ 'P', "Association1", a.name, a.caption, nullptr, nullptr, ItemDef::Check,
                    nullptr, nullptr, &MW::AssociationItemClick });
            }
            addItem({ 'P', "Association1", "", "", nullptr, nullptr, 0, nullptr, nullptr, nullptr });
            addItem({ 'P', "Association1", "SelectAll1", "Select All", "Options", "29", ItemDef::Check,
                nullptr, nullptr, &MW::SelectAll1Click });
        }
    }
    languageGroup_ = new QActionGroup(this);
    languageGroup_->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    // Shortcuts work while the window has the focus, whether or not a menu is open.
    for (QAction* a : std::as_const(actions_)) {
        if (!a->menu())
            addAction(a);
    }
}

QAction* MainWindow::addItem(const ItemDef& def)
{
    QMenu* parent = def.parent[0] ? submenus_.value(QString::fromLatin1(def.parent))
                                  : (def.menu == 'P' ? PlayListMenu : TrayMenu);
    Q_ASSERT(parent);
    if (!def.name[0]) {
        parent->addSeparator();
        return nullptr;
    }
    const QString name = QString::fromLatin1(def.name);
    QAction* action = nullptr;
    if (def.flags & ItemDef::Sub) {
        QMenu* sub = parent->addMenu(tr8(def.caption));
        sub->setObjectName(name);
        action = sub->menuAction();
        submenus_.insert(name, sub);
    } else {
        action = parent->addAction(tr8(def.caption));
    }
    action->setObjectName(name);
    action->setCheckable(def.flags & ItemDef::Check);
    action->setVisible(!(def.flags & ItemDef::Hidden));
    action->setShortcutContext(Qt::WindowShortcut);
    if (def.shortcut)
        action->setShortcut(QKeySequence(QString::fromLatin1(def.shortcut)));
    if (def.section) {
        // The built-in English of the language keys differs from the menu's own caption for
        // three items.
        static const QHash<QString, QString> languageDefaults {
            { QStringLiteral("MinimizeToTray"), QStringLiteral("Minimize To tray") },
            { QStringLiteral("Transparent"), QStringLiteral("Transparency") },
            { QStringLiteral("LastFM1"), QStringLiteral("Last.FM") },
        };
        action->setProperty("langSection", QString::fromLatin1(def.section));
        action->setProperty("langKey", QString::fromLatin1(def.key));
        action->setProperty("langDefault", languageDefaults.value(name, tr8(def.caption)));
    }
    if (def.group) {
        const QString g = QString::fromLatin1(def.group);
        QActionGroup* group = groups_.value(g);
        if (!group) {
            group = new QActionGroup(this);
            group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
            groups_.insert(g, group);
        }
        group->addAction(action);
    }
    if (def.handler) {
        const Handler handler = def.handler;
        connect(action, &QAction::triggered, this, [this, handler, action] {
            lastTriggered_ = action;
            runGuarded([this, handler] { (this->*handler)(); });
        });
    }
    actions_.insert(name, action);
    return action;
}

MainWindow::MainWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
            | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
            | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(kAppTitle);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);

    model_ = new PlaylistModel(this);
    model_->setObjectName(QStringLiteral("PlaylistModel"));
    PlayList = new PlaylistView(model_, theme_, this);

    auto makeBar = [this](const QString& name, Qt::Orientation orientation) {
        auto* bar = new QProgressBar(this);
        bar->setObjectName(name);
        bar->setOrientation(orientation);
        bar->setTextVisible(false);
        bar->setValue(0);
        return bar;
    };
    lvlLeft = makeBar(QStringLiteral("lvlLeft"), Qt::Vertical);
    lvlRight = makeBar(QStringLiteral("lvlRight"), Qt::Vertical);
    for (QProgressBar* bar : { lvlLeft, lvlRight }) {
        bar->setRange(0, 40000);
        bar->setFixedWidth(9);
    }
    seekbar = makeBar(QStringLiteral("seekbar"), Qt::Horizontal);
    seekbar->setFixedHeight(10);
    seekbar->setRange(0, 0);
    seekbar->setValue(0);
    seekbar->setEnabled(false);
    seekbar->setRange(0, 1);
    applyBarColours();

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(PlayList, 0, 0);
    layout->addWidget(lvlLeft, 0, 1);
    layout->addWidget(lvlRight, 0, 2);
    layout->addWidget(seekbar, 1, 0, 1, 3);
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    setMinimumSize(0, 0);
    PlayList->setMinimumSize(0, 0);

    auto makeTimer = [this](const QString& name, int ms) {
        auto* t = new QTimer(this);
        t->setObjectName(name);
        t->setInterval(ms);
        return t;
    };
    Time = makeTimer(QStringLiteral("Time"), 200);
    VisTime = makeTimer(QStringLiteral("VisTime"), 100);
    FMTime = makeTimer(QStringLiteral("FMTime"), 1000);

    buildMenus();
    services_ = new PlayerServices(this);

    connect(PlayList, &PlaylistView::playRequested, this, [this](int row) { runGuarded([this, row] { playRow(row); }); });
    connect(PlayList, &PlaylistView::togglePauseRequested, this, [this] { services_->togglePause(); });
    connect(PlayList, &PlaylistView::seekStepRequested, this, [this](int dir) { services_->seekStep(dir); });
    connect(PlayList, &PlaylistView::escapePressed, this, &MainWindow::escapeKey);
    connect(PlayList, &PlaylistView::recycleRequested, this, [this](int) { RecycleSelectedEntry(); });
    connect(PlayList, &PlaylistView::volumeViewEntered, this, &MainWindow::enterVolumeView);
    connect(PlayList, &PlaylistView::keyReleased, this, &MainWindow::leaveVolumeView);
    connect(PlayList, &PlaylistView::contextMenuRequested, this, [this](const QPoint& at) { PlayListMenu->popup(at); });
    connect(PlayList->selectionModel(), &QItemSelectionModel::selectionChanged, this, &MainWindow::onSelectionChanged);
    connect(model_, &PlaylistModel::currentIndexChanged, this, &MainWindow::onSelectionChanged);
    connect(model_, &PlaylistModel::entriesChanged, this, &MainWindow::onSelectionChanged);

    resize(231, 288);
}

MainWindow::~MainWindow() = default;

void MainWindow::applyBarColours()
{
    auto colour = [](QProgressBar* bar, const QColor& background, const QColor& chunk) {
        bar->setStyleSheet(QStringLiteral("QProgressBar { background-color: %1; border: 0px; }"
                                          "QProgressBar::chunk { background-color: %2; }")
                               .arg(background.name(), chunk.name()));
    };
    colour(seekbar, theme_.SeekbarBackgroundColor, QColor(theme_.SeekbarProgressColor));
    colour(lvlLeft, theme_.VuLeftBackgroundColor, theme_.VuLeftColor);
    colour(lvlRight, theme_.VuRightBackgroundColor, theme_.VuRightColor);
}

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

bool MainWindow::checked(const QString& name) const
{
    const QAction* a = actions_.value(name);
    return a && a->isChecked();
}

void MainWindow::setChecked(const QString& name, bool on)
{
    if (QAction* a = actions_.value(name))
        a->setChecked(on);
}

void MainWindow::setEnabledItem(const QString& name, bool on)
{
    if (QAction* a = actions_.value(name))
        a->setEnabled(on);
}

void MainWindow::writeBool(const QString& key, bool value)
{
    WriteSetting(kSettings, key, value ? QStringLiteral("true") : QStringLiteral("false"), kSettingBoolean);
}

void MainWindow::writeInt(const QString& key, int value)
{
    WriteSetting(kSettings, key, QString::number(value), kSettingInteger);
}

// ---- start-up ---------------------------------------------------------------------------------

bool MainWindow::FormCreate(const QStringList& arguments)
{
    setEnabledItem(QStringLiteral("SortByABC"), true);
    actions_.value(QStringLiteral("SortByABC"))->setVisible(false);
    services_->checkBalloonTipPolicy();
    model_->clearAll();
    services_->loadScrobblerQueue();
    setAcceptDrops(true);
    model_->setCurrentIndex(-1);
    if (!services_->OpenAudioOutput())
        return false;
    clientArgumentGiven_ = arguments.size() == 1;
    loadFirstPlaylist(arguments);
    runGuarded([this] { ApplySettings(); });
    model_->RefreshEntryTexts();
    // Before the window is first shown: the current row selected, the taskbar option applied.
    if (model_->CurrentIndex() >= 0)
        PlayList->selectRow(model_->CurrentIndex());
    applyTaskbarButton();
    if (clientArgumentGiven_)
        services_->SetUpSeekBar();
    services_->messengerNowPlayingIfPlaying();
    runGuarded([this] { DonationPrompt(); });
    return true;
}

void MainWindow::loadFirstPlaylist(const QStringList& arguments)
{
    if (arguments.size() == 1) {
        services_->openCommandLineFile(arguments.first());
        return;
    }
    services_->RestoreRememberedPlaylist();
}

void MainWindow::DonationPrompt()
{
    if (ReadSettingInt(kSettings, QStringLiteral("DonationMsg"), 1) == 0)
        return;
    const QString text = QStringLiteral("Please support Vorn Player by donating a few \n"
                                        "bucks to the development of Vorn Player.\n"
                                        "Any amount is greatly appreciated!\n\n"
                                        "Do you want to make a donation right now?");
    QMessageBox box(QMessageBox::Information, QStringLiteral("Donation"), text,
        QMessageBox::Yes | QMessageBox::No, isVisible() ? this : nullptr);
    box.setObjectName(QStringLiteral("DonationBox"));
    if (box.exec() == QMessageBox::Yes)
        openDonationPage();
    writeBool(QStringLiteral("DonationMsg"), false);
}

void MainWindow::openDonationPage()
{
    QDesktopServices::openUrl(QUrl(ReadSetting(kSettings, QStringLiteral("DonationPage"), kDefaultDonationPage)));
}

// ---- settings ---------------------------------------------------------------------------------

void MainWindow::setModeChecked(int mode)
{
    static const char* const pairs[][2] = {
        { "Shuffle1", "Shuffle2" }, { "Repeat1", "Repeat2" }, { "NoRepeat1", "NoRepeat2" },
        { "RepeatAll1", "RepeatAll2" },
    };
    for (int m = 1; m <= 4; ++m) {
        setChecked(QString::fromLatin1(pairs[m - 1][0]), m == mode);
        setChecked(QString::fromLatin1(pairs[m - 1][1]), m == mode);
    }
}

void MainWindow::ApplySettings()
{
    services_->ApplyTheme();
    CurrentLanguage = ReadSetting(kSettings, QStringLiteral("Language"), QStringLiteral("English"));
    setModeChecked(ReadSettingInt(kSettings, QStringLiteral("Mode"), 4));
    setChecked(QStringLiteral("AlwaysOnTop"), ReadSettingBool(kSettings, QStringLiteral("OnTop"), false));
    setChecked(QStringLiteral("ShowTrayIcon"), ReadSettingBool(kSettings, QStringLiteral("ShowTray"), false));
    setChecked(QStringLiteral("MinimizeToTray"), ReadSettingBool(kSettings, QStringLiteral("MinimizeToTray"), false));
    resize(ReadSettingInt(QStringLiteral("Size"), QStringLiteral("Width"), 231),
        ReadSettingInt(QStringLiteral("Size"), QStringLiteral("Height"), 288));
    move(ReadSettingInt(QStringLiteral("Main.Position"), QStringLiteral("Left"), 0),
        ReadSettingInt(QStringLiteral("Main.Position"), QStringLiteral("Top"), 0));
    opacity_ = ReadSettingInt(kSettings, QStringLiteral("TransparentValue"), 125) & 0xFF;

    const struct {
        const char* item;
        const char* key;
        bool def;
    } checks[] = {
        { "Taskbar1", "ShowTaskbar", false }, { "SlimMode", "SlimMode", false },
        { "Vis", "VUmeter", false }, { "Globalehotkeys1", "EnableHotKey", false },
        { "Seekbar1", "Seekbar", true }, { "MSNSong1", "MSN", false },
        { "CloseToTray1", "CloseToTray", false }, { "History2", "History", false },
        { "Ftp1", "FTPPassive", true }, { "LastFM1", "LastFM", false },
        { "ShowBalloonHints1", "ShowBalloonHints", false },
        { "RememberPlaylist1", "RememberPlaylist", true },
    };
    for (const auto& c : checks)
        setChecked(QString::fromLatin1(c.item), ReadSettingBool(kSettings, QString::fromLatin1(c.key), c.def));

    bool all = true;
    for (const AssociationItem& a : kAssociations) {
        const QString key = qstrcmp(a.caption, "AAC") == 0 ? QStringLiteral("M4A") : QString::fromLatin1(a.caption);
        const bool on = ReadSettingBool(QStringLiteral("FileAssociation"), key, false);
        setChecked(QString::fromLatin1(a.name), on);
        all = all && on;
    }
    setChecked(QStringLiteral("SelectAll1"), all);

    applyShortcuts();

    switch (ReadSettingInt(kSettings, QStringLiteral("ESCKey"), 3)) {
    case 1: setChecked(QStringLiteral("MinimizeVornPlayer1"), true); break;
    case 2: setChecked(QStringLiteral("ExitVornPlayer1"), true); break;
    case 3: setChecked(QStringLiteral("NoFunction1"), true); break;
    default:
        for (QAction* a : groups_.value(QStringLiteral("ESCKeyFunction1"))->actions())
            a->setChecked(false);
        break;
    }

    services_->applyProxySetting();
    services_->LoadHistory();
    services_->FillPluginMenu();
    services_->FillThemeMenu();
    services_->FillDeviceMenu();
    FillLanguageMenu();
    ApplyCaptions(LanguageFilePath(CurrentLanguage));

    if (ReadSettingInt(kSettings, QStringLiteral("SlimMode"), 0) != 0) {
        NormalClientHeight = height();
        resize(width(), 0);
        applyClientHeight(0);
    }
    services_->startLastFmHandshake();
    services_->applyPassiveFtp();
    seekbar->setValue(0);
    seekbar->setEnabled(false);
    services_->applyVolumeSetting();
    services_->applyHotkeys();
    seekbar->setVisible(checked(QStringLiteral("Seekbar1")));
    actions_.value(QStringLiteral("History1"))->setVisible(checked(QStringLiteral("History2")));

    for (QAction* a : submenus_.value(QStringLiteral("Language1"))->actions()) {
        if (a->text() == CurrentLanguage)
            a->setChecked(true);
    }
    services_->checkThemeItem();

    const int percent = ReadSettingInt(kSettings, QStringLiteral("Transparent"), 100);
    const struct {
        int percent;
        int opacity;
        const char* item;
    } steps[] = { { 20, 204, "Trans20" }, { 40, 153, "Trans40" }, { 50, 128, "Trans50" },
        { 60, 102, "Trans60" }, { 80, 51, "Trans80" } };
    if (percent == 100) {
        opacityOn_ = false;
        setChecked(QStringLiteral("Trans100"), true);
    } else {
        opacityOn_ = true;
        for (const auto& s : steps) {
            if (s.percent == percent) {
                opacity_ = s.opacity;
                setChecked(QString::fromLatin1(s.item), true);
            }
        }
    }
    applyOpacity();

    const bool elapsed = ReadSettingBool(kSettings, QStringLiteral("TimeDisplay"), true);
    setChecked(elapsed ? QStringLiteral("UP") : QStringLiteral("Down"), true);
    applyMeterVisibility();
    applyTopmost();
    services_->applyTrayOptions();
}

void MainWindow::applyShortcuts()
{
    for (const ShortcutDef& s : kShortcuts) {
        QAction* a = actions_.value(QString::fromLatin1(s.item));
        const int stored = ReadSettingInt(QStringLiteral("ShortCuts"), QString::fromLatin1(s.key), s.defaultVk) & 0xFFFF;
        if (stored > 255) {
            a->setShortcut({});
            continue;
        }
        const QKeyCombination key = qtKeyFromVirtualKey(stored);
        if (key.key() == Qt::Key_unknown) {
            a->setShortcut({});
            continue;
        }
        a->setShortcut(QKeySequence(QKeyCombination(key.keyboardModifiers() | s.modifier, key.key())));
    }
}

void MainWindow::applyOpacity()
{
    setWindowOpacity(opacityOn_ ? opacity_ / 255.0 : 1.0);
}

void MainWindow::applyTopmost()
{
    const bool on = checked(QStringLiteral("AlwaysOnTop"));
    if (bool(windowFlags() & Qt::WindowStaysOnTopHint) == on)
        return;
    const bool wasVisible = isVisible();
    const QPoint at = pos();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (wasVisible) {
        move(at);
        show();
        applyTaskbarButton();
    }
}

void MainWindow::applyTaskbarButton()
{
    setSkipTaskbar(this, !checked(QStringLiteral("Taskbar1")));
}

void MainWindow::applyMeterVisibility()
{
    const bool on = checked(QStringLiteral("Vis"));
    if (on) {
        VisTime->start();
    } else {
        VisTime->stop();
        lvlLeft->setValue(0);
        lvlRight->setValue(0);
    }
    lvlLeft->setVisible(on);
    lvlRight->setVisible(on);
}

void MainWindow::applyClientHeight(int h)
{
    if (h <= 0) {
        PlayList->hide();
        seekbar->hide();
        lvlLeft->hide();
        lvlRight->hide();
        setMinimumHeight(0);
        resize(width(), 0);
    } else {
        PlayList->show();
        seekbar->setVisible(checked(QStringLiteral("Seekbar1")));
        lvlLeft->setVisible(checked(QStringLiteral("Vis")));
        lvlRight->setVisible(checked(QStringLiteral("Vis")));
        resize(width(), h);
    }
    slim_ = h <= 0;
}

// ---- captions and languages -------------------------------------------------------------------

void MainWindow::ApplyCaptions(const QString& path)
{
    const SettingsReader file(path);
    auto caption = [&file](QAction* a) {
        const QString section = a->property("langSection").toString();
        if (section.isEmpty())
            return;
        a->setText(file.read(section, a->property("langKey").toString(), a->property("langDefault").toString()));
    };
    for (QAction* a : std::as_const(actions_))
        caption(a);
    const QList<QAction*> plugins = submenus_.value(QStringLiteral("Plugins1"))->actions();
    if (!plugins.isEmpty() && !plugins.first()->isEnabled())
        plugins.first()->setText(file.read(QStringLiteral("Options"), QStringLiteral("23"), QStringLiteral("No Plug-ins")));
}

void MainWindow::FillLanguageMenu()
{
    QMenu* menu = submenus_.value(QStringLiteral("Language1"));
    for (QAction* a : menu->actions()) {
        languageGroup_->removeAction(a);
        menu->removeAction(a);
        delete a;
    }
    const QDir dir(AppDir() + QStringLiteral("language"));
    if (!dir.exists())
        return;
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDir::Name | QDir::IgnoreCase);
    for (const QString& name : names) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        QAction* item = menu->addAction(dot >= 0 ? name.left(dot) : name);
        item->setCheckable(true);
        languageGroup_->addAction(item);
        connect(item, &QAction::triggered, this, [this, item] { runGuarded([this, item] { LanguageItemClick(item); }); });
    }
}

void MainWindow::LanguageItemClick(QAction* item)
{
    if (!item)
        return;
    item->setChecked(true);
    QString name = item->text();
    const qsizetype amp = name.indexOf(QLatin1Char('&'));
    if (amp >= 0)
        name.remove(amp, 1);
    CurrentLanguage = name;
    SetCurrentLanguage(name);
    ApplyCaptions(LanguageFilePath(CurrentLanguage));
    WriteSetting(kSettings, QStringLiteral("Language"), CurrentLanguage, kSettingString);
}

QString MainWindow::aboutText() const
{
    const SettingsReader file(
        LanguageFilePath(ReadSetting(kSettings, QStringLiteral("Language"), QStringLiteral("English"))));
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

void MainWindow::About1Click()
{
    QMessageBox box(QMessageBox::NoIcon, kPlayerTitle, aboutText(), QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("AboutBox"));
    box.setIconPixmap(windowIcon().pixmap(32, 32));
    box.exec();
}

// ---- popup menu state -------------------------------------------------------------------------

void MainWindow::PlayListMenuPopup()
{
    const int selected = PlayList->selectedRow();
    const int current = model_->CurrentIndex();
    if (selected >= 0)
        services_->setTagWindowPath(model_->path(selected));
    setEnabledItem(QStringLiteral("tags1"), true);
    setEnabledItem(QStringLiteral("Queue1"), true);
    actions_.value(QStringLiteral("Volumestat"))->setText(volumeDisplayText(services_->volume()));

    QAction* play = actions_.value(QStringLiteral("Play"));
    const QString menu = QStringLiteral("menu");
    const PlayerServices::State state = services_->channelState();
    switch (state) {
    case PlayerServices::State::Stopped:
        setEnabledItem(QStringLiteral("Play"), true);
        setEnabledItem(QStringLiteral("Remove"), true);
        setEnabledItem(QStringLiteral("Stop"), false);
        setEnabledItem(QStringLiteral("Record1"), false);
        play->setText(LangText(menu, QStringLiteral("01"), QStringLiteral("Play")));
        break;
    case PlayerServices::State::Playing: {
        setEnabledItem(QStringLiteral("Play"), true);
        setEnabledItem(QStringLiteral("Stop"), true);
        setEnabledItem(QStringLiteral("Remove"), true);
        setEnabledItem(QStringLiteral("Record1"), current >= 0 && isNetworkLocation(model_->path(current)));
        if (services_->recording())
            setEnabledItem(QStringLiteral("Record1"), false);
        play->setText(selected == current && selected >= 0
                ? LangText(menu, QStringLiteral("02"), QStringLiteral("Pause"))
                : LangText(menu, QStringLiteral("01"), QStringLiteral("Play")));
        break;
    }
    case PlayerServices::State::Paused:
        setEnabledItem(QStringLiteral("Play"), true);
        setEnabledItem(QStringLiteral("Stop"), true);
        setEnabledItem(QStringLiteral("Remove"), true);
        setEnabledItem(QStringLiteral("Record1"), false);
        play->setText(selected == current && selected >= 0
                ? LangText(menu, QStringLiteral("03"), QStringLiteral("Resume"))
                : LangText(menu, QStringLiteral("01"), QStringLiteral("Play")));
        break;
    case PlayerServices::State::Stalled:
        break;
    }
    if (selected < 0) {
        for (const char* name : { "Remove", "tags1", "Queue1", "Play" })
            setEnabledItem(QString::fromLatin1(name), false);
        if (state != PlayerServices::State::Playing)
            setEnabledItem(QStringLiteral("Record1"), false);
    }
    setEnabledItem(QStringLiteral("Previous"), current != 0 && current != -1);
    if (current == model_->count() - 1)
        setEnabledItem(QStringLiteral("Next"), checked(QStringLiteral("Shuffle1")) && model_->count() > 0);
    else
        setEnabledItem(QStringLiteral("Next"), true);
}

void MainWindow::onSelectionChanged()
{
    // Keyboard shortcuts of Remove, Queue, Tags and Play follow the selection, and Previous and
    // Next the current entry, not only the state of the last opened menu. Captions change
    // only when the menu opens.
    if (closing_)
        return;
    const bool selected = PlayList->selectedRow() >= 0;
    for (const char* name : { "Remove", "tags1", "Queue1", "Play" })
        setEnabledItem(QString::fromLatin1(name), selected);
    const int current = model_->CurrentIndex();
    setEnabledItem(QStringLiteral("Previous"), current != 0 && current != -1);
    if (current == model_->count() - 1)
        setEnabledItem(QStringLiteral("Next"), checked(QStringLiteral("Shuffle1")) && model_->count() > 0);
    else
        setEnabledItem(QStringLiteral("Next"), true);
}

// ---- playlist commands ------------------------------------------------------------------------

void MainWindow::playRow(int row)
{
    model_->setCurrentIndex(row);
    services_->PlayCurrentEntry();
}

void MainWindow::Queue1Click()
{
    model_->toggleQueue(PlayList->selectedRow());
}

void MainWindow::RemoveClick()
{
    const int s = PlayList->selectedRow();
    if (s < 0)
        return;
    const QString p = model_->path(s);
    model_->removeAt(s);
    model_->removeFromShufflePool(p);
    model_->SaveRememberedPlaylist();
}

void MainWindow::ClearClick()
{
    model_->clearAll();
    model_->SaveRememberedPlaylist();
}

bool RecycleEntryFile(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || info.isDir())
        return false;
    return QFile::moveToTrash(info.absoluteFilePath());
}

void MainWindow::RecycleSelectedEntry()
{
    const int s = PlayList->selectedRow();
    if (s < 0)
        return;
    if (!RecycleEntryFile(model_->path(s))) {
        showError(LangText(QStringLiteral("strings"), QStringLiteral("15"), QStringLiteral("Unable to delete file!")));
        return;
    }
    model_->removeAt(s);
    model_->SaveRememberedPlaylist();
}

void MainWindow::escapeKey()
{
    if (checked(QStringLiteral("MinimizeVornPlayer1")))
        showMinimized();
    else if (checked(QStringLiteral("ExitVornPlayer1")))
        std::_Exit(0);
}

void MainWindow::enterVolumeView()
{
    volumeView_ = true;
    seekbar->setEnabled(true);
    seekbar->setRange(0, 10000);
    seekbar->setValue(qBound(0, ReadSettingInt(QStringLiteral("Settings"), QStringLiteral("volume"), 5000), 10000));
    Time->stop();
    const QColor bar(theme_.VolumeProgressColor);
    if (bar.isValid()) {
        seekbar->setStyleSheet(QStringLiteral("QProgressBar { background-color: %1; border: 0px; }"
                                              "QProgressBar::chunk { background-color: %2; }")
                                   .arg(theme_.SeekbarBackgroundColor.name(), bar.name()));
    }
    setWindowTitle(QStringLiteral("Vorn Player  -  ")
        + LangText(QStringLiteral("options"), QStringLiteral("19"), QStringLiteral("Volume")) + QStringLiteral(": ")
        + shortNumber(services_->volume() / 100.0) + QLatin1Char('%'));
}

void MainWindow::leaveVolumeView()
{
    if (!volumeView_)
        return;
    volumeView_ = false;
    services_->SetUpSeekBar();
    Time->start();
    setWindowTitle(kAppTitle);
    applyBarColours();
}

// ---- hand-off ---------------------------------------------------------------------------------

void MainWindow::receiveHandoff(const QString& text)
{
    if (isMinimized() || !isVisible())
        showNormal();
    raise();
    activateWindow();
    if (text.size() <= 3)
        return;
    AddHandoffFiles(text, kHandoffSeparator); // NUL: no file name can hold it
}

void MainWindow::AddHandoffFiles(const QString& text, QChar separator)
{
    const QStringList parts = text.split(separator);
    // Text after the last separator is never used.
    bool added = false;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const QString& segment = parts.at(i);
        if (segment.isEmpty() || !services_->isSupportedFile(segment))
            continue;
        model_->append(segment, BareFileName(segment));
        model_->setCurrentIndex(model_->count() - 1);
        services_->PlayCurrentEntry();
        added = true;
    }
    // One save for the whole hand-off: the final playlist is what a restart needs.
    if (added)
        model_->SaveRememberedPlaylist();
}

// ---- option items -----------------------------------------------------------------------------

void MainWindow::AlwaysOnTopClick()
{
    applyTopmost();
    writeBool(QStringLiteral("OnTop"), checked(QStringLiteral("AlwaysOnTop")));
}

void MainWindow::ShowTrayIconClick()
{
    services_->applyTrayOptions();
    writeBool(QStringLiteral("ShowTray"), checked(QStringLiteral("ShowTrayIcon")));
}

void MainWindow::MinimizeToTrayClick()
{
    services_->applyTrayOptions();
    writeBool(QStringLiteral("MinimizeToTray"), checked(QStringLiteral("MinimizeToTray")));
}

void MainWindow::CloseToTray1Click()
{
    writeBool(QStringLiteral("CloseToTray"), checked(QStringLiteral("CloseToTray1")));
}

void MainWindow::Taskbar1Click()
{
    writeBool(QStringLiteral("ShowTaskbar"), checked(QStringLiteral("Taskbar1")));
    applyTaskbarButton();
}

void MainWindow::VisClick()
{
    applyMeterVisibility();
    writeBool(QStringLiteral("VUmeter"), checked(QStringLiteral("Vis")));
}

void MainWindow::Seekbar1Click()
{
    seekbar->setVisible(checked(QStringLiteral("Seekbar1")) && !slim_);
    writeBool(QStringLiteral("Seekbar"), checked(QStringLiteral("Seekbar1")));
}

void MainWindow::SlimModeClick() { ApplySlimMode(); }

void MainWindow::ApplySlimMode()
{
    if (!slim_ && height() != 0)
        NormalClientHeight = height();
    if (checked(QStringLiteral("SlimMode"))) {
        applyClientHeight(0);
        WriteSetting(QStringLiteral("Settings"), QStringLiteral("SlimMode"), QStringLiteral("true"), kSettingBoolean);
    } else {
        applyClientHeight(NormalClientHeight);
        WriteSetting(QStringLiteral("Settings"), QStringLiteral("SlimMode"), QStringLiteral("false"), kSettingBoolean);
    }
}

void MainWindow::Globalehotkeys1Click() { services_->Globalehotkeys1Click(checked(QStringLiteral("Globalehotkeys1"))); }
void MainWindow::MSNSong1Click() { services_->MSNSong1Click(checked(QStringLiteral("MSNSong1"))); }

void MainWindow::History2Click()
{
    actions_.value(QStringLiteral("History1"))->setVisible(checked(QStringLiteral("History2")));
    writeBool(QStringLiteral("History"), checked(QStringLiteral("History2")));
}

void MainWindow::Proxy1Click() { services_->Proxy1Click(); }
void MainWindow::Ftp1Click() { services_->Ftp1Click(); }

void MainWindow::RememberPlaylist1Click()
{
    writeBool(QStringLiteral("RememberPlaylist"), checked(QStringLiteral("RememberPlaylist1")));
}

void MainWindow::ShowBalloonHints1Click()
{
    writeBool(QStringLiteral("ShowBalloonHints"), checked(QStringLiteral("ShowBalloonHints1")));
}

void MainWindow::LastFM1Click() { services_->LastFM1Click(checked(QStringLiteral("LastFM1"))); }

void MainWindow::MinimizeVornPlayer1Click()
{
    setChecked(QStringLiteral("MinimizeVornPlayer1"), true);
    writeInt(QStringLiteral("ESCKey"), 1);
}

void MainWindow::ExitVornPlayer1Click()
{
    setChecked(QStringLiteral("ExitVornPlayer1"), true);
    writeInt(QStringLiteral("ESCKey"), 2);
}

void MainWindow::NoFunction1Click()
{
    setChecked(QStringLiteral("NoFunction1"), true);
    writeInt(QStringLiteral("ESCKey"), 3);
}

void MainWindow::UPClick()
{
    setChecked(QStringLiteral("UP"), true);
    writeBool(QStringLiteral("TimeDisplay"), true);
}

void MainWindow::DownClick()
{
    setChecked(QStringLiteral("Down"), true);
    writeBool(QStringLiteral("TimeDisplay"), false);
}

void MainWindow::setTransparency(int percent, int opacity, const QString& item)
{
    opacity_ = opacity;
    opacityOn_ = percent != 100;
    applyOpacity();
    setChecked(item, true);
    writeInt(QStringLiteral("Transparent"), percent);
}

void MainWindow::Trans20Click() { setTransparency(20, 204, QStringLiteral("Trans20")); }
void MainWindow::Trans40Click() { setTransparency(40, 153, QStringLiteral("Trans40")); }
void MainWindow::Trans50Click() { setTransparency(50, 128, QStringLiteral("Trans50")); }
void MainWindow::Trans60Click() { setTransparency(60, 102, QStringLiteral("Trans60")); }
void MainWindow::Trans80Click() { setTransparency(80, 51, QStringLiteral("Trans80")); }
void MainWindow::Trans100Click() { setTransparency(100, 255, QStringLiteral("Trans100")); }

void MainWindow::VolUp1Click() { services_->VolumeUp(); }
void MainWindow::VolDown1Click() { services_->VolumeDown(); }
void MainWindow::AssociationItemClick() { }
void MainWindow::SelectAll1Click() { }

// ---- playback and other commands ----------------------------------------------------------------

void MainWindow::PlayClick() { services_->PlayClick(PlayList->selectedRow()); }
void MainWindow::Play1Click() { services_->Play1Click(); }

void MainWindow::StopClick() { services_->StopPlayback(); }
void MainWindow::PreviousClick() { services_->PlayPrevious(); }
void MainWindow::NextClick() { services_->PlayNext(); }
void MainWindow::RecordClick() { services_->RecordClick(); }

void MainWindow::Shuffle1Click()
{
    setModeChecked(1);
    writeInt(QStringLiteral("Mode"), 1);
}

void MainWindow::Repeat1Click()
{
    setModeChecked(2);
    writeInt(QStringLiteral("Mode"), 2);
}

void MainWindow::NoRepeat1Click()
{
    setModeChecked(3);
    writeInt(QStringLiteral("Mode"), 3);
}

void MainWindow::RepeatAll1Click()
{
    setModeChecked(4);
    writeInt(QStringLiteral("Mode"), 4);
}

void MainWindow::AddMediaClick() { services_->AddMediaClick(); }
void MainWindow::AddUrlClick() { services_->AddUrlClick(); }
void MainWindow::AddDirectoryClick() { services_->AddDirectoryClick(); }
void MainWindow::LoadPlaylistClick() { services_->LoadPlaylistClick(); }
void MainWindow::SavePlaylistClick() { services_->SavePlaylistClick(); }
void MainWindow::tags1Click() { services_->tags1Click(); }
void MainWindow::Search1Click() { services_->Search1Click(); }
void MainWindow::OpenFolder1Click() { services_->OpenFolder1Click(); }
void MainWindow::Refresh1Click() { services_->Refresh1Click(); }
void MainWindow::PlayingSongClick() { services_->PlayingSongClick(); }
void MainWindow::Donate1Click() { openDonationPage(); }

void MainWindow::Close1Click()
{
    setChecked(QStringLiteral("CloseToTray1"), false);
    close();
}

// ---- close --------------------------------------------------------------------------------------

void MainWindow::QueryEndSession() { SessionEnding = true; }

bool MainWindow::FormCloseQuery()
{
    if (!checked(QStringLiteral("RememberPlaylist1")))
        WriteSetting(kSettings, QStringLiteral("LastPlayed"), QString(), kSettingString);
    if (!checked(QStringLiteral("CloseToTray1")) || SessionEnding || !services_->trayAvailable())
        return true;
    hide();
    services_->showTrayIcon();
    return false;
}

void MainWindow::writeGeometry()
{
    writeInt2(QStringLiteral("Size"), QStringLiteral("Width"), width());
    writeInt2(QStringLiteral("Size"), QStringLiteral("Height"), slim_ ? NormalClientHeight : height());
    writeInt2(QStringLiteral("Main.Position"), QStringLiteral("Left"), x());
    writeInt2(QStringLiteral("Main.Position"), QStringLiteral("Top"), y());
}

void MainWindow::writeInt2(const QString& section, const QString& key, int value)
{
    WriteSetting(section, key, QString::number(value), kSettingInteger);
}

void MainWindow::FormClose()
{
    closing_ = true;
    services_->unregisterHotkeys();
    runGuarded([this] { writeGeometry(); });
    services_->clearMessenger();
    services_->removeTrayIcon();
    services_->shutdownEngine();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (closing_) {
        event->accept();
        return;
    }
    bool mayClose = true;
    runGuarded([this, &mayClose] { mayClose = FormCloseQuery(); });
    if (!mayClose) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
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

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    applyTaskbarButton();
}

void MainWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && !isMinimized() && isVisible()) {
        if (model_->CurrentIndex() >= 0)
            PlayList->selectRow(model_->CurrentIndex());
        applyTaskbarButton();
    }
}

} // namespace vorn
