/*
 * Draws a small picture of the player's window from the colours chosen so far and turns left
 * clicks on it into requests for a colour. Painting and hit testing share the same rectangle
 * functions, which follow the widget's size and font, so a click matches what is drawn. The
 * setters store a colour or the bold flag and call update(); paintEvent reads them later. A click
 * changes nothing here: it emits colourRequested, and a stored colour changes only through
 * setColour.
 */
#include "theme_preview.h"

#include <QMouseEvent>
#include <QPainter>

namespace vorn {

namespace {
    constexpr int kMargin = 4;
    constexpr int kTitleHeight = 18;
    constexpr int kSeekbarHeight = 12;
    constexpr int kMeterWidth = 12;
    // Counts the lines drawn across a meter, not the bands: eight lines cut the frame into nine.
    constexpr int kMeterSegments = 8;
} // namespace

ThemePreview::ThemePreview(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("preview"));
    setMinimumSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
}

// Built once, on the first call. The list must stay longer than kPlayingRow, or no playing row
// would be painted.
const QStringList& ThemePreview::sampleTitles()
{
    static const QStringList titles {
        QStringLiteral("01. Aurora Lane - Morning Light"),
        QStringLiteral("02. The Quiet Harbour - Paper Boats"),
        QStringLiteral("03. Nine Lanterns - Slow River"),
        QStringLiteral("04. Mira Holt - Glass Garden"),
        QStringLiteral("05. Static Bloom - Night Bus"),
        QStringLiteral("06. Copper Fields - Long Way Home"),
        QStringLiteral("07. Aurora Lane - Evening Tide"),
        QStringLiteral("08. Vela Sound - Open Skies"),
        QStringLiteral("09. The Low Hills - Winter Radio"),
        QStringLiteral("10. June Parade - Last Train"),
    };
    return titles;
}

// A slot set once counts as chosen from then on; nothing here returns it to unset.
void ThemePreview::setColour(ColourSlot slot, const QColor& colour)
{
    colours_[size_t(slot)] = colour;
    update();
}

void ThemePreview::setPlayingItemBold(bool bold)
{
    bold_ = bold;
    update();
}

int ThemePreview::rowHeight() const { return fontMetrics().height() + 2; }

QRect ThemePreview::listRect() const
{
    // Leaves room for two meters, each with a margin before it. QRect built from two corners
    // includes both, so at 300 by 250 the list covers x 4 to 264 and y 22 to 229, which is 261 by
    // 208 pixels.
    const int right = width() - kMargin - 2 * (kMeterWidth + kMargin);
    return QRect(QPoint(kMargin, kMargin + kTitleHeight), QPoint(right, height() - 2 * kMargin - kSeekbarHeight - 1));
}

QRect ThemePreview::rowRect(int row) const
{
    const QRect list = listRect();
    return QRect(list.left(), list.top() + row * rowHeight(), list.width(), rowHeight());
}

QRect ThemePreview::meterRect(bool left) const
{
    const QRect list = listRect();
    // right() is the last pixel inside the list, hence the + 1. In a 300 pixel wide widget the
    // left meter starts at x 269 and the right one at 285.
    const int x = list.right() + 1 + kMargin + (left ? 0 : kMeterWidth + kMargin);
    return QRect(x, list.top(), kMeterWidth, list.height());
}

QRect ThemePreview::elementRect(ColourSlot slot) const
{
    const QRect list = listRect();
    const QRect seek(list.left(), list.bottom() + 1 + kMargin, width() - 2 * kMargin, kSeekbarHeight);
    // Leaves the top two fifths of the meter empty and a 2 pixel rim on the other sides: a frame
    // 208 high from y 22 loses 83 at the top, so the fill runs from y 105 to 227.
    const auto fill = [](const QRect& meter) { return meter.adjusted(2, meter.height() * 2 / 5, -2, -2); };
    switch (slot) {
    case ColourSlot::Background:
    case ColourSlot::Item:
        return list;
    case ColourSlot::SelectedItem:
        return rowRect(0);
    case ColourSlot::PlayingItem:
        return rowRect(kPlayingRow);
    case ColourSlot::SeekbarBackground:
        return seek;
    case ColourSlot::SeekbarProgress:
        // Half the bar's width comes off the right: a bar 292 wide from x 4 gives a progress part
        // from x 6 to 149.
        return seek.adjusted(2, 2, -seek.width() / 2, -2);
    case ColourSlot::VuLeftBackground:
        return meterRect(true);
    case ColourSlot::VuLeft:
        return fill(meterRect(true));
    case ColourSlot::VuRightBackground:
        return meterRect(false);
    case ColourSlot::VuRight:
        return fill(meterRect(false));
    }
    return {};
}

// Item is not tested because it shares the list's rectangle with Background, so a click on an
// ordinary row asks for the background. The title bar and the gaps between elements give nullopt.
std::optional<ColourSlot> ThemePreview::elementAt(const QPoint& p) const
{
    // Innermost first.
    for (ColourSlot s : { ColourSlot::SeekbarProgress, ColourSlot::SeekbarBackground, ColourSlot::VuLeft,
             ColourSlot::VuLeftBackground, ColourSlot::VuRight, ColourSlot::VuRightBackground,
             ColourSlot::SelectedItem, ColourSlot::PlayingItem, ColourSlot::Background }) {
        if (elementRect(s).contains(p))
            return s;
    }
    return std::nullopt;
}

// The caller supplies a palette colour for a slot not yet chosen, so the picture is complete from
// the start.
QColor ThemePreview::shown(ColourSlot slot, const QColor& unset) const
{
    const std::optional<QColor>& c = colours_[size_t(slot)];
    return c ? *c : unset;
}

void ThemePreview::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette& pal = palette();
    // The window around the mock-up, with a title bar.
    p.fillRect(rect(), pal.color(QPalette::Window));
    p.setPen(pal.color(QPalette::Dark));
    // A one pixel pen draws the right and bottom edges just outside the given rectangle, so it is
    // shrunk by one to stay visible.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.fillRect(QRect(1, 1, width() - 2, kTitleHeight), pal.color(QPalette::Highlight));
    p.setPen(pal.color(QPalette::HighlightedText));
    p.drawText(QRect(kMargin, 1, width() - 2 * kMargin, kTitleHeight), Qt::AlignVCenter, QStringLiteral("Vorn Player v1.30"));

    // The playlist.
    const QRect list = listRect();
    const QColor background = shown(ColourSlot::Background, pal.color(QPalette::Base));
    const QColor item = shown(ColourSlot::Item, pal.color(QPalette::Text));
    p.fillRect(list, background);
    // Ten rows may need more height than the list has: at 208 pixels, rows taller than 20 run
    // over. The clip keeps them off the seek bar, and restore() then lifts it and resets the font
    // and pen.
    p.save();
    p.setClipRect(list);
    const QStringList& titles = sampleTitles();
    for (int row = 0; row < titles.size(); ++row) {
        const QRect r = rowRect(row);
        QFont f = font();
        QColor text = item;
        // The selected row changes only its background and keeps the item text colour; the playing
        // row changes only its text.
        if (row == 0) {
            p.fillRect(r, shown(ColourSlot::SelectedItem, pal.color(QPalette::Highlight)));
        } else if (row == kPlayingRow) {
            text = shown(ColourSlot::PlayingItem, pal.color(QPalette::Text));
            f.setBold(bold_);
        }
        p.setFont(f);
        p.setPen(text);
        p.drawText(r.adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::TextSingleLine, titles[row]);
    }
    p.restore();

    // The seek bar, half played.
    const QRect seek = elementRect(ColourSlot::SeekbarBackground);
    p.fillRect(seek, shown(ColourSlot::SeekbarBackground, pal.color(QPalette::Button)));
    p.fillRect(elementRect(ColourSlot::SeekbarProgress), shown(ColourSlot::SeekbarProgress, pal.color(QPalette::Highlight)));

    // The two meters: a frame (bordered until its colour is chosen), the fill, and the lines that
    // mark its segments, drawn in the frame's colour.
    for (bool left : { true, false }) {
        const ColourSlot frameSlot = left ? ColourSlot::VuLeftBackground : ColourSlot::VuRightBackground;
        const ColourSlot fillSlot = left ? ColourSlot::VuLeft : ColourSlot::VuRight;
        const QRect frame = meterRect(left);
        const QColor frameColour = shown(frameSlot, pal.color(QPalette::Button));
        p.fillRect(frame, frameColour);
        if (!colours_[size_t(frameSlot)]) {
            p.setPen(pal.color(QPalette::Dark));
            p.drawRect(frame.adjusted(0, 0, -1, -1));
        }
        p.fillRect(elementRect(fillSlot), shown(fillSlot, pal.color(QPalette::Highlight)));
        // With a chosen frame colour the lines look like gaps cut into the fill and vanish against
        // the frame; without one they use the border's dark colour.
        QPen dash(colours_[size_t(frameSlot)] ? frameColour : pal.color(QPalette::Dark));
        dash.setStyle(Qt::DashLine);
        p.setPen(dash);
        for (int i = 1; i <= kMeterSegments; ++i) {
            // Multiplying before dividing keeps the spacing even in integers: for a height of 208
            // the offsets run from 23 to 184.
            const int y = frame.top() + frame.height() * i / (kMeterSegments + 1);
            p.drawLine(frame.left() + 1, y, frame.right() - 1, y);
        }
    }
}

void ThemePreview::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (const std::optional<ColourSlot> s = elementAt(event->position().toPoint()))
        emit colourRequested(*s);
}

} // namespace vorn
