#ifndef VX4_APP_WIDGETS_DEVICEINFODIALOG_H
#define VX4_APP_WIDGETS_DEVICEINFODIALOG_H

#include "widgets/messagedialog.h"

#include <QString>
#include <array>
#include <cstdint>

class QLabel;
class QPushButton;

// "Device Info": the identity of the connected device or of a listed one,
// with a button that copies the four lines to the clipboard.
//
// The dialog is given the identity: the caller reads it from the device
// library (the connected device's, or a listed device's by identifier) and
// passes the call's result code with it. The identity is ignored when no
// device is connected and the identifier is empty.
class DeviceInfoDialog : public MessageDialog {
    Q_OBJECT

public:
    struct Identity_t {
        uint8_t deviceVersion = 0;
        uint8_t deviceSubversion = 0;
        uint32_t firmwareVersion = 0;
    };

    DeviceInfoDialog(bool connected, QString deviceId, int result, Identity_t identity, QWidget *parent = nullptr);

private slots:
    void onCopyToClipboard();

private:
    std::array<QLabel *, 4> labels_{};
    QPushButton *copyButton_;
};

#endif
