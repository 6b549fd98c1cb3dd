#ifndef VX4_CONTROLS_CONTROLSDOCKWIDGET_H
#define VX4_CONTROLS_CONTROLSDOCKWIDGET_H

#include "devicelib/measurement.h"

#include <QDockWidget>
#include <QList>
#include <QString>

#include <cstdint>
#include <vector>

class CollapsibleSection;
class QPushButton;
class QVBoxLayout;
class SteppedSpinBox;

// The "Controls" dock: voltage, current and general-purpose ranges (with
// automatic current ranging where the device offers it), sampling rate and
// oversampling, the voltage command and reference filters with their
// availability per voltage range, the voltage reference, the LEDs and the
// switches, options and numeric values a device declares for itself.
//
// Every section is built from the device library's answers, and building a
// section hands its default to the library, so the device has received every
// default when the constructor returns. A range or rate reaches the rest of
// the program only through the signals below, and only once the device has
// accepted it: a refused setter changes nothing downstream and shows nothing.
// GUI thread only.
class ControlsDockWidget : public QDockWidget {
    Q_OBJECT

public:
    ControlsDockWidget();
    ~ControlsDockWidget() override;

    // The last current range the device accepted (automatic ranging steps
    // from it).
    int currentRangeIndex() const { return currentRangeIdx_; }
    // The rate and ranges are locked (onRecording).
    bool rangesLocked() const { return rangesLocked_; }

    // The LED button drawn in 0xRRGGBB.
    static QPushButton *createLedButton(uint32_t color);

signals:
    void voltageRangeChanged(vx4cl::RangedMeasurement_t range);
    // Once per affected channel.
    void currentRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx);
    void gpRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx);
    // True when "Auto" was checked, false when a current range was.
    void currentRangeAuto(bool flag);
    // The real rate of the selected rate, and that rate times the
    // oversampling ratio (the rate the rows arrive at).
    void samplingRateChanged(vx4cl::Measurement_t baseSamplingRate, vx4cl::Measurement_t samplingRate);
    void oversamplingRatioChanged(vx4cl::Measurement_t oversamplingRatio);

public slots:
    void onVoltageReferenceRangeToggled(int index, bool on);
    void onVoltageRangeToggled(int index, bool on);
    // channelIdx equal to the current channel count means every channel.
    void onCurrentRangeToggled(int index, int channelIdx, bool on);
    void onGpRangeToggled(int index, int channelIdx, bool on);
    // As a range button, without moving the buttons or touching "Auto".
    void onSetCurrentRange(int index, int channelIdx);
    void onSetGpRange(int index, int channelIdx);
    void onSamplingRateToggled(int index, bool on);
    void onOversamplingRatioToggled(int index, bool on);
    void onVoltageStimulusLpfToggled(int index, bool on);
    void onVoltageReferenceLpfToggled(int index, bool on);
    void onLedToggled(int index, bool on);
    // Clicks the rate button, as the user would.
    void onRequestSamplingRate(int rateIndex);
    // Locks the voltage range, current range, general-purpose range, rate
    // and oversampling sections (and the range commands) while recording.
    void onRecording(bool flag);

private:
    // Which filter a filter section belongs to.
    enum FilterKind_t { StimulusFilter, ReferenceFilter };

    CollapsibleSection *addSection(const QString &title, int orientation);
    // A section of one choice (fixed and hidden) or several (radio buttons,
    // `defaultIdx` checked). The handler is connected before the buttons
    // exist, so building it applies the default.
    template <typename Handler>
    CollapsibleSection *addChoiceSection(const QString &title, const QStringList &texts, int defaultIdx,
                                         Handler handler);
    void createVoltageRangeSection();
    void createCurrentRangeSections();
    void createGpRangeSections();
    void createSamplingSections();
    void createFilterSection(FilterKind_t kind);
    void createVoltageReference();
    void createLeds();
    void createCustomControls();
    void buildFilterAvailability();
    void applyFilterAvailability(int voltageRangeIdx);
    // Sets the reference box to the device's reference range and applies
    // the reference again (the value is converted and clamped by the box).
    void reapplyVoltageReference(const vx4cl::RangedMeasurement_t &range);
    void applyCurrentRange(int index, int channelIdx);
    void refreshRealSamplingRates();
    void announceSamplingRate();

    QVBoxLayout *layout_ = nullptr;

    uint32_t voltageChannelsNum_ = 0;
    uint32_t currentChannelsNum_ = 0;
    uint32_t gpChannelsNum_ = 0;
    std::vector<vx4cl::RangedMeasurement_t> voltageRanges_;
    std::vector<vx4cl::RangedMeasurement_t> currentRanges_;
    std::vector<std::vector<vx4cl::RangedMeasurement_t>> gpRanges_;
    int currentRangesNum_ = 0;
    std::vector<int> gpRangesNum_;
    int currentRangeIdx_ = 0;
    std::vector<int> selectedGpRanges_;
    std::vector<vx4cl::Measurement_t> nominalSamplingRates_;
    std::vector<vx4cl::Measurement_t> realSamplingRates_;
    std::vector<uint16_t> oversamplingRatios_;
    std::vector<vx4cl::Measurement_t> stimulusFilterOptions_;
    std::vector<vx4cl::Measurement_t> referenceFilterOptions_;
    std::vector<vx4cl::RangedMeasurement_t> voltageReferenceRanges_;

    CollapsibleSection *voltageReferenceRangeSection_ = nullptr;
    SteppedSpinBox *voltageReferenceSpinBox_ = nullptr;
    CollapsibleSection *voltageRangeSection_ = nullptr;
    QList<CollapsibleSection *> currentRangeSections_;
    QList<CollapsibleSection *> gpRangeSections_;
    CollapsibleSection *samplingRateSection_ = nullptr;
    CollapsibleSection *oversamplingSection_ = nullptr;
    CollapsibleSection *stimulusFilterSection_ = nullptr;
    CollapsibleSection *referenceFilterSection_ = nullptr;
    CollapsibleSection *ledSection_ = nullptr;

    vx4cl::Measurement_t baseSamplingRate_{0.0, 5, ""};
    vx4cl::Measurement_t samplingRate_{0.0, 5, ""};
    uint16_t oversamplingRatio_ = 1;
    // The rate and ranges are locked while recordings store (onRecording):
    // range commands are refused meanwhile.
    bool rangesLocked_ = false;

    // Per voltage range: bit 0 the command filter is offered, bit 1 the
    // reference filter.
    std::vector<int> filterAvailability_;
    int stimulusFilterRangeIdx_ = -1;
    int referenceFilterRangeIdx_ = -1;
    bool stimulusFilterAscending_ = true;
    bool referenceFilterAscending_ = true;
};

#endif
