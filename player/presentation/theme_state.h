// The colours and font that the theme gives the playlist and the bars. Until a theme is applied
// every field holds the default look: black list, green text, bold green playing row, red queued
// rows, selected rows on dark blue. Main thread.
#pragma once

#include "core/theme_file.h"

#include <QColor>
#include <QString>

namespace vorn {

struct ThemeState {
    // list box
    QColor backgroundColor { 0x00, 0x00, 0x00 };
    QString fontName = QStringLiteral("MS Sans Serif");
    int fontSize = 8; // points
    int rowHeight = 13; // pixels
    // rows
    QColor itemColor { 0x00, 0xFF, 0x00 };
    QColor selectedItemColor { 0x0A, 0x24, 0x6A };
    QColor playingItemColor { 0x00, 0xFF, 0x00 };
    QColor queuedItemColor { 0xFF, 0x00, 0x00 };
    bool playingItemBold = true;
    // bars
    QColor seekBarBackgroundColor { 0xD4, 0xD0, 0xC8 };
    QColor meterLeftBackgroundColor { 0xD4, 0xD0, 0xC8 };
    QColor meterLeftColor { 0x0A, 0x24, 0x6A };
    QColor meterRightBackgroundColor { 0xD4, 0xD0, 0xC8 };
    QColor meterRightColor { 0x0A, 0x24, 0x6A };
    // colour texts, converted when the seek bar enters and leaves the volume view
    QString volumeProgressColor = QStringLiteral("#000000");
    QString seekBarProgressColor = QStringLiteral("#0A246A");

    // The two texts converted when the seek bar turns into the volume bar and back; a text that
    // is no colour gives its key's default (and is logged once).
    QColor volumeBarColour() const { return toColour(colourOrDefault(volumeProgressColor, themekey::volumeProgress)); }
    QColor seekBarProgressBarColour() const
    {
        return toColour(colourOrDefault(seekBarProgressColor, themekey::seekbarProgress));
    }
    static QColor toColour(ColourValue c) { return QColor(redOf(c), greenOf(c), blueOf(c)); }
};

} // namespace vorn
