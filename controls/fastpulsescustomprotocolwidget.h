#ifndef VX4_CONTROLS_FASTPULSESCUSTOMPROTOCOLWIDGET_H
#define VX4_CONTROLS_FASTPULSESCUSTOMPROTOCOLWIDGET_H

#include "controls/fastpulseswaveforms.h"
#include "devicelib/measurement.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <vector>

class FastPulsesCustomProtocolPreview;
class QDoubleSpinBox;
class QLabel;
class QSpinBox;

// The editor of the two fast-pulses waveforms ("Custom protocol controls"):
// one row per waveform-1 segment (voltage, duration) and per waveform-2
// pulse (voltage, wait time, duration and, with pulse trains, period and
// pulse count), as many as the device offers. Every box stages its value in
// the device library when its editing finishes (the waveform-2 voltage with
// its sign inverted); the device receives the waveforms when the protocol
// dock starts the fast-pulses protocol. After every change two rules are
// checked (waveform 2 must not outlast waveform 1; a train's pulses must be
// shorter than their period), each shown by a red label; while both hold the
// three previews follow the boxes. The waveforms of the last connection come
// back from "last.txt" in the protocols folder. GUI thread only.
class FastPulsesCustomProtocolWidget : public QWidget {
    Q_OBJECT

public:
    // Fields of a waveform-2 row, in onParameterChanged's numbering.
    enum PulseField_t { PulseVoltage = 0, PulseWaitTime = 1, PulseDuration = 2, PulsePeriod = 3, PulsesNumber = 4 };

    explicit FastPulsesCustomProtocolWidget(QWidget *parent = nullptr);
    // Saves the waveforms to "last.txt".
    ~FastPulsesCustomProtocolWidget() override;

    bool isValid() const { return !durationError_ && !periodError_; }
    // Stores a box's new value (waveform 0: field 0 voltage, else duration;
    // waveform 1: the PulseField_t fields), checks the rules and refreshes
    // the previews while they hold.
    void onParameterChanged(int waveform, int index, int field, double value);

    // Writes the boxes' values with the device's header (through a temporary
    // file that replaces `path` only when complete); false when it could not.
    bool saveToFile(QString path);
    // Reads a whole waveform file of this device into the boxes, staging
    // every value; false, with nothing changed, when it cannot be read, was
    // made for another device or is malformed. Only regular files of at
    // most 1 MiB are read.
    bool loadFromFile(QString path);
    // Why the last file loadFromFile refused was not read (a FIFO, a device,
    // a folder, too large); empty when it was read or did not exist.
    const QString &refusal() const { return refusal_; }

    // Stages every box's value again, as editing each would.
    void stageAll();

    // Where the waveforms of the last connection are kept.
    static QString lastWaveformsPath();

    bool hasPulseTrains() const { return hasPulseTrains_; }
    uint16_t maxSegments() const { return maxSegments_; }
    uint16_t maxPulses() const { return maxPulses_; }
    const std::vector<FastPulsesSegment_t> &segments() const { return segments_; }
    const std::vector<FastPulsesPulse_t> &pulses() const { return pulses_; }
    // For the tests: the box of segment or pulse `index` (waveform 0 field 0
    // voltage, 1 duration; waveform 1 fields 0 to 3), the pulse-count boxes,
    // the rules' labels, the previews (waveform 1, waveform 2, full protocol).
    QDoubleSpinBox *valueBox(int waveform, int index, int field) const;
    QSpinBox *pulsesNumberBox(int index) const;
    QLabel *durationErrorLabel() const { return durationErrorLabel_; }
    QLabel *periodErrorLabel() const { return periodErrorLabel_; }
    FastPulsesCustomProtocolPreview *preview(int which) const;

private:
    QDoubleSpinBox *makeBox(const vx4cl::RangedMeasurement_t &range);
    void buildWaveform1(QLayout *column);
    void buildWaveform2(QLayout *column);
    void checkRules();
    // Sets the box and stages its value.
    void putValue(QDoubleSpinBox *box, double value);

    QString refusal_;
    bool hasPulseTrains_ = false;
    uint16_t maxSegments_ = 0;
    uint16_t maxPulses_ = 0;
    uint16_t maxTrainPulses_ = 0;
    vx4cl::RangedMeasurement_t w1VoltageRange_;
    vx4cl::RangedMeasurement_t w1DurationRange_;
    vx4cl::RangedMeasurement_t w2VoltageRange_;
    vx4cl::RangedMeasurement_t w2WaitTimeRange_;
    vx4cl::RangedMeasurement_t w2DurationRange_;
    vx4cl::RangedMeasurement_t periodRange_;
    QList<FastPulsesCustomProtocolPreview *> previews_;
    QList<QDoubleSpinBox *> w1VoltageBoxes_;
    QList<QDoubleSpinBox *> w1DurationBoxes_;
    QList<QDoubleSpinBox *> w2VoltageBoxes_;
    QList<QDoubleSpinBox *> w2WaitTimeBoxes_;
    QList<QDoubleSpinBox *> w2DurationBoxes_;
    QList<QDoubleSpinBox *> w2PeriodBoxes_;
    QList<QSpinBox *> w2PulsesNumberBoxes_;
    std::vector<FastPulsesSegment_t> segments_;
    std::vector<FastPulsesPulse_t> pulses_;
    bool durationError_ = false;
    bool periodError_ = false;
    QLabel *durationErrorLabel_ = nullptr;
    QLabel *periodErrorLabel_ = nullptr;
};

#endif
