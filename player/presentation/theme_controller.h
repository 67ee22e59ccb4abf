// Themes in the player: applies the theme file named by the "Theme" setting to the window's
// ThemeState (the playlist's colours, font and row height, the seek-bar and level-meter colours)
// and keeps the Theme submenu, one item per theme file. Main thread.
#pragma once

#include "core/theme_file.h"
#include "player/presentation/theme_state.h"

#include <QObject>

#include <functional>

class QActionGroup;
class QAction;
class QMenu;

namespace vorn {

// The window's theme after applying settings on top of previous: every colour, the font face
// (resolved to one that exists), the size, and the row height when the size has one.
ThemeState themeStateFrom(const ThemeSettings& settings, const ThemeState& previous);

// The face to draw the playlist with: name when the desktop has such a face (without regard to
// case), else the desktop's default face. "MS Sans Serif", the themes' default, is the default
// face too (it exists on no Linux desktop, and fontconfig's stand-in for it is arbitrary).
QString resolveFontFace(const QString& name);

class ThemeController : public QObject {
    Q_OBJECT
public:
    // The window's look as it is now, and the call that gives it a new one.
    struct Window {
        std::function<ThemeState()> current;
        std::function<void(const ThemeState&)> apply;
        std::function<void(const QString& text)> showError;
    };
    ThemeController(Window window, QMenu* themeMenu, QObject* parent = nullptr);

    // First step of the settings pass: the stored theme is applied to the window.
    void applyStoredTheme();
    // The settings pass: the submenu lists the theme files, the current one checked.
    void fillMenu();

    // Applies the theme file at path (a missing file gives the default look).
    void applyThemeFile(const QString& path);
    // The Theme submenu's item of that name was chosen: checked, stored, applied.
    void selectTheme(QAction* item);

private:
    Window window_;
    QMenu* menu_;
    QActionGroup* group_;
};

} // namespace vorn
