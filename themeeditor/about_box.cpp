/*
 * Shows a small window whose credit lines stay blank until the mouse passes over them. The
 * constructor makes one empty label per credit string and filters the events of each; the filter
 * fills the label under the mouse and restarts one shared timer, whose timeout blanks them all.
 * Labels and strings are matched by index alone, so both lists must keep the same order.
 */
#include "about_box.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace vorn {

AboutBox::AboutBox(QWidget* editor)
    : QWidget(editor, Qt::Tool | Qt::FramelessWindowHint)
    , editor_(editor)
{
    setObjectName(QStringLiteral("aboutBox"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xFF, 0x99, 0x33));
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    auto* layout = new QVBoxLayout(this);
    for (int i = 0; i < creditLines().size(); ++i) {
        auto* line = new QLabel(this);
        line->setObjectName(QStringLiteral("creditLine%1").arg(i + 1));
        line->setMinimumSize(260, 16);
        line->setAlignment(Qt::AlignCenter);
        // Without tracking, a label gets move events only while a button is held down.
        line->setMouseTracking(true);
        line->installEventFilter(this);
        layout->addWidget(line);
        lines_ << line;
    }
    setFixedSize(sizeHint());
    if (const QScreen* screen = editor ? editor->screen() : nullptr)
        move(screen->availableGeometry().center() - rect().center());
    // Each line's text shows only while the mouse moves over it.
    clearTimer_.setInterval(60);
    // Each move restarts the countdown, so the text goes 60 ms after the last one.
    clearTimer_.setSingleShot(true);
    connect(&clearTimer_, &QTimer::timeout, this, [this] {
        for (QLabel* line : std::as_const(lines_))
            line->clear();
    });
}

const QStringList& AboutBox::creditLines()
{
    static const QStringList lines {
        QStringLiteral("VornThemeEditor"),
        QStringLiteral("Colour themes for Vorn Player"),
        QStringLiteral("by the VornPlayer team"),
        QStringLiteral("Every colour is snapped to the web-safe palette"),
        QStringLiteral("Themes are saved into the player's Theme folder"),
        QStringLiteral("Pick a colour by clicking the preview"),
        QStringLiteral("Built with Qt"),
        QStringLiteral("Have fun!"),
    };
    return lines;
}

bool AboutBox::eventFilter(QObject* watched, QEvent* event)
{
    // The cast pointer is only compared, never followed, so other objects simply give -1.
    const qsizetype i = lines_.indexOf(static_cast<QLabel*>(watched));
    if (i >= 0) {
        if (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter) {
            lines_[i]->setText(creditLines()[i]);
            clearTimer_.start();
        } else if (event->type() == QEvent::MouseButtonPress) {
            dismiss();
            // Stops the press here; passed on, it could reach mousePressEvent() and dismiss the
            // box twice.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AboutBox::mousePressEvent(QMouseEvent*) { dismiss(); }

void AboutBox::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        dismiss();
    else
        QWidget::keyPressEvent(event);
}

void AboutBox::dismiss()
{
    // Deletion on close is deferred to the event loop, so editor_ can still be read afterwards.
    close();
    if (editor_) {
        editor_->raise();
        editor_->activateWindow();
    }
}

} // namespace vorn
