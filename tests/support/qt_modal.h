// Answers the modal dialogs (message boxes, colour and file dialogs) that the code under test
// opens and waits on: arm an answer, then do what opens the dialog. The answer runs inside the
// dialog's own event loop as soon as a dialog of its type is the active modal window.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace vorn::test {

// Runs answer(dialog) on the next modal window of type Dialog that opens within timeoutMs;
// after that the answer is dropped (so it cannot answer some later dialog).
template <typename Dialog>
void answerNext(std::function<void(Dialog*)> answer, int timeoutMs = 10000)
{
    auto* timer = new QTimer;
    const QDeadlineTimer deadline(timeoutMs);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer = std::move(answer), deadline] {
        if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            answer(dialog);
        } else if (deadline.hasExpired()) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
}

// What a message box said, once answered.
struct SeenMessage {
    QString title;
    QString text;
    bool seen = false;
};

// Answers the next message box with button, recording what it said.
inline std::shared_ptr<SeenMessage> answerNextMessage(QMessageBox::StandardButton button = QMessageBox::Ok)
{
    auto seen = std::make_shared<SeenMessage>();
    answerNext<QMessageBox>([seen, button](QMessageBox* box) {
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->seen = true;
        if (QAbstractButton* b = box->button(button))
            b->click();
        else
            box->done(0);
    });
    return seen;
}

} // namespace vorn::test
