// The colours and font that the theme gives the playlist and the bars. Until a theme is applied
// every field holds the default look: black list, green text, bold green playing row, red queued
// rows, selected rows on dark blue. Main thread.
#pragma once

#include <QColor>
#include <QString>

namespace vorn {

struct ThemeState {
    // list box
    QColor BackgroundColor { 0x00, 0x00, 0x00 };
    QString FontName = QStringLiteral("MS Sans Serif");
    int FontSize = 8; // points
    int RowHeight = 13; // pixels
    // rows
    QColor ItemColor { 0x00, 0xFF, 0x00 };
    QColor SelectedItemColor { 0x0A, 0x24, 0x6A };
    QColor PlayingItemColor { 0x00, 0xFF, 0x00 };
    QColor QueuedItemColor { 0xFF, 0x00, 0x00 };
    bool PlayingItemBold = true;
    // bars
    QColor SeekbarBackgroundColor { 0xD4, 0xD0, 0xC8 };
    QColor VuLeftBackgroundColor { 0xD4, 0xD0, 0xC8 };
    QColor VuLeftColor { 0x0A, 0x24, 0x6A };
    QColor VuRightBackgroundColor { 0xD4, 0xD0, 0xC8 };
    QColor VuRightColor { 0x0A, 0x24, 0x6A };
    // colour texts, converted when the seek bar enters and leaves the volume view
    QString VolumeProgressColor = QStringLiteral("#000000");
    QString SeekbarProgressColor = QStringLiteral("#0A246A");
};

} // namespace vorn
