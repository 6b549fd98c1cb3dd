/*
 * Checks the texts that belong to error codes and the warning box that presents them. The first
 * test compares message and hint for each code without opening a window. Constructing an
 * ErrorManager may open a modal box and block until it is closed, so the second test runs each
 * construction through captureBox, where a timer records the box and clicks it away. The box text
 * is the message followed by a full stop, or by a colon and the hint on the next line, and the
 * message "NONE" suppresses the box.
 */
#include "widgets/errormanager.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <functional>

namespace {

// The hint shared by several connection errors, and also by the unknown error -1.
const QString replug = "Try to unplug and replug the device and restart Vexa4.";
const QString support = "support@ostrevin.com";

struct ErrorTextCase_t {
    int code;
    QString message;
    QString hint;
};

TEST(ErrorTexts, MessageAndHintByCode) {
    // The lookup goes by exact code, not by range: 0x20006 sits between the listed 0x20005 and
    // 0x20007 and still gives two empty texts. Likewise -1 has an entry while -2 has none.
    const ErrorTextCase_t cases[] = {
        {0x0, "NONE", ""},
        {0x10001, "No devices detected", ""},
        {0x10002, "Devices detection failed", "If any device is connected try restarting Vexa4."},
        {0x20001, "Connection to device EEPROM failed", replug},
        {0x20002, "Connection to device EEPROM failed", replug},
        {0x20005, "Read from device EEPROM failed", replug},
        {0x20007, "Device EEPROM not recognized", "This device probably is not usable with Vexa4."},
        {0x30001, "Error initializing the resources",
         "The computer might not have resources to allocate\nPlease contact " + support +
             " and report\nyour system specifications."},
        {0x30002, "Device type not controllable with Vexa4",
         "Check the device info in \"?\" menu and\ncontact " + support +
             " to know\nwhich software you should use with your device."},
        {0x30004, "Device not connected", ""},
        {0x30006, "Ftdi configuration failed", replug},
        {0x30008, "Failed communication with the device",
         "If you physically disconnected the USB cable just click disconnect.\nIf the USB cable is still connected "
         "the communication might be\nre-established automatically. This will hardly take more than few seconds."},
        {0x30009, "Trying to connect to device of different types",
         "The software can connect to more devices only if they are all of the same type.\nCheck the Device "
         "information from the ? menu: only if the device version,\ndevice subversion and firmware version match "
         "the devices can be connected together."},
        {0x3000A, "Simulated device without a simulator",
         "The simulated USB bus is selected (VEXA4_FTDI_BACKEND=sim), but this program\ninstalls no simulator, so "
         "the device would send no data.\nUnset VEXA4_FTDI_BACKEND to use real devices."},
        {0x40001, "Failed to send message to the device", replug},
        {0x40006, "Invalid protocol parameters", ""},
        {0x50000, "This feature is not implemented for the current device", ""},
        {0x50001, "No upgrades available for the current device", ""},
        {-1, "Unknown error", replug},
        // Not in the table: both texts empty.
        {0x20006, "", ""},
        {0x10000, "", ""},
        {0x50002, "", ""},
        {0x7FFFFFFF, "", ""},
        {-2, "", ""},
        {1, "", ""},
    };
    for (const ErrorTextCase_t &c : cases) {
        SCOPED_TRACE(QString::number(c.code, 16).toStdString());
        EXPECT_EQ(errorMessage(c.code), c.message);
        EXPECT_EQ(errorHint(c.code), c.hint);
    }
}

// Holds copies, because the box is gone once the construction returns. The defaults NoIcon and
// AutoText differ from the expected Warning and PlainText, so values that were never recorded
// can't pass as a match.
struct ShownBox_t {
    bool shown = false;
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::StandardButtons buttons;
    int buttonCount = 0;
};

// Runs construct() and closes the modal box it opens (with its OK button),
// recording what the box showed.
ShownBox_t captureBox(const std::function<void()> &construct) {
    ShownBox_t seen;
    QTimer closer;
    // Repeats every 10 ms, since the box may not be up at the first timeout.
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        // The cast gives null when no modal widget is active or it is of another type; the
        // callback then just waits for the next timeout.
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        // Stopped before the click, so that no further timeout can record over these values.
        closer.stop();
        seen.shown = true;
        seen.text = box->text();
        seen.title = box->windowTitle();
        seen.icon = box->icon();
        seen.format = box->textFormat();
        seen.buttons = box->standardButtons();
        seen.buttonCount = box->buttons().size();
        // Comes last because closing the box ends its event loop and lets construct() return.
        box->button(QMessageBox::Ok)->click();
    });
    // Must start before construct(), which blocks: the box's own event loop is what delivers the
    // timeouts. If no box opens, no loop runs, the callback isn't called and seen keeps shown ==
    // false.
    closer.start();
    construct();
    closer.stop();
    return seen;
}

// The text is compared just for cases that show a box.
struct BoxCase_t {
    const char *name;
    std::function<void()> construct;
    bool shown;
    QString text;
};

TEST(ErrorManager, ShowsMessageAndHintInWarningBox) {
    // An unlisted code has neither message nor hint, so all that is left is the full stop ".". The
    // word that suppresses the box is matched with its case, so "None" is shown as "None.", and
    // "NONE" wins even when a hint is given.
    const BoxCase_t cases[] = {
        {"success shows nothing", [] { ErrorManager e(0); }, false, ""},
        {"no hint ends in a full stop", [] { ErrorManager e(0x30003); }, true, "Device already connected."},
        {"unlisted code", [] { ErrorManager e(0x20006); }, true, "."},
        {"unknown error", [] { ErrorManager e(-1); }, true, "Unknown error:\n" + replug},
        {"hint on the next line", [] { ErrorManager e(0x10002); }, true,
         "Devices detection failed:\nIf any device is connected try restarting Vexa4."},
        {"text pair without hint", [] { ErrorManager e("Cannot open the file for writing", ""); }, true,
         "Cannot open the file for writing."},
        {"multi-line hint keeps its breaks", [] { ErrorManager e("Write failed", "first line\nsecond line"); }, true,
         "Write failed:\nfirst line\nsecond line"},
        {"NONE with a hint shows nothing", [] { ErrorManager e("NONE", "whatever"); }, false, ""},
        {"none is not NONE", [] { ErrorManager e("None", ""); }, true, "None."},
        {"markup is shown as typed", [] { ErrorManager e("Cannot open <b>data</b>.dat", ""); }, true,
         "Cannot open <b>data</b>.dat."},
    };
    for (const BoxCase_t &c : cases) {
        SCOPED_TRACE(c.name);
        const ShownBox_t box = captureBox(c.construct);
        // Asserted, since the fields below mean nothing when a box was expected and none appeared.
        ASSERT_EQ(box.shown, c.shown);
        if (!c.shown) {
            continue;
        }
        EXPECT_EQ(box.text, c.text);
        EXPECT_EQ(box.title, "Vexa4");
        EXPECT_EQ(box.icon, QMessageBox::Warning);
        // Plain text keeps tags such as <b> in a file name visible instead of turning them into
        // formatting.
        EXPECT_EQ(box.format, Qt::PlainText);
        EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // standardButtons() doesn't list custom buttons, so the total is checked as well.
        EXPECT_EQ(box.buttonCount, 1);
    }
}

} // namespace
