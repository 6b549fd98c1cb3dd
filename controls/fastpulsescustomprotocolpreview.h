#ifndef VX4_CONTROLS_FASTPULSESCUSTOMPROTOCOLPREVIEW_H
#define VX4_CONTROLS_FASTPULSESCUSTOMPROTOCOLPREVIEW_H

#include "controls/fastpulseswaveforms.h"

#include <QWidget>

#include <vector>

class Curve;
class PreviewPlot;

// A small plot of one fast-pulses waveform (time in microseconds, voltage in
// millivolts): waveform 1, waveform 2 or their sum, drawn as the polyline of
// fastPulsesPolyline(). The curve reads the preview's own point arrays, sized
// to each polyline. GUI thread only.
class FastPulsesCustomProtocolPreview : public QWidget {
    Q_OBJECT

public:
    explicit FastPulsesCustomProtocolPreview(const QString &title, QWidget *parent = nullptr);
    ~FastPulsesCustomProtocolPreview() override;

    // Replaces the curve with that of `which`.
    void setWaveforms(std::vector<FastPulsesSegment_t> segments, std::vector<FastPulsesPulse_t> pulses,
                      FastPulsesWaveform_t which, bool pulseTrains);

    // The polyline drawn (empty before the first drawing).
    const FastPulsesPolyline_t &polyline() const { return polyline_; }
    PreviewPlot *plot() const { return plot_; }

private:
    void removeCurve();

    PreviewPlot *plot_ = nullptr;
    Curve *curve_ = nullptr;
    FastPulsesPolyline_t polyline_;
};

#endif
