// The player's desktop features: the system-wide hotkeys and the file associations, on the
// platform layer's GlobalHotkeys and FileAssociations. Main thread.
#pragma once

#include "platform/global_hotkeys.h"

#include <QObject>
#include <QString>

namespace vorn {

class MainWindow;
class PlayerServices;

// Registers the eight hotkeys when "Global Hotkeys" is on and carries out their commands. The
// hotkey platform is made on first use, so a start with the option off costs nothing.
class GlobalHotkeyFeature : public QObject {
    Q_OBJECT
public:
    GlobalHotkeyFeature(MainWindow* window, PlayerServices* services);
    ~GlobalHotkeyFeature() override;

    void setEnabled(bool on);
    void releaseAll();

    // The command of a hotkey, as a press of it would run it (tests call it directly too).
    void run(Hotkey hotkey, quint32 timestamp, const QString& activationToken);
    GlobalHotkeys* platform() const { return hotkeys_; }

private:
    GlobalHotkeys* ensurePlatform();
    // The F9 item: disabled, with a note saying why, where no way of binding keys exists.
    void updateItem();

    MainWindow* window_;
    PlayerServices* services_;
    GlobalHotkeys* hotkeys_ = nullptr;
    bool unavailableLogged_ = false;
};

// Sets and removes the player as the desktop's default application of the items' types; an
// item's check mark follows what was really registered.
class XdgFileAssociationFeature {
public:
    XdgFileAssociationFeature(MainWindow* window);
    void apply(const QString& item, bool on, bool all);
    // Start-up: the notes of the items that have no audio type.
    void annotateItems();

private:
    MainWindow* window_;
};

} // namespace vorn
