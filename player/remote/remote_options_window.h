// Options > Remote Control...: the remote control on or off, its port, whether other devices of
// the network may reach it, the access code with Renew, and the page's address with a QR code a
// phone's camera opens. Every change is stored at once and a running server restarts with it.
// Main thread.
#pragma once

#include <QDialog>
#include <QImage>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace vorn {

class RemoteControl;

class RemoteOptionsWindow : public QDialog {
    Q_OBJECT
public:
    using ErrorReporter = std::function<void(const QString&)>;
    RemoteOptionsWindow(RemoteControl& remote, ErrorReporter reportError, QWidget* parent = nullptr);

    // The QR code of text as a picture, modulePixels per module with a quiet zone; null when
    // the server module cannot be loaded.
    static QImage qrImage(const QString& text, int modulePixels = 4);

private:
    void setEnabled(bool on);
    void portChanged();
    void allowNetworkChanged(bool on);
    void renewCode();
    // Starts (or restarts) the server; on failure the option is switched off with a message.
    void restart();
    void showAddress();

    RemoteControl& remote_;
    ErrorReporter reportError_;
    QCheckBox* enabled_;
    QSpinBox* port_;
    QCheckBox* allowNetwork_;
    QLineEdit* code_;
    QPushButton* renew_;
    QLineEdit* address_;
    QLabel* qr_;
};

} // namespace vorn
