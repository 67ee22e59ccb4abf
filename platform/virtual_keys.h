// Windows virtual-key codes as stored in settings.ini, mapped to Qt keys. Any thread.
#pragma once

#include <QKeyCombination>

namespace vorn {

// The Qt key of a virtual-key code (with KeypadModifier for the numeric keypad keys);
// Qt::Key_unknown for codes that have no key here.
QKeyCombination qtKeyFromVirtualKey(int vk);

} // namespace vorn
