/*
 * Computes the Qt key by offset for four contiguous code ranges and looks the other codes up in a
 * switch. The result depends on the code alone, with no state and no look at the active keyboard
 * layout.
 */
#include "virtual_keys.h"

namespace vorn {

QKeyCombination qtKeyFromVirtualKey(int vk)
{
    if (vk >= 0x30 && vk <= 0x39)
        return Qt::Key(Qt::Key_0 + (vk - 0x30));
    if (vk >= 0x41 && vk <= 0x5A)
        return Qt::Key(Qt::Key_A + (vk - 0x41));
    // 0x67 gives Key_7 with KeypadModifier; without the modifier it would equal the result for
    // 0x37, the 7 of the main row.
    if (vk >= 0x60 && vk <= 0x69)
        return QKeyCombination(Qt::KeypadModifier, Qt::Key(Qt::Key_0 + (vk - 0x60)));
    // The last code, 0x87, is 23 past 0x70 and so gives Key_F24.
    if (vk >= 0x70 && vk <= 0x87)
        return Qt::Key(Qt::Key_F1 + (vk - 0x70));
    switch (vk) {
    case 0x08: return Qt::Key_Backspace;
    case 0x09: return Qt::Key_Tab;
    case 0x0C: return Qt::Key_Clear;
    case 0x0D: return Qt::Key_Return;
    case 0x13: return Qt::Key_Pause;
    case 0x1B: return Qt::Key_Escape;
    case 0x20: return Qt::Key_Space;
    case 0x21: return Qt::Key_PageUp;
    case 0x22: return Qt::Key_PageDown;
    case 0x23: return Qt::Key_End;
    case 0x24: return Qt::Key_Home;
    case 0x25: return Qt::Key_Left;
    case 0x26: return Qt::Key_Up;
    case 0x27: return Qt::Key_Right;
    case 0x28: return Qt::Key_Down;
    case 0x2C: return Qt::Key_Print;
    case 0x2D: return Qt::Key_Insert;
    case 0x2E: return Qt::Key_Delete;
    // 0x6C has no case between these keypad operators and falls to the default.
    case 0x6A: return QKeyCombination(Qt::KeypadModifier, Qt::Key_Asterisk);
    case 0x6B: return QKeyCombination(Qt::KeypadModifier, Qt::Key_Plus);
    case 0x6D: return QKeyCombination(Qt::KeypadModifier, Qt::Key_Minus);
    case 0x6E: return QKeyCombination(Qt::KeypadModifier, Qt::Key_Period);
    case 0x6F: return QKeyCombination(Qt::KeypadModifier, Qt::Key_Slash);
    case 0xAD: return Qt::Key_VolumeMute;
    case 0xAE: return Qt::Key_VolumeDown;
    case 0xAF: return Qt::Key_VolumeUp;
    case 0xB0: return Qt::Key_MediaNext;
    case 0xB1: return Qt::Key_MediaPrevious;
    case 0xB2: return Qt::Key_MediaStop;
    case 0xB3: return Qt::Key_MediaTogglePlayPause;
    // From here to 0xDE the punctuation codes give the unshifted characters of a US keyboard,
    // without KeypadModifier, so 0xBD and 0x6D stay different keys.
    case 0xBA: return Qt::Key_Semicolon;
    case 0xBB: return Qt::Key_Equal;
    case 0xBC: return Qt::Key_Comma;
    case 0xBD: return Qt::Key_Minus;
    case 0xBE: return Qt::Key_Period;
    case 0xBF: return Qt::Key_Slash;
    case 0xC0: return Qt::Key_QuoteLeft;
    case 0xDB: return Qt::Key_BracketLeft;
    case 0xDC: return Qt::Key_Backslash;
    case 0xDD: return Qt::Key_BracketRight;
    case 0xDE: return Qt::Key_Apostrophe;
    // Key_unknown is not zero, so callers must compare with it to detect an unmapped code.
    default: return Qt::Key_unknown;
    }
}

} // namespace vorn
