#ifndef VX4_CONTROLS_VOLTAGEOFFSETDOCKWIDGET_H
#define VX4_CONTROLS_VOLTAGEOFFSETDOCKWIDGET_H

#include "devicelib/measurement.h"

#include <QDockWidget>
#include <QString>

#include <cstdint>
#include <vector>

class ProtocolDockWidget;
class QLabel;
class QTimer;
class SteppedSpinBox;

// The "Voltage offsets" dock: per current channel a constant offset the user
// sets ("manual"), the offsets the device measures itself ("auto", read every
// 500 ms) and, on devices that offer them, offset ramps. Every edited offset is
// checked by the device together with the protocol; the outcome shows in the
// protocol dock's message label, and while it shows a refusal no constant
// offset is sent. GUI thread only; every connection is direct.
class VoltageOffsetDockWidget : public QDockWidget {
    Q_OBJECT

public:
    explicit VoltageOffsetDockWidget(ProtocolDockWidget *protocolDock);

    // The channel's manual value; 0 V for a channel without a manual box.
    vx4cl::Measurement_t getConstantOffset(int channel);
    // Sets the channel's box to `value` and sends it when no check message is
    // shown after that; true exactly when it was sent.
    bool applyConstantOffset(int channel, vx4cl::Measurement_t value);

    // For the tests.
    SteppedSpinBox *manualBox(int channel) const;
    QLabel *autoLabel(int channel) const;
    bool hasRampPage() const { return hasRampPage_; }

public slots:
    void refreshAutoOffsets();

private:
    QWidget *buildConstantTab();
    QWidget *buildRampTab();
    void checkOffset(uint32_t channel, SteppedSpinBox *box);
    void applyOffset(uint32_t channel);

    ProtocolDockWidget *protocolDock_;
    uint32_t voltageChannels_ = 0;
    uint32_t currentChannels_ = 0;
    uint32_t gpChannels_ = 0;
    std::vector<SteppedSpinBox *> manualBoxes_;
    std::vector<vx4cl::Measurement_t> autoOffsets_;
    std::vector<QLabel *> autoLabels_;
    QString autoUnit_;
    QTimer *refreshTimer_ = nullptr;
    bool hasRampPage_ = false;
};

#endif
