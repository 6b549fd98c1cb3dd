/*
 * Shows four centred lines about a device, picked in the constructor from three cases: no device,
 * its identity, or a failed query. The lines live in labels_, and the copy button joins the text
 * of those same labels, so the clipboard gets what the dialog shows.
 */
#include "widgets/deviceinfodialog.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

DeviceInfoDialog::DeviceInfoDialog(bool connected, QString deviceId, int result, Identity_t identity, QWidget *parent)
    : MessageDialog("Device Info", true, parent) {
    std::array<QString, 4> lines;
    bool identified = false;
    // Tested before result, so without a connection and an identifier even a result of 0 shows no
    // identity. A disconnected device whose identifier is known still gets its data, marked as not
    // connected.
    if (!connected && deviceId.isEmpty()) {
        lines = {"No device connected", "", "Please plug a device in to get its information", ""};
    } else if (result == 0) {
        identified = true;
        lines = {"Device ID: " + deviceId + (connected ? " (connected)" : " (not connected)"),
                 "Device version: " + QString::number(unsigned(identity.deviceVersion)),
                 "Device subversion: " + QString::number(unsigned(identity.deviceSubversion)),
                 "Firmware version: " + QString::number(identity.firmwareVersion)};
    } else {
        lines = {"Error getting the device info", "",
                 "Please restart restart Vexa4 and unplug/replug your device and try again", ""};
    }

    // Empty lines get a label too, so each case fills four rows.
    for (size_t i = 0; i < lines.size(); ++i) {
        // The identifier comes from the device: never read as rich text.
        labels_[i] = new QLabel(lines[i], this);
        labels_[i]->setTextFormat(Qt::PlainText);
        labels_[i]->setAlignment(Qt::AlignCenter);
        layout_->addWidget(labels_[i]);
    }
    layout_->addSpacing(10);
    layout_->setContentsMargins(6, 6, 6, 6);
    layout_->setSpacing(6);

    auto *row = new QHBoxLayout;
    copyButton_ = new QPushButton("copy information to clipboard", this);
    copyButton_->setObjectName("copyButton");
    // Return in the dialog should not trigger the copy.
    copyButton_->setAutoDefault(false);
    connect(copyButton_, &QPushButton::clicked, this, &DeviceInfoDialog::onCopyToClipboard);
    row->addStretch();
    row->addWidget(copyButton_);
    row->addStretch();
    layout_->addLayout(row);
    // Only a successful query leaves something worth copying.
    copyButton_->setVisible(identified);

    addButtons();
    centerOn(parent);
}

void DeviceInfoDialog::onCopyToClipboard() {
    QStringList texts;
    for (const QLabel *label : labels_) {
        texts << label->text();
    }
    QApplication::clipboard()->setText(texts.join(QLatin1Char('\n')));
}
