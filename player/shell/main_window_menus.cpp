/*
 * Builds the popup menu and the tray menu from one table and keeps their captions, shortcuts and
 * enabled states in step with the program. buildMenus passes the rows to addItem, which files
 * actions and submenus by name in actions_ and submenus_; the other methods find their items
 * through these names, so the menus must be built first. Language captions travel by way of
 * properties that addItem leaves on the actions. Enabled states take another path: menuInputs
 * gathers the playback and selection, menuStates decides, and applyMenuStates sets the items.
 */
#include "main_window.h"
#include "main_window_parts.h"

#include "core/data_folders.h"
#include "core/entry_text.h"
#include "core/lang_text.h"
#include "core/language_keys.h"
#include "core/menu_states.h"
#include "core/playlist_state.h"
#include "core/settings.h"
#include "platform/file_associations.h"
#include "platform/virtual_keys.h"
#include "player/playback/engine_setup.h"
#include "player/playback/stream_recording.h"
#include "player/playback/track_player.h"
#include "player/playlist/playlist_view.h"
#include "player/shell/player_services.h"
#include "player/trackinfo/tag_window.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QMenu>

namespace vorn {

namespace {
using namespace window;

// Captions are read as UTF-8 and may hold characters beyond ASCII, while item names are read as
// Latin-1.
QString tr8(const char* text) { return QString::fromUtf8(text); }

// The configurable shortcuts: item, key of section ShortCuts, default virtual-key code, the
// item's fixed modifier.
struct ShortcutDef {
    // The name in actions_, which may differ from the settings key: item "Clear" reads its code
    // from key "NewPlaylist".
    const char* item;
    const char* key;
    int defaultVk;
    // Not part of the stored setting: a user can choose another key, but the modifier stays the
    // one given here.
    Qt::KeyboardModifiers modifier;
};
// Items may share a key when their modifiers differ. Code 76 is the L key: alone it adds media,
// with Ctrl a URL and with Shift a directory. A new row needs a pair of key and modifier that is
// still free, or Qt finds the shortcut ambiguous and runs neither command.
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

// One menu item: the menu it belongs to ('P' the playlist's popup menu, 'T' the tray menu), its
// parent submenu ("" = the menu itself), objectName ("" = separator), default caption, the
// language key of the caption pass (language_keys.h), flags, radio group, fixed shortcut, and what a click
// runs: a command, or a command given the item's value (a mode, a percentage...).
struct MainWindow::ItemDef {
    // Options: the option rows of submenu `parent` (main_window_options.cpp) go here.
    enum Flags { Sub = 1, Check = 2, Hidden = 4, Options = 8 };
    // Read only when parent is empty; a row with a parent goes wherever that submenu is.
    char menu;
    // The submenu's own row must come earlier in the table, since addItem looks it up among the
    // submenus already made.
    const char* parent;
    // Names are the keys of actions_ for both menus together, so they must be unique across them:
    // the popup has "Play" and the tray menu "Play1".
    const char* name;
    const char* caption;
    // With nullptr the item gets no language properties and applyCaptions leaves it alone, as for
    // "20%" or for "Volume: ", which is rewritten whenever the popup opens.
    const LanguageKey* text;
    int flags;
    // Items with the same group name exclude each other. The popup and the tray menu use separate
    // groups, "Mode1" and "Mode2", so that each can show its own mark for the same play mode.
    const char* group;
    // For keys the user cannot change. The configurable ones are in kShortcuts and are set later
    // by applyShortcuts.
    const char* shortcut;
    // Takes precedence: when a row has both handlers, addItem connects this one and ignores
    // valueHandler.
    Handler handler;
    ValueHandler valueHandler = nullptr;
    // In the unit its valueHandler expects. The crossfade takes tenths of a second, so "3 s"
    // passes 30; the transparency takes a percentage, so "20%" passes 20.
    int value = 0;
};

namespace {
using MW = MainWindow;
}

// Meant to run once per window, before captions, shortcuts or check marks are applied. The order
// of the rows is the order in the menus.
void MainWindow::buildMenus()
{
    using D = ItemDef;
    static const ItemDef items[] = {
        // ---- the playlist's popup menu ----
        { 'P', "", "Play", "Play", &lang::play, 0, nullptr, nullptr, &MW::playSelected },
        { 'P', "", "Stop", "Stop", &lang::stop, 0, nullptr, nullptr, &MW::stopPlayback },
        { 'P', "", "Previous", "Previous", &lang::previous, 0, nullptr, nullptr, &MW::playPrevious },
        { 'P', "", "Next", "Next", &lang::next, 0, nullptr, nullptr, &MW::playNext },
        { 'P', "", "Record1", "Record", &lang::record, 0, nullptr, nullptr, &MW::startRecording },
        { 'P', "", "", "", nullptr, 0, nullptr, nullptr, nullptr },
        { 'P', "", "Mode1", "Mode", &lang::mode, D::Sub, nullptr, nullptr, nullptr },
        { 'P', "Mode1", "Shuffle1", "Shuffle", &lang::shuffle, D::Check, "Mode1", nullptr, nullptr, &MW::setPlayMode, 1 },
        { 'P', "Mode1", "Repeat1", "Repeat", &lang::repeat, D::Check, "Mode1", nullptr, nullptr, &MW::setPlayMode, 2 },
        { 'P', "Mode1", "NoRepeat1", "No Repeat", &lang::noRepeat, D::Check, "Mode1", nullptr, nullptr, &MW::setPlayMode, 3 },
        { 'P', "Mode1", "RepeatAll1", "Repeat All", &lang::repeatAll, D::Check, "Mode1", nullptr, nullptr, &MW::setPlayMode, 4 },
        { 'P', "", "", "", nullptr, 0, nullptr, nullptr, nullptr },
        { 'P', "", "Add", "Add", &lang::addMenu, D::Sub, nullptr, nullptr, nullptr },
        { 'P', "Add", "AddMedia", "Add Media", &lang::addMedia, 0, nullptr, nullptr, &MW::addMedia },
        { 'P', "Add", "AddUrl", "Add URL", &lang::addUrl, 0, nullptr, nullptr, &MW::addUrl },
        { 'P', "Add", "AddDirectory", "Add Directory", &lang::addDirectory, 0, nullptr, nullptr, &MW::addDirectory },
        { 'P', "", "PlayList1", "Playlist", &lang::playlistMenu, D::Sub, nullptr, nullptr, nullptr },
        { 'P', "PlayList1", "Clear", "New Playlist", &lang::newPlaylist, 0, nullptr, nullptr, &MW::clearPlaylist },
        { 'P', "PlayList1", "LoadPlaylist", "Load Playlist", &lang::loadPlaylist, 0, nullptr, nullptr, &MW::loadPlaylist },
        { 'P', "PlayList1", "SavePlaylist", "Save Playlist", &lang::savePlaylist, 0, nullptr, nullptr, &MW::savePlaylist },
        { 'P', "", "Queue1", "Queue", &lang::queue, 0, nullptr, nullptr, &MW::toggleQueueForSelection },
        { 'P', "", "Remove", "Remove", &lang::remove, 0, nullptr, "Del", &MW::removeSelectedEntry },
        { 'P', "", "", "", nullptr, 0, nullptr, nullptr, nullptr },
        { 'P', "", "tags1", "Tags", &lang::tagInfo, 0, nullptr, nullptr, &MW::showTagWindow },
        { 'P', "", "Search1", "Search", &lang::search, 0, nullptr, nullptr, &MW::showSearchWindow },
        { 'P', "", "ScanReplayGain1", "Scan ReplayGain", &lang::scanReplayGain, 0, nullptr, nullptr, &MW::scanReplayGain },
        { 'P', "", "History1", "History", &lang::history, D::Sub, nullptr, nullptr, nullptr },
        { 'P', "", "Options", "Options", &lang::optionsMenu, D::Sub, nullptr, nullptr, nullptr },
        { 'P', "Options", "General1", "General", &lang::general, D::Sub, nullptr, nullptr, nullptr },
        { 'P', "General1", "", "", nullptr, D::Options, nullptr, nullptr, nullptr },
        { 'P', "Options", "misc1", "Miscellaneous", &lang::miscellaneous, D::Sub, nullptr, nullptr, nullptr },
        { 'P', "misc1", "SortByABC", "Sort Playlist", &lang::sortPlaylist, 0, nullptr, nullptr, nullptr },
        { 'P', "misc1", "", "", nullptr, D::Options, nullptr, nullptr, nullptr },
        { 'P', "misc1", "ESCKeyFunction1", "ESC Key Function", &lang::escKeyFunction, D::Sub, nullptr, nullptr, nullptr },
        { 'P', "ESCKeyFunction1", "MinimizeVornPlayer1", "Minimize Vorn Player", &lang::escMinimizes, D::Check, "ESCKeyFunction1", nullptr, nullptr, &MW::setEscapeAction, 1 },
        { 'P', "ESCKeyFunction1", "ExitVornPlayer1", "Exit Vorn Player", &lang::escExits, D::Check, "ESCKeyFunction1", nullptr, nullptr, &MW::setEscapeAction, 2 },
        { 'P', "ESCKeyFunction1", "NoFunction1", "No Function", &lang::escDoesNothing, D::Check, "ESCKeyFunction1", nullptr, nullptr, &MW::setEscapeAction, 3 },
        { 'P', "misc1", "Crossfade1", "Crossfade", &lang::crossfadeMenu, D::Sub, nullptr, nullptr, nullptr },
        { 'P', "Crossfade1", "CrossfadeOff", "Off", &lang::crossfadeOff, D::Check, "Crossfade1", nullptr, nullptr, &MW::setCrossfade, 0 },
        { 'P', "Crossfade1", "Crossfade1s", "1 s", nullptr, D::Check, "Crossfade1", nullptr, nullptr, &MW::setCrossfade, 10 },
        { 'P', "Crossfade1", "Crossfade2s", "2 s", nullptr, D::Check, "Crossfade1", nullptr, nullptr, &MW::setCrossfade, 20 },
        { 'P', "Crossfade1", "Crossfade3s", "3 s", nullptr, D::Check, "Crossfade1", nullptr, nullptr, &MW::setCrossfade, 30 },
        { 'P', "Crossfade1", "Crossfade5s", "5 s", nullptr, D::Check, "Crossfade1", nullptr, nullptr, &MW::setCrossfade, 50 },
        { 'P', "Crossfade1", "Crossfade8s", "8 s", nullptr, D::Check, "Crossfade1", nullptr, nullptr, &MW::setCrossfade, 80 },
        { 'P', "Crossfade1", "Crossfade10s", "10 s", nullptr, D::Check, "Crossfade1", nullptr, nullptr, &MW::setCrossfade, 100 },
        { 'P', "Options", "MusicFolder1", "Music Folder", &lang::musicFolder, D::Sub, nullptr, nullptr, nullptr },
        { 'P', "MusicFolder1", "OpenFolder1", "Open Folder", &lang::openFolder, 0, nullptr, nullptr, &MW::openMusicFolder },
        { 'P', "MusicFolder1", "Refresh1", "Refresh", &lang::refresh, 0, nullptr, "F12", &MW::refreshMusicFolder },
        { 'P', "Options", "Timedis", "Time Display", &lang::timeDisplay, D::Sub, nullptr, nullptr, nullptr },
        { 'P', "Timedis", "UP", "Time Elapsed", &lang::timeElapsed, D::Check, "Timedis", nullptr, nullptr, &MW::setTimeDisplay, 1 },
        { 'P', "Timedis", "Down", "Time Remaining", &lang::timeRemaining, D::Check, "Timedis", nullptr, nullptr, &MW::setTimeDisplay, 0 },
        { 'P', "Options", "Transparent", "Transparent", &lang::transparency, D::Sub, nullptr, nullptr, nullptr },
        { 'P', "Transparent", "Trans20", "20%", nullptr, D::Check, "Transparent", nullptr, nullptr, &MW::setTransparency, 20 },
        { 'P', "Transparent", "Trans40", "40%", nullptr, D::Check, "Transparent", nullptr, nullptr, &MW::setTransparency, 40 },
        { 'P', "Transparent", "Trans50", "50%", nullptr, D::Check, "Transparent", nullptr, nullptr, &MW::setTransparency, 50 },
        { 'P', "Transparent", "Trans60", "60%", nullptr, D::Check, "Transparent", nullptr, nullptr, &MW::setTransparency, 60 },
        { 'P', "Transparent", "Trans80", "80%", nullptr, D::Check, "Transparent", nullptr, nullptr, &MW::setTransparency, 80 },
        { 'P', "Transparent", "", "", nullptr, 0, nullptr, nullptr, nullptr },
        { 'P', "Transparent", "Trans100", "Disable", &lang::transparencyOff, D::Check, "Transparent", nullptr, nullptr, &MW::setTransparency, 100 },
        { 'P', "Options", "Theme1", "Theme", &lang::theme, D::Sub, nullptr, nullptr, nullptr },
        { 'P', "Options", "Volume1", "Volume", &lang::volume, D::Sub, nullptr, nullptr, nullptr },
        { 'P', "Volume1", "VolUp1", "Up (5%)", &lang::volumeUp, 0, nullptr, nullptr, &MW::volumeUp },
        { 'P', "Volume1", "VolDown1", "Down (5%)", &lang::volumeDown, 0, nullptr, nullptr, &MW::volumeDown },
        { 'P', "Volume1", "", "", nullptr, 0, nullptr, nullptr, nullptr },
        { 'P', "Volume1", "Volumestat", "Volume: ", nullptr, 0, nullptr, nullptr, nullptr },
        { 'P', "Options", "Association1", "File Association", &lang::fileAssociation, D::Sub, nullptr, nullptr, nullptr },
        { 'P', "Options", "Plugins1", "Plug-ins", &lang::plugins, D::Sub, nullptr, nullptr, nullptr },
        { 'P', "Options", "AudioDevice1", "Audio Device", &lang::audioDevice, D::Sub, nullptr, nullptr, nullptr },
        { 'P', "Options", "ReplayGain1", "ReplayGain", &lang::replayGain, D::Sub, nullptr, nullptr, nullptr },
        { 'P', "ReplayGain1", "ReplayGainOff1", "Off", &lang::replayGainOff, D::Check, "ReplayGain1", nullptr, nullptr, &MW::setReplayGainMode, 0 },
        { 'P', "ReplayGain1", "ReplayGainTrack1", "Track", &lang::replayGainTrack, D::Check, "ReplayGain1", nullptr, nullptr, &MW::setReplayGainMode, 1 },
        { 'P', "ReplayGain1", "ReplayGainAlbum1", "Album", &lang::replayGainAlbum, D::Check, "ReplayGain1", nullptr, nullptr, &MW::setReplayGainMode, 2 },
        { 'P', "Options", "Equalizer1", "Equalizer...", &lang::equalizerMenu, 0, nullptr, nullptr, &MW::showEqualizer },
        { 'P', "Options", "RemoteControl1", "Remote Control...", &lang::remoteMenu, 0, nullptr, nullptr, &MW::showRemoteControl },
        { 'P', "Options", "Language1", "Language", &lang::language, D::Sub, nullptr, nullptr, nullptr },
        // ---- the tray menu ----
        { 'T', "", "NowPlaying", "Now Playing:", &lang::nowPlaying, D::Sub, nullptr, nullptr, nullptr },
        { 'T', "NowPlaying", "PlayingSong", "(none)", nullptr, 0, nullptr, nullptr, &MW::activateNowPlayingItem },
        { 'T', "", "Playback", "Playback", &lang::playback, D::Sub, nullptr, nullptr, nullptr },
        { 'T', "Playback", "Play1", "Play", &lang::play, 0, nullptr, nullptr, &MW::playOrPause },
        { 'T', "Playback", "Stop1", "Stop", &lang::stop, 0, nullptr, nullptr, &MW::stopPlayback },
        { 'T', "Playback", "Previous1", "Previous", &lang::previous, 0, nullptr, nullptr, &MW::playPrevious },
        { 'T', "Playback", "Next1", "Next", &lang::next, 0, nullptr, nullptr, &MW::playNext },
        { 'T', "Playback", "Record2", "Record", &lang::record, 0, nullptr, nullptr, &MW::startRecording },
        { 'T', "Playback", "", "", nullptr, 0, nullptr, nullptr, nullptr },
        { 'T', "Playback", "Mode2", "Mode", &lang::mode, D::Sub, nullptr, nullptr, nullptr },
        { 'T', "Mode2", "Shuffle2", "Shuffle", &lang::shuffle, D::Check, "Mode2", nullptr, nullptr, &MW::setPlayMode, 1 },
        { 'T', "Mode2", "Repeat2", "Repeat", &lang::repeat, D::Check, "Mode2", nullptr, nullptr, &MW::setPlayMode, 2 },
        { 'T', "Mode2", "NoRepeat2", "No Repeat", &lang::noRepeat, D::Check, "Mode2", nullptr, nullptr, &MW::setPlayMode, 3 },
        { 'T', "Mode2", "RepeatAll2", "Repeat All", &lang::repeatAll, D::Check, "Mode2", nullptr, nullptr, &MW::setPlayMode, 4 },
        { 'T', "", "About1", "About", &lang::about, 0, nullptr, nullptr, &MW::showAbout },
        { 'T', "", "Donate1", "Donate", &lang::donate, 0, nullptr, nullptr, &MW::openDonationPage },
        { 'T', "", "Close1", "Close", &lang::close, 0, nullptr, nullptr, &MW::quitFromTray },
    };

    playlistMenu_ = new QMenu(this);
    playlistMenu_->setObjectName(QStringLiteral("PlayListMenu"));
    trayMenu_ = new QMenu(this);
    trayMenu_->setObjectName(QStringLiteral("TrayMenu"));
    // The popup's state is worked out at the moment it opens, so what changed since the last
    // opening need not be followed item by item.
    connect(playlistMenu_, &QMenu::aboutToShow, this, [this] { runGuarded([this] { updatePopupMenu(); }); });

    for (const ItemDef& def : items) {
        // Must be tested before addItem is called: such a row has an empty name, which addItem
        // would turn into a separator.
        if (def.flags & ItemDef::Options) {
            addOptionItems(def.parent);
            continue;
        }
        addItem(def);
        // The file types come from associationItems rather than from the table. They are added as
        // soon as their submenu exists, followed by a separator and the Select All item.
        if (qstrcmp(def.name, "Association1") == 0) {
            for (const AssociationItem& a : associationItems()) {
                // A temporary row is enough here, because addItem copies the handler and the value
                // into the click's lambda and keeps no reference to the row.
                addItem({ 'P', "Association1", a.objectName, a.caption, nullptr, ItemDef::Check,
                    nullptr, nullptr, &MW::onFileAssociationToggled });
            }
            addItem({ 'P', "Association1", "", "", nullptr, 0, nullptr, nullptr, nullptr });
            addItem({ 'P', "Association1", "SelectAll1", "Select All", &lang::selectAll, ItemDef::Check,
                nullptr, nullptr, &MW::onAllAssociationsToggled });
        }
    }
    // Starts empty and is filled by fillLanguageMenu, which therefore has to run after this
    // method.
    languageGroup_ = new QActionGroup(this);
    languageGroup_->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    // Shortcuts work while the window has the focus, whether or not a menu is open.
    for (QAction* a : std::as_const(actions_)) {
        // An action that merely opens a submenu has no command to run by key, so it is left out.
        if (!a->menu())
            addAction(a);
    }
}

// Makes one item and returns its action, or nullptr for a separator. Separators are not filed in
// actions_, so their empty names cannot collide.
QAction* MainWindow::addItem(const ItemDef& def)
{
    // Without a parent, the letter decides: 'P' is the popup menu and any other letter the tray
    // menu.
    QMenu* parent = def.parent[0] ? submenus_.value(QString::fromLatin1(def.parent))
                                  : (def.menu == 'P' ? playlistMenu_ : trayMenu_);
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
        // A submenu is represented by the action that opens it, so captions and enabled states
        // reach it through actions_ just as they do for a plain item.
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
    // applyCaptions reads these three properties back: where to look in the language file, and
    // which English text to use when the entry is missing there.
    if (def.text) {
        action->setProperty("langSection", def.text->sectionName());
        action->setProperty("langKey", def.text->keyName());
        action->setProperty("langDefault", def.text->englishText());
    }
    if (def.group) {
        const QString g = QString::fromLatin1(def.group);
        QActionGroup* group = groups_.value(g);
        // The first item that names a group creates it and later ones join it, so a group needs no
        // declaration of its own.
        if (!group) {
            group = new QActionGroup(this);
            group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
            groups_.insert(g, group);
        }
        group->addAction(action);
    }
    if (def.handler) {
        // Copied out of the row, since the lambda outlives this call and the row may be a
        // temporary one.
        const Handler handler = def.handler;
        connect(action, &QAction::triggered, this, [this, handler, action] {
            // Noted before the command runs, so that a handler which takes no argument can still
            // find out which item was clicked.
            lastTriggered_ = action;
            runGuarded([this, handler] { (this->*handler)(); });
        });
    } else if (def.valueHandler) {
        const ValueHandler handler = def.valueHandler;
        const int value = def.value;
        connect(action, &QAction::triggered, this, [this, handler, value, action] {
            lastTriggered_ = action;
            runGuarded([this, handler, value] { (this->*handler)(value); });
        });
    }
    actions_.insert(name, action);
    return action;
}

// Adds the options that belong to one submenu, in the order of options(), at the place where the
// menu table has its Options row.
void MainWindow::addOptionItems(const char* parent)
{
    for (const OptionDef& row : options()) {
        if (qstrcmp(row.parent, parent) != 0)
            continue;
        // The row is passed without a handler, so addItem connects nothing and the connection
        // below is the one that answers the click.
        QAction* item = addItem({ 'P', row.parent, row.name, row.caption, row.text, ItemDef::Check,
            nullptr, row.shortcut, nullptr });
        // The lambda holds a reference to the row itself, so the rows behind options() must live
        // as long as the menu items do. Qt has already flipped the check mark when triggered
        // arrives, so isChecked gives the new state: a click on an item that was off passes true.
        connect(item, &QAction::triggered, this, [this, item, &row] {
            lastTriggered_ = item;
            runGuarded([this, item, &row] { optionClicked(row, item->isChecked()); });
        });
    }
}

// A name that is not in the menus reads as off.
bool MainWindow::checked(const QString& name) const
{
    const QAction* a = actions_.value(name);
    return a && a->isChecked();
}

// Changes the mark without running the item's command, because the clicks are connected to
// triggered and this emits only toggled. In an exclusive group, checking one item clears the one
// checked before.
void MainWindow::setChecked(const QString& name, bool on)
{
    if (QAction* a = actions_.value(name))
        a->setChecked(on);
}

// A disabled action ignores its shortcut as well as clicks, so the enabled states set here also
// decide which keys work.
void MainWindow::setEnabledItem(const QString& name, bool on)
{
    if (QAction* a = actions_.value(name))
        a->setEnabled(on);
}

void MainWindow::applyShortcuts()
{
    for (const ShortcutDef& s : kShortcuts) {
        // The result is used directly, so each item named in kShortcuts must have a row in
        // buildMenus.
        QAction* a = actions_.value(QString::fromLatin1(s.item));
        // The low 16 bits hold the key code: a stored 65624 (65536 + 88) gives 88. A stored -1
        // becomes 65535, which the next test turns into no shortcut at all.
        const int stored = readSetting(setting::shortcutKey, QString::fromLatin1(s.key), s.defaultVk) & 0xFFFF;
        if (stored > 255) {
            a->setShortcut({});
            continue;
        }
        // A code that has no Qt key also leaves the item without a shortcut; it does not fall back
        // to the default.
        const QKeyCombination key = qtKeyFromVirtualKey(stored);
        if (key.key() == Qt::Key_unknown) {
            a->setShortcut({});
            continue;
        }
        // Modifiers that come with the converted key are kept and joined with the item's own. Code
        // 76 with the Ctrl of "AddUrl" becomes Ctrl+L.
        a->setShortcut(QKeySequence(QKeyCombination(key.keyboardModifiers() | s.modifier, key.key())));
    }
    // Goes over all the items, not just those set above, so fixed shortcuts are covered and an
    // item that lost its keypad key also loses the text that showed it.
    for (QAction* a : std::as_const(actions_))
        showShortcutReadably(a);
}

QString readableShortcut(const QKeySequence& shortcut)
{
    if (shortcut.isEmpty())
        return QString();
    // For a keypad key, just the first combination of the sequence is shown.
    const QKeyCombination key = shortcut[0];
    const Qt::KeyboardModifiers mods = key.keyboardModifiers();
    if (!(mods & Qt::KeypadModifier))
        return shortcut.toString(QKeySequence::NativeText);
    // Qt writes a keypad key as "Num" glued to the key ("Num++"); the user reads "Num +".
    QString text;
    if (mods & Qt::ControlModifier)
        text += QStringLiteral("Ctrl+");
    if (mods & Qt::AltModifier)
        text += QStringLiteral("Alt+");
    if (mods & Qt::ShiftModifier)
        text += QStringLiteral("Shift+");
    if (mods & Qt::MetaModifier)
        text += QStringLiteral("Meta+");
    // The key is converted without its modifiers, otherwise Qt would write its own "Num" again.
    // Ctrl with the keypad's plus reads "Ctrl+Num +".
    return text + QStringLiteral("Num ") + QKeySequence(key.key()).toString(QKeySequence::NativeText);
}

void MainWindow::showShortcutReadably(QAction* action)
{
    // A menu shows the text after a tab in an item's caption in place of its own shortcut text.
    QString caption = action->text();
    // Drops the text added by an earlier call, so repeated calls do not pile up: "Up (5%)", a tab
    // and "Num +" is cut back to "Up (5%)" first.
    const qsizetype tab = caption.indexOf(QLatin1Char('\t'));
    if (tab >= 0)
        caption.truncate(tab);
    const QKeySequence shortcut = action->shortcut();
    const bool keypad = !shortcut.isEmpty() && (shortcut[0].keyboardModifiers() & Qt::KeypadModifier);
    // Other shortcuts get the bare caption, and the menu then shows Qt's own text for them.
    action->setText(keypad ? caption + QLatin1Char('\t') + readableShortcut(shortcut) : caption);
}

// Puts the captions of one language file on the items. It can be called again for another file,
// since the section, key and English text stay on the actions.
void MainWindow::applyCaptions(const QString& path)
{
    const SettingsReader file(path);
    auto caption = [&file](QAction* a) {
        const QString section = a->property("langSection").toString();
        if (section.isEmpty())
            return;
        // An entry missing from the file falls back to the English text. The new caption also
        // replaces any shortcut text after a tab, which is why showShortcutReadably runs over the
        // items at the end.
        a->setText(file.read(section, a->property("langKey").toString(), a->property("langDefault").toString()));
    };
    for (QAction* a : std::as_const(actions_))
        caption(a);
    // A disabled first entry in the Plug-ins menu is taken as the note that there are none, and
    // its text is set here directly.
    const QList<QAction*> plugins = submenus_.value(QStringLiteral("Plugins1"))->actions();
    if (!plugins.isEmpty() && !plugins.first()->isEnabled())
        plugins.first()->setText(langTextIn(file.ini(), lang::noPlugins));
    for (QAction* a : std::as_const(actions_))
        showShortcutReadably(a);
}

void MainWindow::fillLanguageMenu()
{
    QMenu* menu = submenus_.value(QStringLiteral("Language1"));
    // actions() returns a list of its own, so items can be removed and deleted while it is walked.
    // This lets the menu be filled again without doubling its entries.
    for (QAction* a : menu->actions()) {
        languageGroup_->removeAction(a);
        menu->removeAction(a);
        delete a;
    }
    // The user's language files and the shipped ones, each name once.
    const QStringList names = dataFolderEntries(dataFolders(QStringLiteral("language")),
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // Only the last extension is cut: "a.b.ini" becomes "a.b", and a name without a dot is
        // kept whole. This text is also the language's name, which selectLanguage reads back from
        // the item.
        QAction* item = menu->addAction(dot >= 0 ? name.left(dot) : name);
        item->setCheckable(true);
        languageGroup_->addAction(item);
        connect(item, &QAction::triggered, this, [this, item] { runGuarded([this, item] { selectLanguage(item); }); });
    }
}

void MainWindow::selectLanguage(QAction* item)
{
    // A null item leaves the language as it is, so a caller may pass on a search that found
    // nothing.
    if (!item)
        return;
    // Needed when the choice does not come from a click; the group clears the mark of the language
    // chosen before.
    item->setChecked(true);
    QString name = item->text();
    // An ampersand in a menu text marks the access key and is not part of the name, so the first
    // one is taken out before the name is used to find the file.
    const qsizetype amp = name.indexOf(QLatin1Char('&'));
    if (amp >= 0)
        name.remove(amp, 1);
    currentLanguage_ = name;
    setCurrentLanguage(name);
    applyCaptions(languageFilePath(currentLanguage_));
    writeSetting(setting::language, currentLanguage_);
}

// Takes one snapshot of what the menu rules depend on, so the popup, the selection and the
// playback updates all judge by the same facts.
MenuInputs MainWindow::menuInputs() const
{
    const TrackPlayer* player = services_->trackPlayer();
    const StreamRecording* recorder = services_->recorder();
    MenuInputs in;
    in.phase = player->phase();
    in.currentIndex = playlist_->currentIndex();
    in.count = playlist_->count();
    // The selected row and the current entry are separate things: the user can select one row
    // while another is the playlist's current one.
    in.selectedRow = playlistView_->selectedRow();
    in.mode = playlist_->playMode();
    in.currentIsNetwork = isNetworkLocation(playlist_->path(in.currentIndex));
    // Without a recorder the state counts as not recording.
    in.recording = recorder && recorder->recording();
    return in;
}

// A state without a value leaves its item as it was, which lets a caller change a few items and
// not touch the others. The names are those of the popup menu; the tray menu's items are not
// changed here.
void MainWindow::applyMenuStates(const MenuStates& states)
{
    const auto apply = [this](const char* name, const std::optional<bool>& on) {
        if (on)
            setEnabledItem(QString::fromLatin1(name), *on);
    };
    apply("Play", states.play);
    apply("Stop", states.stop);
    apply("Next", states.next);
    apply("Previous", states.previous);
    apply("Record1", states.record);
    apply("Remove", states.remove);
    apply("Queue1", states.queue);
    apply("tags1", states.tags);
}

void MainWindow::updatePopupMenu()
{
    // With a row selected, the tag window is pointed at its file before the user can choose Tags.
    // With none, it keeps the path it had.
    const int selected = playlistView_->selectedRow();
    if (selected >= 0)
        services_->tagWindow()->setPath(playlist_->path(selected));
    actions_.value(QStringLiteral("Volumestat"))->setText(volumeDisplayText(services_->engineSetup()->volume()));

    const MenuStates states = menuStates(MenuSurface::Popup, menuInputs());
    applyMenuStates(states);
    QAction* play = actions_.value(QStringLiteral("Play"));
    // The same item starts, pauses and resumes, so its caption has to say what a click would do
    // now. Unchanged keeps the present text.
    switch (states.playCaption) {
    case PlayCaption::Play:
        play->setText(langText(lang::play));
        break;
    case PlayCaption::Pause:
        play->setText(langText(lang::pause));
        break;
    case PlayCaption::Resume:
        play->setText(langText(lang::resume));
        break;
    case PlayCaption::Unchanged:
        break;
    }
}

void MainWindow::updateStopAndRecordItems()
{
    // The keys of Stop and Record follow the playback, not the last opened popup.
    const MenuStates popup = menuStates(MenuSurface::Popup, menuInputs());
    // Only two states are copied over; the rest stay without a value, so a change in playback does
    // not alter Play, Remove, Queue or the others here.
    MenuStates states;
    states.stop = popup.stop;
    states.record = popup.record;
    applyMenuStates(states);
}

// Stops early once shutDown has set closing_, because menuInputs would otherwise ask services that
// are being shut down.
void MainWindow::onSelectionChanged()
{
    // Keyboard shortcuts of Remove, Queue, Tags and Play follow the selection, and Previous and
    // Next the current entry, not only the state of the last opened menu. Captions change
    // only when the menu opens.
    if (closing_)
        return;
    applyMenuStates(menuStates(MenuSurface::Selection, menuInputs()));
}

} // namespace vorn
