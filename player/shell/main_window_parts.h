// What the files of the main window share; not for other parts of the player. Main thread.
#pragma once

#include "player/shell/main_window.h"

#include <QString>

namespace vorn::window {

inline const QString kAppTitle = QStringLiteral("Vorn Player");

// Client height of the window in slim mode: what is left under the title bar.
constexpr int kSlimHeight = 1;

// Shortest general form of a number with the user's decimal separator: 50, 52.5, 33.33.
QString shortNumber(double value);

} // namespace vorn::window
