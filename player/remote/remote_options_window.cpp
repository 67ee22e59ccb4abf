/*
 * Builds the dialog and keeps the widgets, the stored settings, the server and the shown address
 * in step. The handlers for the three options store the new value first, because the server takes
 * its configuration from the settings and not from the widgets; then they start or stop it, and
 * last they refresh the address. A failed start unticks the box, so the refresh that follows
 * clears the address and the QR code.
 */
#include "remote_options_window.h"

#include "core/language_keys.h"
#include "core/settings.h"
#include "player/remote/remote_address.h"
#include "player/remote/remote_control.h"
#include "player/remote/remote_module_loader.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace vorn {

RemoteOptionsWindow::RemoteOptionsWindow(RemoteControl& remote, ErrorReporter reportError, QWidget* parent)
    : QDialog(parent)
    , remote_(remote)
    , reportError_(std::move(reportError))
{
    setObjectName(QStringLiteral("RemoteControlWindow"));
    setWindowTitle(langText(lang::remoteTitle));
    enabled_ = new QCheckBox(langText(lang::remoteOn), this);
    enabled_->setObjectName(QStringLiteral("Enabled"));
    port_ = new QSpinBox(this);
    port_->setObjectName(QStringLiteral("Port"));
    // Port 0 would let the system pick a port, and the address shown could not name it.
    port_->setRange(1, 65535);
    allowNetwork_ = new QCheckBox(langText(lang::remoteAllowNetwork), this);
    allowNetwork_->setObjectName(QStringLiteral("AllowNetwork"));
    code_ = new QLineEdit(this);
    code_->setObjectName(QStringLiteral("Code"));
    code_->setReadOnly(true);
    renew_ = new QPushButton(langText(lang::remoteRenew), this);
    renew_->setObjectName(QStringLiteral("Renew"));
    address_ = new QLineEdit(this);
    address_->setObjectName(QStringLiteral("Address"));
    address_->setReadOnly(true);
    qr_ = new QLabel(this);
    qr_->setObjectName(QStringLiteral("QrCode"));
    qr_->setAlignment(Qt::AlignCenter);
    auto* buttons = new QDialogButtonBox(this);
    // The only button rejects the dialog, which undoes nothing: changes are stored as they are
    // made.
    buttons->addButton(langText(lang::remoteClose), QDialogButtonBox::RejectRole);

    auto* codeRow = new QHBoxLayout;
    codeRow->addWidget(code_, 1);
    codeRow->addWidget(renew_);
    auto* form = new QFormLayout;
    form->addRow(langText(lang::remotePort), port_);
    form->addRow(QString(), allowNetwork_);
    form->addRow(langText(lang::remoteCode), codeRow);
    form->addRow(langText(lang::remoteAddress), address_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(enabled_);
    layout->addLayout(form);
    layout->addWidget(qr_);
    layout->addWidget(buttons);

    // The stored values go in before the signals are connected; otherwise filling the window would
    // already write settings and restart the server.
    enabled_->setChecked(readSetting(setting::remoteEnabled));
    port_->setValue(readSetting(setting::remotePort));
    allowNetwork_->setChecked(readSetting(setting::remoteAllowNetwork));
    connect(enabled_, &QCheckBox::toggled, this, &RemoteOptionsWindow::setEnabled);
    // Comes on Enter or loss of focus, not for each digit, so typing 8080 does not restart the
    // server on 80 and 808 on the way.
    connect(port_, &QSpinBox::editingFinished, this, &RemoteOptionsWindow::portChanged);
    connect(allowNetwork_, &QCheckBox::toggled, this, &RemoteOptionsWindow::allowNetworkChanged);
    connect(renew_, &QPushButton::clicked, this, &RemoteOptionsWindow::renewCode);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    showAddress();
}

void RemoteOptionsWindow::setEnabled(bool on)
{
    // Must come before restart, which writes false again when the start fails; the other way round
    // a failed start would stay stored as on.
    writeSetting(setting::remoteEnabled, on);
    if (on)
        restart();
    else
        remote_.stop();
    showAddress();
}

void RemoteOptionsWindow::portChanged()
{
    // Leaving the field without a change also ends an edit; a restart then would cut open
    // connections for nothing.
    if (port_->value() == readSetting(setting::remotePort))
        return;
    writeSetting(setting::remotePort, port_->value());
    if (enabled_->isChecked())
        restart();
    showAddress();
}

void RemoteOptionsWindow::allowNetworkChanged(bool on)
{
    writeSetting(setting::remoteAllowNetwork, on);
    if (enabled_->isChecked())
        restart();
    showAddress();
}

void RemoteOptionsWindow::renewCode()
{
    remote_.renewCode();
    showAddress();
}

void RemoteOptionsWindow::restart()
{
    const RemoteControl::StartResult result = remote_.start();
    if (result == RemoteControl::StartResult::Listening)
        return;
    // The option stays off until a start succeeds, so the next run does not fail again silently.
    writeSetting(setting::remoteEnabled, false);
    {
        // Without the blocker, unticking would emit toggled and run setEnabled(false) from within
        // restart, with a second stop and refresh.
        const QSignalBlocker block(enabled_);
        enabled_->setChecked(false);
    }
    reportError_(result == RemoteControl::StartResult::PortInUse
            ? langText(lang::remotePortInUse).arg(port_->value())
            : langText(lang::remoteStartFailed));
}

void RemoteOptionsWindow::showAddress()
{
    const bool on = enabled_->isChecked();
    // Done with the option off as well, so opening this window is enough to have a code made and
    // stored.
    const QString code = RemoteControl::storedCode();
    code_->setText(code);
    const QString url = remotePageUrl(remotePageHost(allowNetwork_->isChecked()), port_->value(), code);
    address_->setText(on ? url : QString());
    const QImage image = on ? qrImage(url) : QImage();
    // Without an image the label is emptied and hidden, while the address can still be copied as
    // text.
    qr_->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
    qr_->setVisible(!image.isNull());
}

QImage RemoteOptionsWindow::qrImage(const QString& text, int modulePixels)
{
    const RemoteModule* module = loadRemoteModule();
    if (!module)
        return {};
    QrCode code;
    const QByteArray bytes = text.toUtf8();
    module->qrCode(&bytes, &code);
    if (code.width <= 0)
        return {};
    // Four light modules around the code: readers need the quiet zone.
    const int quiet = 4, side = (code.width + 2 * quiet) * modulePixels;
    // One byte per pixel, 255 for light and 0 for dark. A code 29 modules wide at 4 pixels each
    // gives (29 + 2 * 4) * 4 = 148 pixels a side.
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < code.width; ++y) {
        for (int x = 0; x < code.width; ++x) {
            if (!code.modules[std::size_t(y * code.width + x)])
                continue;
            for (int dy = 0; dy < modulePixels; ++dy) {
                // Paints one pixel row of a dark module. At 4 pixels, module x = 0, y = 1 covers
                // rows 20 to 23 from column 16 to 19. The row is fetched through scanLine because
                // image rows can be padded.
                uchar* line = image.scanLine((y + quiet) * modulePixels + dy);
                std::fill_n(line + (x + quiet) * modulePixels, modulePixels, uchar(0));
            }
        }
    }
    return image;
}

} // namespace vorn
