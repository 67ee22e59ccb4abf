// What the files of the main window share; not for other parts of the player. Main thread.
#pragma once

#include "player/shell/main_window.h"

#include <QString>
#include <span>

namespace vorn::window {

inline const QString kAppTitle = QStringLiteral("Vorn Player");

// Client height of the window in slim mode: what is left under the title bar.
constexpr int kSlimHeight = 1;

// Shortest general form of a number with the user's decimal separator: 50, 52.5, 33.33.
QString shortNumber(double value);

// The file-type items of the File Association submenu: objectName and caption, in the
// submenu's order.
struct AssociationItem {
    const char* name;
    const char* caption;
};
std::span<const AssociationItem> associationItems();

} // namespace vorn::window
