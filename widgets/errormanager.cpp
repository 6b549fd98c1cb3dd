/*
 * Turns result codes of the device library into texts for the user and shows them in a modal
 * warning box. A table built on first use pairs a code with a message and a hint; errorMessage()
 * and errorHint() each search it and return an empty string for a code it lacks. The ErrorManager
 * constructor that takes a code looks up both texts and delegates to the one that takes texts,
 * which joins them and runs a local message box until the user closes it.
 */
#include "widgets/errormanager.h"

#include "devicelib/errorcodes.h"
#include "widgets/appinfo.h"

#include <array>

namespace {

// Shared by the entries with the same remedy. It is initialised at program start, so the table,
// which copies it, must not be requested first from another file's static initialiser, which may
// run earlier.
const QString replugHint = QStringLiteral("Try to unplug and replug the device and restart Vexa4.");

struct ErrorText_t {
    int code;
    QString message;
    // May be empty; the box then shows the message alone.
    QString hint;
};

const std::array<ErrorText_t, 28> &errorTable() {
    using namespace vx4cl;
    // Made on each call, but its content is used only by the first one, when the static table is
    // initialised.
    const QString support = QString::fromLatin1(vx4::appinfo::supportEmail);
    // The size is part of the type: a new entry means raising 28 here and in the return type. A
    // size larger than the list would compile and fill the tail with zero codes and empty texts.
    static const std::array<ErrorText_t, 28> table{{
        {Success, "NONE", ""},
        {ErrorNoDeviceFound, "No devices detected", ""},
        {ErrorListDeviceFailed, "Devices detection failed", "If any device is connected try restarting Vexa4."},
        {ErrorEepromConnectionFailed, "Connection to device EEPROM failed", replugHint},
        {ErrorEepromOpenFailed, "Connection to device EEPROM failed", replugHint},
        {ErrorEepromDisconnectionFailed, "Disconnection from device EEPROM failed", replugHint},
        {ErrorEepromNotConnected, "Not connected to device EEPROM", replugHint},
        {ErrorEepromReadFailed, "Read from device EEPROM failed", replugHint},
        {ErrorEepromNotRecognized, "Device EEPROM not recognized", "This device probably is not usable with Vexa4."},
        {ErrorInitializationFailed, "Error initializing the resources",
         "The computer might not have resources to allocate\nPlease contact " + support +
             " and report\nyour system specifications."},
        {ErrorDeviceTypeNotRecognized, "Device type not controllable with Vexa4",
         "Check the device info in \"?\" menu and\ncontact " + support +
             " to know\nwhich software you should use with your device."},
        {ErrorDeviceAlreadyConnected, "Device already connected", ""},
        {ErrorDeviceNotConnected, "Device not connected", ""},
        {ErrorDeviceConnectionFailed, "Connection to device failed", replugHint},
        {ErrorFtdiConfigurationFailed, "Ftdi configuration failed", replugHint},
        {ErrorDeviceDisconnectionFailed, "Disconnection from device failed", replugHint},
        {ErrorDeviceCommunicationFailed, "Failed communication with the device",
         "If you physically disconnected the USB cable just click disconnect.\n"
         "If the USB cable is still connected the communication might be\n"
         "re-established automatically. This will hardly take more than few seconds."},
        {ErrorConnectingDifferentDevices, "Trying to connect to device of different types",
         "The software can connect to more devices only if they are all of the same type.\n"
         "Check the Device information from the ? menu: only if the device version,\n"
         "device subversion and firmware version match the devices can be connected together."},
        {ErrorSimulatorNotInstalled, "Simulated device without a simulator",
         "The simulated USB bus is selected (VEXA4_FTDI_BACKEND=sim), but this program\n"
         "installs no simulator, so the device would send no data.\n"
         "Unset VEXA4_FTDI_BACKEND to use real devices."},
        {ErrorSendMessageFailed, "Failed to send message to the device", replugHint},
        {ErrorCommandNotImplemented, "Command not implemented", ""},
        {ErrorValueOutOfRange, "Value out of range for the device", ""},
        {WarningNoDataAvailable, "No data available", ""},
        {WarningNotEnoughAvailableData, "Not enough data available", ""},
        {ErrorInvalidProtocolParameters, "Invalid protocol parameters", ""},
        {ErrorFeatureNotImplemented, "This feature is not implemented for the current device", ""},
        {ErrorUpgradesNotAvailable, "No upgrades available for the current device", ""},
        {ErrorUnknown, "Unknown error", replugHint},
    }};
    return table;
}

// Linear search in table order, so the first entry would win if a code were listed twice. The
// result points into the static table and stays valid after the return.
const ErrorText_t *findError(int code) {
    for (const ErrorText_t &entry : errorTable()) {
        if (entry.code == code) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace

QString errorMessage(int code) {
    const ErrorText_t *entry = findError(code);
    return entry ? entry->message : QString();
}

QString errorHint(int code) {
    const ErrorText_t *entry = findError(code);
    return entry ? entry->hint : QString();
}

// Success may be passed too: its message is "NONE", which makes the delegated constructor return
// without a box.
ErrorManager::ErrorManager(int code) : ErrorManager(errorMessage(code), errorHint(code)) {}

ErrorManager::ErrorManager(QString message, QString hint) {
    if (message == QLatin1String("NONE")) {
        return;
    }
    // Without a hint, "Device not connected" becomes "Device not connected."; with one, a colon
    // and a line break put the hint below the message.
    const QString text = hint.isEmpty() ? message + "." : message + ":\n" + hint;
    // A separate standard box; this object itself is never shown. The texts
    // may carry file names or device answers, so they are never read as
    // rich text.
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(vx4::appinfo::applicationName), text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    // Blocks in a nested event loop, so timers and other events of the program are still handled
    // while the box is open.
    box.exec();
}

ErrorManager::~ErrorManager() = default;
