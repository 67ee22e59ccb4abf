// A mock-up of the player's window drawn with the colours chosen so far: the playlist with a
// selected and a playing row, the seek bar with its progress, and the two level meters. A click
// on an element asks for that element's colour. Main thread.
#pragma once

#include "theme_writer.h"

#include <QColor>
#include <QWidget>

#include <array>
#include <optional>

namespace vorn {

class ThemePreview : public QWidget {
    Q_OBJECT
public:
    explicit ThemePreview(QWidget* parent = nullptr);

    void setColour(ColourSlot slot, const QColor& colour);
    std::optional<QColor> colour(ColourSlot slot) const { return colours_[size_t(slot)]; }
    void setPlayingItemBold(bool bold);
    bool playingItemBold() const { return bold_; }

    // Where an element is drawn, and which colour a click at a point picks (the innermost element
    // there): the list, its selected row and its playing row, the seek bar and its progress, each
    // meter's frame and its fill.
    QRect elementRect(ColourSlot slot) const;
    std::optional<ColourSlot> elementAt(const QPoint& point) const;

    QSize sizeHint() const override { return { 300, 250 }; }

    static const QStringList& sampleTitles();
    static constexpr int kPlayingRow = 6;

signals:
    void colourRequested(vorn::ColourSlot slot);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QColor shown(ColourSlot slot, const QColor& unset) const;
    QRect listRect() const;
    QRect rowRect(int row) const;
    QRect meterRect(bool left) const;
    int rowHeight() const;

    std::array<std::optional<QColor>, kColourSlots> colours_;
    bool bold_ = false;
};

} // namespace vorn
