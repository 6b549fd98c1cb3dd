/*
 * Lets a user set up one channel's event detector and see what it finds. Parameters go from the
 * spin boxes through the setOptions signal to the consumer, whose result signal comes back queued
 * and makes onResult copy the channel's record into plots and labels. Gaussian fits start from the
 * displayed bars and return through queued slots that add a curve and table rows. New results and
 * changes of the region of interest discard the fit curves. The labbook entry and the export use
 * what onResult last stored, so their actions stay disabled until a first result.
 */
#include "analysis/eventdetectionwidget.h"

#include "acquisition/labbookeventeventsdetection.h"
#include "analysis/analysisexportdialog.h"
#include "analysis/datafitter.h"
#include "analysis/fittable.h"
#include "analysis/helpicon.h"
#include "plots/analysisplot.h"
#include "plots/curve.h"
#include "plots/histogramcurve.h"
#include "widgets/copyabletable.h"
#include "widgets/splitterhandles.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTextStream>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

const char *helpText = "Detect current events. A valid event starts when the current\n"
                       "surpasses Threshold 1 and then goes below Threshold 2\n"
                       "in a time in the range [Min dwell time; Max dwell time].\n"
                       "The thresholds are computed with respect to the current baseline.\n"
                       "The baseline is tracked with a first order filter with time constant Baseline tau.\n"
                       "Set Threshold 1 negative to detect negative events (below baseline).";

QLabel *caption(const char *text) {
    auto *label = new QLabel(QString::fromUtf8(text));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QDoubleSpinBox *spinBox(double min, double max, double value, double step, int decimals) {
    // The order of the setters matters: QDoubleSpinBox rounds its limits and value to the current
    // decimals and clamps the value to the current range, so decimals come first and the value
    // last.
    auto *box = new QDoubleSpinBox;
    box->setDecimals(decimals);
    box->setRange(min, max);
    box->setSingleStep(step);
    box->setValue(value);
    return box;
}

// Decimals of the threshold boxes for a range whose maximum is `max`.
int thresholdDecimals(double max) {
    // Written as a negated comparison so that NaN is caught along with zero and negative maxima;
    // none of them, nor infinity, gives a logarithm that can be converted to int.
    if (!(max > 0.0) || !std::isfinite(max)) {
        return 1;
    }
    // Larger ranges get fewer decimals: a maximum of 200 has log10 ≈ 2.3, rounded up to 3, which
    // leaves 1 decimal; a maximum of 20 leaves 2. The clamp keeps very large ranges from going
    // negative.
    const int d = int(4.0 - std::ceil(std::log10(max)));
    return std::clamp(d, 0, 10);
}

QString prefixedUnit(const vx4cl::RangedMeasurement_t &range) {
    return QString::fromStdString(vx4cl::prefixText(range.prefix) + range.unit);
}

// Centres and counts of the bars, all of them or those whose centre lies in
// `interval`.
std::vector<QPointF> barPoints(const HistogramCurve *bars, const QwtInterval *interval) {
    // A null interval means no filtering. A bar counts by its centre alone, so one that only
    // partly overlaps the interval is taken or dropped whole.
    std::vector<QPointF> points;
    for (size_t i = 0; i < bars->dataSize(); ++i) {
        const QwtIntervalSample bar = bars->sample(int(i));
        const double centre = (bar.interval.minValue() + bar.interval.maxValue()) * 0.5;
        if (interval == nullptr || interval->contains(centre)) {
            points.emplace_back(centre, bar.value);
        }
    }
    return points;
}

} // namespace

// thresholdRange_ is set in the initialiser list because buildParameters() derives the threshold
// boxes' limits, decimals and default values from it.
EventDetectionWidget::EventDetectionWidget(int currentChannelIdx, const ChannelCounts_t &counts,
                                           const vx4cl::RangedMeasurement_t &currentRange, QWidget *parent)
    : AnalysisWidget(currentChannelIdx, counts, parent), thresholdRange_(currentRange) {
    title_ = QStringLiteral("Event detection");
    setWindowTitle(title_ + QStringLiteral(" - channel %1").arg(currentChannelIdx + 1));
    exportDialog()->setExportKey(analysisKey());
    setMinimumSize(320, 240);
    // The index is checked for sign before the cast to size_t, which would turn a negative channel
    // into a huge index.
    if (currentChannelIdx >= 0 && size_t(currentChannelIdx) < currentRanges_.size()) {
        currentRanges_[size_t(currentChannelIdx)] = currentRange;
    }

    // Runs before the plots are created so that the parameter row is added to plotLayout_ first,
    // ahead of the splitter and the statistics.
    buildParameters();

    auto *splitter = new QSplitter(Qt::Vertical);
    splitter->setChildrenCollapsible(true);
    vx4::useSplitterHandleImage(splitter);
    dwellPlot_ = new AnalysisPlot(splitter, QString(), QString());
    amplitudePlot_ = new AnalysisPlot(splitter, QString(), QString());
    eventsPlot_ = new AnalysisPlot(splitter, QString(), QString());
    splitter->addWidget(dwellPlot_);
    splitter->addWidget(amplitudePlot_);
    splitter->addWidget(eventsPlot_);
    eventsPlot_->showCursors(false);
    plotLayout_->addWidget(splitter);

    auto *statsFrame = new QFrame;
    statsFrame->setFrameShape(QFrame::Box);
    statsFrame->setFrameShadow(QFrame::Raised);
    statsFrame->setLineWidth(0);
    statsFrame->setMidLineWidth(1);
    auto *stats = new QGridLayout(statsFrame);
    stats->setContentsMargins(1, 1, 1, 1);
    stats->setSpacing(6);
    // Holds the addresses of the label members, so the loop below both creates each label and
    // stores it in its member; the order must match the captions.
    QLabel **values[] = {&countLabel_, &dwellLabel_, &interEventLabel_, &rateLabel_};
    const char *captions[] = {
        "Detected events:", "Average dwell time:", "Average inter time event:", "Average event rate:"};
    for (int row = 0; row < 4; ++row) {
        stats->addWidget(new QLabel(QString::fromUtf8(captions[row])), row, 0);
        *values[row] = new QLabel;
        stats->addWidget(*values[row], row, 1);
    }
    auto *filler = new QWidget;
    filler->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    stats->addWidget(filler, 0, 2);
    plotLayout_->addWidget(statsFrame);

    toolBar_->show();
    roiButton_->setToolTip(QStringLiteral("Compute data fits only on selected region of interest"));
    for (QAction *shown : {roiAction_, firstSeparator_, labbookAction_, exportAction_, secondSeparator_,
                           gaussianFitAction_, viewFitAction_}) {
        shown->setVisible(true);
    }
    // The linear and Boltzmann fit handlers are empty overrides in this class, so their actions
    // are not offered.
    for (QAction *hidden : {viewDataAction_, linearFitAction_, boltzmannSigmoidFitAction_, thirdSeparator_}) {
        hidden->setVisible(false);
    }
    // Nothing to save or export yet; onResult() enables both. onLimitToRoi() also reads the export
    // action's state as the sign that results exist.
    labbookAction_->setEnabled(false);
    exportAction_->setEnabled(false);

    dwellHistogram_ = new HistogramCurve;
    dwellHistogram_->attach(dwellPlot_);
    amplitudeHistogram_ = new HistogramCurve;
    amplitudeHistogram_->attach(amplitudePlot_);
    dwellPlot_->setYLabel(QStringLiteral("events"));
    amplitudePlot_->setYLabel(QStringLiteral("events"));

    dwellFitter_ = new GaussianDataFitter;
    amplitudeFitter_ = new GaussianDataFitter;
    // Queued, so the slots run later from this widget's event loop and not inside the fitter's
    // emit. The model travels as a copied argument, hence the meta type registration in
    // fitmodels.cpp.
    connect(dwellFitter_, &GaussianDataFitter::fitted, this, &EventDetectionWidget::onTimeFitted, Qt::QueuedConnection);
    connect(amplitudeFitter_, &GaussianDataFitter::fitted, this, &EventDetectionWidget::onCurrentFitted,
            Qt::QueuedConnection);
    // While the region of interest is active, moving a cursor changes which bars a fit would use,
    // so the handler runs again to drop the fits of the old interval and offer a new one.
    for (AnalysisPlot *plot : {dwellPlot_, amplitudePlot_}) {
        connect(plot, &AnalysisPlot::cursorsMoved, this, [this] {
            if (roiButton_->isChecked()) {
                onLimitToRoi(true);
            }
        });
    }
}

// clearFits() replots the dwell and amplitude plots, so it has to run here, while these child
// widgets still exist; QWidget's destructor deletes them afterwards.
EventDetectionWidget::~EventDetectionWidget() {
    delete dwellFitter_;
    delete amplitudeFitter_;
    clearFits();
}

void EventDetectionWidget::buildParameters() {
    auto *grid = new QGridLayout;
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setSpacing(2);
    const int stretches[] = {4, 4, 1, 4, 4, 1};
    for (int column = 0; column < 6; ++column) {
        grid->setColumnStretch(column, stretches[column]);
    }
    const double max = thresholdRange_.max;
    const int decimals = thresholdDecimals(max);
    // The defaults are a quarter and a tenth of the range's maximum, for example 50 and 20 for a
    // maximum of 200. One step changes the last shown decimal: 0.1 with one decimal.
    threshold1Box_ = spinBox(thresholdRange_.min, max, max * 0.25, std::pow(0.1, decimals), decimals);
    threshold2Box_ = spinBox(thresholdRange_.min, max, max / 10.0, std::pow(0.1, decimals), decimals);
    minDwellBox_ = spinBox(0.0, 10000.0, 0.0, 0.1, 1);
    maxDwellBox_ = spinBox(0.0, 10000.0, 200.0, 0.1, 1);
    // Two decimals, so the 0.01 s minimum holds and τ is never 0.
    tauBox_ = spinBox(0.01, 1000.0, 0.1, 0.1, 2);
    threshold1Unit_ = new QLabel(prefixedUnit(thresholdRange_));
    threshold2Unit_ = new QLabel(prefixedUnit(thresholdRange_));

    grid->addWidget(caption("Threshold 1:"), 0, 0);
    grid->addWidget(threshold1Box_, 0, 1);
    grid->addWidget(threshold1Unit_, 0, 2);
    grid->addWidget(caption("Threshold 2:"), 0, 3);
    grid->addWidget(threshold2Box_, 0, 4);
    grid->addWidget(threshold2Unit_, 0, 5);
    grid->addWidget(caption("Min dwell time:"), 1, 0);
    grid->addWidget(minDwellBox_, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("ms")), 1, 2);
    grid->addWidget(caption("Max dwell time:"), 1, 3);
    grid->addWidget(maxDwellBox_, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("ms")), 1, 5);
    grid->addWidget(caption("Baseline tau:"), 2, 0);
    grid->addWidget(tauBox_, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("s")), 2, 2);
    auto *apply = new QPushButton(QStringLiteral("Apply parameters"));
    grid->addWidget(apply, 2, 3, 3, 2);
    grid->addWidget(helpIcon(QString::fromUtf8(helpText)), 2, 5);
    connect(apply, &QPushButton::clicked, this, &EventDetectionWidget::onApplyParameters);

    auto *row = new QHBoxLayout;
    row->addLayout(grid);
    auto *filler = new QWidget;
    filler->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(filler);
    plotLayout_->addLayout(row);
}

// For a consumer of another type the cast gives null and only the base class's connections are
// made; onResult() checks for that null as well.
void EventDetectionWidget::connectConsumer(AnalysisConsumer *consumer) {
    AnalysisWidget::connectConsumer(consumer);
    consumer_ = qobject_cast<EventDetectionConsumer *>(consumer);
    if (consumer_ == nullptr) {
        return;
    }
    connect(this, &AnalysisWidget::startConsuming, this, [this] { running_ = true; });
    connect(this, &AnalysisWidget::stopConsuming, this, [this] { running_ = false; });
    // Queued delivery makes onResult() run in the widget's thread, after the consumer's emit. A
    // result may therefore still arrive after a stop, which running_ filters out.
    connect(consumer_, &EventDetectionConsumer::result, this, &EventDetectionWidget::onResult, Qt::QueuedConnection);
    // A new run only sets a flag; the old events curve stays visible until the run's first result
    // replaces it.
    connect(consumer_, &AnalysisConsumer::analyzing, this, [this](bool running) {
        if (running) {
            firstResult_ = true;
        }
    });
    connect(this, &EventDetectionWidget::setOptions, consumer_, &EventDetectionConsumer::onSetOptions);
    // Has to follow the setOptions connection above, otherwise the consumer would not receive the
    // initial parameters.
    onApplyParameters();
}

void EventDetectionWidget::onApplyParameters() {
    EventDetectionConsumer::Options_t options;
    // The boxes are in milliseconds, which prefix 4 with unit "s" expresses, so the values pass
    // unscaled: the default maximum of 200 is sent as 200 ms. The baseline tau below is in plain
    // seconds.
    options.dwellTime = vx4cl::RangedMeasurement_t(minDwellBox_->value(), maxDwellBox_->value(), 1.0, 4, "s");
    options.threshold1 = vx4cl::Measurement_t(threshold1Box_->value(), thresholdRange_.prefix, thresholdRange_.unit);
    options.threshold2 = vx4cl::Measurement_t(threshold2Box_->value(), thresholdRange_.prefix, thresholdRange_.unit);
    options.baselineTau = vx4cl::Measurement_t(tauBox_->value(), vx4cl::noPrefixIndex, "s");
    emit setOptions(channelIndex_, options);
}

// Decimals are set before the range because the box rounds its limits to them. setRange() also
// clamps the current values, so a caller that wants to keep the thresholds must read them
// beforehand and set them again, as onCurrentRangeChanged() does.
void EventDetectionWidget::applyThresholdFormat() {
    const int decimals = thresholdDecimals(thresholdRange_.max);
    for (QDoubleSpinBox *box : {threshold1Box_, threshold2Box_}) {
        box->setDecimals(decimals);
        box->setSingleStep(std::pow(0.1, decimals));
        box->setRange(thresholdRange_.min, thresholdRange_.max);
    }
    threshold1Unit_->setText(prefixedUnit(thresholdRange_));
    threshold2Unit_->setText(prefixedUnit(thresholdRange_));
}

void EventDetectionWidget::onCurrentRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx) {
    AnalysisWidget::onCurrentRangeChanged(range, channelIdx);
    // The base class sees the range change of every channel, but the thresholds follow only this
    // panel's own.
    if (channelIdx != channelIndex_) {
        return;
    }
    // The thresholds keep their size in the new prefix.
    const double factor = std::pow(1000.0, thresholdRange_.prefix - range.prefix);
    // Read before the boxes are reformatted, as the new range could clamp the old numbers. One
    // prefix index is a factor of 1000: moving to the next higher index gives 1000^-1, so 50
    // becomes 0.05.
    const double threshold1 = threshold1Box_->value() * factor;
    const double threshold2 = threshold2Box_->value() * factor;
    thresholdRange_ = range;
    applyThresholdFormat();
    // Set only after the new limits and decimals are in place; a converted value outside the new
    // range ends up at its nearest limit, and finer digits are rounded away.
    threshold1Box_->setValue(threshold1);
    threshold2Box_->setValue(threshold2);
    // Sends the converted thresholds in the new prefix. The dwell and tau boxes are read too, so
    // edits there that were not yet applied take effect as well.
    onApplyParameters();
}

bool EventDetectionWidget::fitting() const {
    return dwellFitter_->isRunning() || amplitudeFitter_->isRunning();
}

void EventDetectionWidget::onResult() {
    if (consumer_ == nullptr || !running_) {
        return;
    }
    // addFit() leaves the fit action disabled; fresh bars make a fit worthwhile again, unless one
    // is still running.
    gaussianFitAction_->setEnabled(!fitting());
    // One copy feeds everything below, so the histograms, points and statistics belong to the same
    // state of the detector.
    const EventDetectionConsumer::ChannelData_t data = consumer_->getChannelData(channelIndex_);
    dwellHistogram_->setBins(data.dwellBinCount, data.dwellFirstBin, data.dwellBinWidth, data.dwellCounts);
    dwellPlot_->setXLabel(data.dwellUnitText);
    amplitudeHistogram_->setBins(data.amplitudeBinCount, data.amplitudeFirstBin, data.amplitudeBinWidth,
                                 data.amplitudeCounts);
    amplitudePlot_->setXLabel(data.amplitudeUnitText);
    // The fit curves and their table rows describe the previous bars, so they go before the new
    // bars are drawn.
    clearFits();
    clearFitTable(fitTable_, fitRows_);
    dwellPlot_->replot();
    amplitudePlot_->replot();

    // The events curve is created lazily and replaced at the first result of each run. In between,
    // the same curve just receives the full list of points again.
    if (firstResult_ || eventsCurve_ == nullptr) {
        firstResult_ = false;
        if (eventsCurve_ != nullptr) {
            eventsCurve_->detach();
            delete eventsCurve_;
        }
        eventsCurve_ = new Curve(5, 1.0);
        eventsCurve_->attach(eventsPlot_);
    }
    eventsCurve_->setSamples(QVector<QPointF>(data.events.begin(), data.events.end()));
    eventsPlot_->setXLabel(data.eventsXUnitText);
    eventsPlot_->setYLabel(data.eventsYUnitText);
    eventsPlot_->replot();

    eventCount_ = data.eventCount;
    meanDwellTime_ = vx4cl::Measurement_t(data.meanDwellTime, vx4cl::noPrefixIndex, "s");
    meanInterEventTime_ = vx4cl::Measurement_t(data.meanInterEventTime, vx4cl::noPrefixIndex, "s");
    // One period is the gap between events plus the event itself: means of 0.09 s and 0.01 s give
    // 0.1 s, a rate of 10 Hz. With no events the period is 0 and the rate is shown as 0 instead of
    // dividing by it.
    const double period = data.meanInterEventTime + data.meanDwellTime;
    eventRate_ = vx4cl::Measurement_t(period > 0.0 ? 1.0 / period : 0.0, vx4cl::noPrefixIndex, "Hz");
    countLabel_->setText(QStringLiteral("%1").arg(eventCount_));
    dwellLabel_->setText(QString::fromStdString(meanDwellTime_.niceLabel()));
    interEventLabel_->setText(QString::fromStdString(meanInterEventTime_.niceLabel()));
    rateLabel_->setText(QString::fromStdString(eventRate_.niceLabel()));
    labbookAction_->setEnabled(true);
    exportAction_->setEnabled(true);
}

// The two histograms are fitted independently, each limited by its own plot's cursors. A fitter
// that refuses its data or does not start is skipped, and the action is disabled if at least one
// started; the outcome arrives in onTimeFitted() and onCurrentFitted().
void EventDetectionWidget::onGaussianFit() {
    bool started = false;
    const std::pair<GaussianDataFitter *, std::pair<HistogramCurve *, AnalysisPlot *>> fits[] = {
        {dwellFitter_, {dwellHistogram_, dwellPlot_}}, {amplitudeFitter_, {amplitudeHistogram_, amplitudePlot_}}};
    for (const auto &fit : fits) {
        const QwtInterval interval = fit.second.second->getCursorsInterval();
        const std::vector<QPointF> points = barPoints(fit.second.first, limitToRoi_ ? &interval : nullptr);
        if (fit.first->setData(points) && fit.first->startFit()) {
            started = true;
        }
    }
    if (started) {
        gaussianFitAction_->setEnabled(false);
    }
}

// Samples the fitted model at 200 points and adds it as a curve owned by fitCurves_ until
// clearFits(). The colour index advances with each fit, so the dwell and amplitude fits use
// successive colours.
void EventDetectionWidget::addFit(GaussianDataFitter *fitter, AnalysisPlot *plot, const QString &name,
                                  const GaussianFitModel &model) {
    std::vector<double> xs, ys;
    fitter->evaluateOverRange(model, 200, xs, ys);
    auto *curve = new Curve(0, 1.0);
    fitCurves_.push_back(curve);
    curve->attach(plot);
    curve->setTitle(name);
    curve->setColor(fitColour(fitColourIndex_++));
    curve->setSamples(xs.data(), ys.data(), int(xs.size()));
    // The same bars would give the same fit, so the action stays off until onResult() or
    // onLimitToRoi() turns it on again.
    gaussianFitAction_->setEnabled(false);
    plot->replot();
    appendFitRows(fitTable_, fitRows_, {QStringLiteral("mean"), QStringLiteral("std")}, name, {model.mean, model.std});
}

void EventDetectionWidget::onTimeFitted(GaussianFitModel model) {
    addFit(dwellFitter_, dwellPlot_, QStringLiteral("D gauss"), model);
}

void EventDetectionWidget::onCurrentFitted(GaussianFitModel model) {
    addFit(amplitudeFitter_, amplitudePlot_, QStringLiteral("A gauss"), model);
}

// Also called for each cursor move while the button is checked, so it must tolerate repeated calls
// with the same flag. The fit action returns only if no fit is running and results exist, for
// which the export action's state stands in.
void EventDetectionWidget::onLimitToRoi(bool flag) {
    limitToRoi_ = flag;
    dwellPlot_->setCursorsAnchored(flag);
    amplitudePlot_->setCursorsAnchored(flag);
    clearFits();
    gaussianFitAction_->setEnabled(!fitting() && exportAction_->isEnabled());
}

// Each curve is detached before deletion so that its plot no longer refers to it. Restarting the
// colour index gives the next fits the same colours as the first ones.
void EventDetectionWidget::clearFits() {
    for (Curve *curve : fitCurves_) {
        curve->detach();
        delete curve;
    }
    fitCurves_.clear();
    fitColourIndex_ = 0;
    dwellPlot_->replot();
    amplitudePlot_->replot();
}

void EventDetectionWidget::onSaveToLabbook() {
    auto *event = new LabbookEventEventsDetection(6);
    // Channels are numbered from 1 for the user, as in the window title. The other values are
    // those stored by the last onResult(), not a fresh read from the consumer.
    event->channel = channelIndex_ + 1;
    event->dwellTime = meanDwellTime_;
    event->interEventTime = meanInterEventTime_;
    event->eventsRate = eventRate_;
    emit labbookEvent(event);
}

// Writes three column pairs side by side: dwell bars, amplitude bars and event points. There are
// as many rows as the longest needs; with 200 bins and 3 events, the last pair is empty from the
// fourth row on.
QString EventDetectionWidget::exportText() {
    QString text;
    QTextStream out(&text);
    const QString &s = separator_;
    out << "Channel:" << s << channelIndex_ + 1 << "\n";
    const auto title = [&s](const char *name, const QString &label) { return csvField(name + label, s); };
    out << title("Dwell time ", dwellPlot_->xLabel()) << s << title("Samples ", dwellPlot_->yLabel()) << s
        << title("Dwell amplitude ", amplitudePlot_->xLabel()) << s << title("Samples ", amplitudePlot_->yLabel()) << s
        << title("Dwell amplitude ", eventsPlot_->xLabel()) << s << title("Dwell time ", eventsPlot_->yLabel()) << "\n";
    const size_t dwellBins = dwellHistogram_->dataSize();
    const size_t amplitudeBins = amplitudeHistogram_->dataSize();
    // The events curve does not exist before the first result, so its pair then counts as empty.
    const size_t points = eventsCurve_ == nullptr ? 0 : eventsCurve_->dataSize();
    const size_t lines = std::max({dwellBins, amplitudeBins, points});
    // Writes exactly one pair of cells without a trailing separator. Past the end it writes the
    // lone separator between two empty cells, which keeps later columns aligned.
    auto bar = [&](const HistogramCurve *bars, size_t count, size_t i) {
        if (i < count) {
            const QwtIntervalSample sample = bars->sample(int(i));
            out << (sample.interval.minValue() + sample.interval.maxValue()) / 2 << s << sample.value;
        } else {
            out << s;
        }
    };
    for (size_t i = 0; i < lines; ++i) {
        bar(dwellHistogram_, dwellBins, i);
        out << s;
        bar(amplitudeHistogram_, amplitudeBins, i);
        out << s;
        if (i < points) {
            const QPointF point = eventsCurve_->sample(int(i));
            out << point.x() << s << point.y();
        } else {
            out << s;
        }
        out << "\n";
    }
    out.flush();
    return text;
}
