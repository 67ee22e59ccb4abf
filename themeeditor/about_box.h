// The editor's about box: a small borderless orange window with eight lines that show their
// credit text while the mouse moves over them. A click anywhere on it, or Esc, closes it and
// brings the editor back to the front. Main thread.
#pragma once

#include <QTimer>
#include <QWidget>

class QLabel;

namespace vorn {

class AboutBox : public QWidget {
    Q_OBJECT
public:
    explicit AboutBox(QWidget* editor);

    static const QStringList& creditLines();
    const QList<QLabel*>& lines() const { return lines_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void dismiss();

    QWidget* editor_;
    QList<QLabel*> lines_;
    QTimer clearTimer_;
};

} // namespace vorn
