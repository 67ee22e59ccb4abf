/*
 * Connects two desktop services to the main window's menu items: global hotkeys and the default
 * application for audio types. For hotkeys, setEnabled() registers the stored bindings with a
 * platform object made on demand. That object's activated signal leads to run(), which calls the
 * player services, and its boundChanged signal leads to updateItem(). For associations, apply()
 * registers the change with the desktop, then stores it in the settings, and only then moves the
 * check marks. Both halves find their menu items by object name through MainWindow::action() and
 * cope with an item that is not there.
 */
#include "player/shell/desktop_features.h"

#include "core/lang_text.h"
#include "core/language_keys.h"
#include "core/settings.h"
#include "platform/file_associations.h"
#include "player/playback/engine_setup.h"
#include "player/playback/stream_recording.h"
#include "player/playback/track_player.h"
#include "player/shell/main_window.h"
#include "player/playlist/search_window.h"
#include "player/shell/player_services.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>

namespace vorn {

Q_LOGGING_CATEGORY(lcDesktopFeatures, "vorn.desktop", QtWarningMsg)

namespace {
// Object names for MainWindow::action(); they have to equal the names the menu items were given,
// or the lookups find nothing and the steps are skipped.
const QString kHotkeyItem = QStringLiteral("Globalehotkeys1");
const QString kSelectAll = QStringLiteral("SelectAll1");
} // namespace

// ---- hotkeys ------------------------------------------------------------------------------------

GlobalHotkeyFeature::GlobalHotkeyFeature(MainWindow* window, PlayerServices* services)
    : QObject(window)
    , window_(window)
    , services_(services)
{
}

GlobalHotkeyFeature::~GlobalHotkeyFeature() = default;

GlobalHotkeys* GlobalHotkeyFeature::ensurePlatform()
{
    // The connections are made together with the object, once, so switching the option on and off
    // repeatedly cannot make one key press run its command twice. The object is a child of this
    // feature and goes with it.
    if (!hotkeys_) {
        hotkeys_ = new GlobalHotkeys(this);
        connect(hotkeys_, &GlobalHotkeys::activated, this, &GlobalHotkeyFeature::run);
        connect(hotkeys_, &GlobalHotkeys::boundChanged, this, &GlobalHotkeyFeature::updateItem);
    }
    return hotkeys_;
}

void GlobalHotkeyFeature::setEnabled(bool on)
{
    QElapsedTimer timer;
    timer.start();
    if (on) {
        // The keys and switches are read afresh at every registration.
        ensurePlatform()->registerHotkeys(hotkeyBindings(SettingsReader()));
    } else if (hotkeys_) {
        // Switching off before any use leaves hotkeys_ null and does not create the platform
        // object just to release nothing.
        hotkeys_->unregisterHotkeys();
    }
    // Called directly as well as through boundChanged, because without a platform object there is
    // no signal to refresh the item.
    updateItem();
    qCDebug(lcDesktopFeatures, "hotkeys %s in %lld us", on ? "registered" : "released",
        static_cast<long long>(timer.nsecsElapsed() / 1000));
}

void GlobalHotkeyFeature::releaseAll()
{
    // Only gives the keys back; unlike setEnabled(false) it does not itself refresh the menu item.
    if (hotkeys_)
        hotkeys_->unregisterHotkeys();
}

void GlobalHotkeyFeature::updateItem()
{
    QAction* item = window_->action(kHotkeyItem);
    if (!item)
        return;
    // Until the platform object exists, the kind of session alone decides, so refreshing the item
    // never creates it. Afterwards the object's own answer counts: an empty reason means that keys
    // can be bound.
    const bool possible = hotkeys_ ? hotkeys_->unavailableReason().isEmpty()
                                   : GlobalHotkeys::sessionKind() != GlobalHotkeys::Kind::None;
    item->setEnabled(possible);
    // The flag limits the log to one line per feature object, although this method runs after
    // every switch and every boundChanged.
    if (!possible && !unavailableLogged_) {
        unavailableLogged_ = true;
        qCInfo(lcDesktopFeatures, "no way of binding global hotkeys in this session: the item is "
                                  "disabled");
    }
    item->setToolTip(possible ? QString()
                              : langText(lang::hotkeysUnavailable));
    // A QMenu does not show its actions' tool tips by default, so each menu holding the item has
    // to be told to. The setting applies to the whole menu.
    for (QObject* menu : item->associatedObjects())
        if (auto* m = qobject_cast<QMenu*>(menu))
            m->setToolTipsVisible(true);
}

void GlobalHotkeyFeature::run(Hotkey hotkey, quint32, const QString& activationToken)
{
    TrackPlayer* player = services_->trackPlayer();
    switch (hotkey) {
    case Hotkey::Play: player->playOrPause(); break;
    case Hotkey::Stop: player->stopPlayback(); break;
    case Hotkey::Next: player->playNext(); break;
    case Hotkey::Record: services_->recorder()->start(); break;
    case Hotkey::Previous: player->playPrevious(); break;
    case Hotkey::VolumeUp: services_->engineSetup()->volumeUp(); break;
    case Hotkey::VolumeDown: services_->engineSetup()->volumeDown(); break;
    case Hotkey::Search:
        // On X11 the key's time is already Qt's latest user action (it stamps the window with
        // it when shown); on Wayland the portal's token lets the window take focus.
        if (!activationToken.isEmpty())
            qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
        services_->searchWindow()->show();
        break;
    }
}

// ---- file associations --------------------------------------------------------------------------

XdgFileAssociationFeature::XdgFileAssociationFeature(MainWindow* window)
    : window_(window)
{
}

void XdgFileAssociationFeature::annotateItems()
{
    for (const AssociationItem& item : associationItems()) {
        // Items with at least one MIME type need no note.
        if (!itemMimeTypes(item).isEmpty())
            continue;
        if (QAction* action = window_->action(QLatin1String(item.objectName))) {
            action->setToolTip(langText(lang::noAudioTypeForItem));
            for (QObject* menu : action->associatedObjects())
                if (auto* m = qobject_cast<QMenu*>(menu))
                    m->setToolTipsVisible(true);
        }
    }
}

void XdgFileAssociationFeature::apply(const QString& name, bool on, bool all)
{
    // Each change keeps a pointer to its item beyond the loop, so the items must stay in place
    // until this call ends. With all set, the name plays no part in the selection.
    std::vector<FileAssociations::Change> changes;
    for (const AssociationItem& item : associationItems())
        if (all || name == QLatin1String(item.objectName))
            changes.push_back({ &item, on });
    if (changes.empty())
        return;
    // Tells what an item's state will be once the changes are in. A pending change wins over the
    // check mark: with one item being switched on and another already checked, both give true. An
    // item without an action counts as off.
    auto onAfter = [&](const AssociationItem& item) {
        for (const auto& c : changes)
            if (c.item == &item)
                return c.on;
        QAction* other = window_->action(QLatin1String(item.objectName));
        return other && other->isChecked();
    };
    FileAssociations associations(QCoreApplication::applicationFilePath(), settingsFilePath());
    QString error = associations.apply(changes, onAfter);
    if (error.isEmpty()) {
        // Reached only after registration succeeded. A failed write is turned into the same error
        // text, so the test below handles both kinds of failure.
        try {
            for (const auto& c : changes)
                for (const char* type : c.item->typeNames)
                    writeSetting(setting::fileAssociation, QLatin1String(type), on);
        } catch (const SettingsWriteError& e) {
            error = e.message();
        }
    }
    if (error.isEmpty()) {
        // Select All changes items that were not clicked themselves, so every changed item gets
        // its mark set here.
        for (const auto& c : changes)
            if (QAction* a = window_->action(QLatin1String(c.item->objectName)))
                a->setChecked(on);
        return;
    }
    // The check marks show what is registered: the items go back to their state before.
    if (QAction* a = window_->action(all ? kSelectAll : name))
        a->setChecked(!on);
    // Comes after the mark is put back, since the error box can block until the user closes it.
    window_->showError(langText(lang::associationFailed)
        + QLatin1Char('\n') + error);
}

} // namespace vorn
