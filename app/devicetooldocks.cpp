/*
 * Builds two docks from plain Qt widgets and wires their controls to the device library with
 * lambdas. Small helpers append labelled boxes and buttons to a vertical layout, so the order of
 * the calls is the order on screen. No state is kept outside the widgets: each lambda holds
 * pointers to its boxes and reads their values when it runs. The dock is the receiver of the
 * connections that call the library, so they end with it.
 */
#include "app/devicetooldocks.h"

#include "devicelib/vx4commlib.h"

#include <QCheckBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// Prefix indices go down one step per factor of 1000, so micro lies two below no prefix and milli
// one below.
constexpr int microPrefix = vx4cl::noPrefixIndex - 2;
constexpr int milliPrefix = vx4cl::noPrefixIndex - 1;

// Debug dock limits: the first byte after the start byte, the 7 payload bits
// of a byte, and 16-bit words inside the 2048-byte EEPROM.
constexpr int firstDebugByte = 1;
constexpr int defaultLastDebugByte = 1000;
// Seven payload bits are numbered 0 to 6 and hold at most 2^7 - 1 = 127.
constexpr int lastPayloadBit = 6;
constexpr int maxByteValue = 127;
// A word takes two bytes, so the last one that fits in 2048 bytes occupies 2046 and 2047.
constexpr int lastEepromWordAddress = 2046;
constexpr int maxEepromWord = 65535;
constexpr uint32_t eepromWordBytes = 2;

// A plain dock with a vertical column of controls.
QDockWidget *newToolDock(const QString &title, const QString &objectName, QWidget *parent, QVBoxLayout *&layout) {
    auto *dock = new QDockWidget(title, parent);
    dock->setObjectName(objectName);
    auto *content = new QWidget(dock);
    // Handed back through the reference parameter, so that the caller can add controls; the
    // content widget owns it.
    layout = new QVBoxLayout(content);
    dock->setWidget(content);
    return dock;
}

// A label above its box.
template <typename Box> Box *addLabelledBox(QVBoxLayout *layout, const QString &label) {
    // The label and the box are created without a parent; adding them to the installed layout
    // gives them to the content widget, which deletes them with the dock.
    layout->addWidget(new QLabel(label));
    auto *box = new Box;
    layout->addWidget(box);
    return box;
}

QDoubleSpinBox *addDecimalBox(QVBoxLayout *layout, const QString &label, double min, double max, double initial) {
    auto *box = addLabelledBox<QDoubleSpinBox>(layout, label);
    // The decimals first: they round the range and the value.
    box->setDecimals(1);
    box->setRange(min, max);
    box->setValue(initial);
    return box;
}

QSpinBox *addIntegerBox(QVBoxLayout *layout, const QString &label, int min, int max, int initial) {
    auto *box = addLabelledBox<QSpinBox>(layout, label);
    // The range goes first because setValue clamps to the range in force, which is 0 to 99 in a
    // new spin box.
    box->setRange(min, max);
    box->setValue(initial);
    return box;
}

QPushButton *addButton(QVBoxLayout *layout, const QString &text) {
    auto *button = new QPushButton(text);
    layout->addWidget(button);
    return button;
}

// The last byte index of the connected device's command message that the
// debug commands accept, or the dock's default when the device does not say.
// Never below the first index, and within the library's 16-bit byte index.
int lastDebugByte() {
    uint32_t length = 0;
    if (vx4CommLib::getCommandMessageLength(length) != vx4CommLib::Success) {
        return defaultLastDebugByte;
    }
    // Subtracting from a length of 0 would wrap round to the largest uint32_t, so 0 stays 0 and
    // the return lifts it to 1. A length of 1024 gives 1023; one of 70000 gives 69999, which is
    // capped to 65535. Capping before the cast also keeps the value within int.
    const uint32_t last = length > 0 ? length - 1 : 0;
    const uint32_t capped = std::min<uint32_t>(last, std::numeric_limits<uint16_t>::max());
    return std::max(firstDebugByte, static_cast<int>(capped));
}

} // namespace

QDockWidget *createTtlDock(QWidget *parent) {
    QVBoxLayout *layout = nullptr;
    QDockWidget *dock = newToolDock(QStringLiteral("TTL"), QStringLiteral("ttlDw"), parent, layout);
    QDoubleSpinBox *duration = addDecimalBox(layout, QStringLiteral("Duration [us]"), 1.0, 200.0, 1.0);
    QDoubleSpinBox *period = addDecimalBox(layout, QStringLiteral("Period [ms]"), 1.0, 1000.0, 1.0);
    QDoubleSpinBox *delay = addDecimalBox(layout, QStringLiteral("Delay [us]"), 0.0, 200.0, 0.0);
    QSpinBox *pulses = addIntegerBox(layout, QStringLiteral("Pulses"), 0, 14000, 1);
    QPushButton *start = addButton(layout, QStringLiteral("Start"));

    // Captures the box pointers by value, so the copies held by the connections stay valid after
    // this function returns.
    auto sendParameters = [duration, period, delay, pulses] {
        // The library takes the delay before the period, unlike the order of the boxes. The
        // numbers go over unscaled with their prefix: 50.0 in the duration box is sent as 50.0
        // with the micro prefix.
        vx4CommLib::setTtlParameters(vx4cl::Measurement_t(duration->value(), microPrefix, "s"),
                                     vx4cl::Measurement_t(delay->value(), microPrefix, "s"),
                                     vx4cl::Measurement_t(period->value(), milliPrefix, "s"),
                                     static_cast<uint16_t>(pulses->value()));
    };
    // The list type is spelled out because the boxes are of two classes; their common base
    // declares editingFinished.
    for (QAbstractSpinBox *box : std::initializer_list<QAbstractSpinBox *>{duration, period, delay, pulses}) {
        QObject::connect(box, &QAbstractSpinBox::editingFinished, dock, sendParameters);
    }
    QObject::connect(start, &QPushButton::clicked, dock, [sendParameters] {
        // Staging first matters when no box was edited: the initial values have not been sent by
        // then, since setting them in code does not emit editingFinished.
        sendParameters();
        vx4CommLib::startTtlPulseTrain();
    });
    return dock;
}

QDockWidget *createDebugDock(QWidget *parent) {
    QVBoxLayout *layout = nullptr;
    QDockWidget *dock = newToolDock(QStringLiteral("Debug"), QStringLiteral("debugDw"), parent, layout);
    // The upper limit is asked of the device once, here, so the dock fits only the device
    // connected when it is made.
    QSpinBox *byteBox = addIntegerBox(layout, QStringLiteral("Byte"), firstDebugByte, lastDebugByte(), firstDebugByte);
    QSpinBox *bitBox = addIntegerBox(layout, QStringLiteral("Bit"), 0, lastPayloadBit, 0);
    auto *status = new QCheckBox(QStringLiteral("Status"));
    layout->addWidget(status);
    QPushButton *applyBit = addButton(layout, QStringLiteral("Apply bit"));
    QSpinBox *valueBox = addIntegerBox(layout, QStringLiteral("Value"), 0, maxByteValue, 0);
    // Empty until the value first changes.
    auto *hexView = new QLabel;
    layout->addWidget(hexView);
    QPushButton *applyValue = addButton(layout, QStringLiteral("Apply value"));
    QSpinBox *addressBox = addIntegerBox(layout, QStringLiteral("Eeprom Address"), 0, lastEepromWordAddress, 0);
    QSpinBox *wordBox = addIntegerBox(layout, QStringLiteral("Eeprom Value"), 0, maxEepromWord, 0);
    QPushButton *eepromWrite = addButton(layout, QStringLiteral("Eeprom write"));
    QPushButton *eepromRead = addButton(layout, QStringLiteral("Eeprom read"));

    QObject::connect(applyBit, &QPushButton::clicked, dock, [byteBox, bitBox, status] {
        vx4CommLib::setDebugBit(static_cast<uint16_t>(byteBox->value()), static_cast<uint16_t>(bitBox->value()),
                                status->isChecked());
    });
    QObject::connect(valueBox, qOverload<int>(&QSpinBox::valueChanged), hexView, [hexView](int value) {
        // Pads to two hexadecimal digits: 10 shows as 0x0a and 127 as 0x7f.
        hexView->setText(QStringLiteral("0x%1").arg(value, 2, 16, QLatin1Char('0')));
    });
    // Shares the Byte box with the bit command, so both act on the same byte index.
    QObject::connect(applyValue, &QPushButton::clicked, dock, [byteBox, valueBox] {
        vx4CommLib::setDebugByte(static_cast<uint16_t>(byteBox->value()), static_cast<uint16_t>(valueBox->value()));
    });
    QObject::connect(eepromWrite, &QPushButton::clicked, dock, [addressBox, wordBox] {
        vx4CommLib::setEepromAccessMode(true);
        // The three lists run in parallel, one entry per access: value, address and size in bytes.
        vx4CommLib::writeEeprom({static_cast<uint32_t>(wordBox->value())}, {static_cast<uint32_t>(addressBox->value())},
                                {eepromWordBytes});
        vx4CommLib::setEepromAccessMode(false);
    });
    QObject::connect(eepromRead, &QPushButton::clicked, dock, [addressBox, wordBox] {
        vx4CommLib::setEepromAccessMode(true);
        std::vector<uint32_t> values{0};
        const vx4cl::ErrorCodes_t result =
            vx4CommLib::readEeprom(values, {static_cast<uint32_t>(addressBox->value())}, {eepromWordBytes});
        // The emptiness check guards the front() call below.
        const bool read = result == vx4CommLib::Success && !values.empty();
        // Limits the word while it is still unsigned; a large uint32_t cast to int first could
        // turn negative.
        wordBox->setValue(read ? static_cast<int>(std::min<uint32_t>(values.front(), maxEepromWord)) : 0);
        // Reached after a failed read too, since the failure is handled without an early return.
        vx4CommLib::setEepromAccessMode(false);
    });
    return dock;
}
