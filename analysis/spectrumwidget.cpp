/*
 * Shows the spectrum of one current channel and exports the shown points as CSV. The controls go
 * to the consumer as options; its result signal leads to onResult, which copies the channel's data
 * under the consumer's lock, takes the square root if asked, and redraws. The curve draws straight
 * from frequencies_ and values_, which also feed the export, so whatever changes them must hand
 * them to the curve again before the next repaint. No spectrum arrives until connectConsumer has
 * run.
 */
#include "analysis/spectrumwidget.h"

#include "plots/analysisplot.h"
#include "plots/curve.h"

#include "analysis/analysisexportdialog.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextStream>
#include <QToolBar>
#include <QVBoxLayout>

#include <qwt_scale_engine.h>

#include <cmath>
#include <mutex>

SpectrumWidget::SpectrumWidget(int currentChannelIdx, const ChannelCounts_t &counts, QWidget *parent)
    : AnalysisWidget(currentChannelIdx, counts, parent) {
    title_ = QStringLiteral("Spectrum");
    exportDialog()->setExportKey(analysisKey());
    // Channel indices count from 0 and are shown from 1, here as in the export.
    setWindowTitle(title_ + QStringLiteral(" - channel %1").arg(currentChannelIdx + 1));
    setMinimumSize(320, 240);

    toolBar_->show();
    // The panel overrides the region, labbook and fit slots with empty bodies, so their buttons
    // would do nothing.
    for (QAction *hidden : {roiAction_, viewDataAction_, labbookAction_, secondSeparator_, linearFitAction_,
                            gaussianFitAction_, boltzmannSigmoidFitAction_, viewFitAction_, thirdSeparator_}) {
        hidden->setVisible(false);
    }
    labbookAction_->setEnabled(false);
    firstSeparator_->setVisible(true);
    exportAction_->setVisible(true);
    // Stays disabled until onResult has points to write.
    exportAction_->setEnabled(false);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(12);
    auto *timeGroup = new QHBoxLayout;
    timeGroup->setContentsMargins(1, 0, 0, 1);
    timeGroup->setSpacing(2);
    timeGroup->addWidget(new QLabel(QStringLiteral("Minimum integration time")));
    integrationTimeBox_ = new QDoubleSpinBox;
    // The lower limit of 1 s means the panel never asks for an integration time of 0.
    integrationTimeBox_->setRange(1.0, 20.0);
    integrationTimeBox_->setValue(2.0);
    integrationTimeBox_->setSingleStep(0.5);
    timeGroup->addWidget(integrationTimeBox_);
    timeGroup->addWidget(new QLabel(QStringLiteral("s")));
    row->addLayout(timeGroup);
    auto *binsGroup = new QHBoxLayout;
    binsGroup->setContentsMargins(1, 0, 1, 0);
    binsGroup->setSpacing(2);
    binsGroup->addWidget(new QLabel(QStringLiteral("FFT bins")));
    fftBinsBox_ = new QComboBox;
    // The entries follow the consumer's own limits in powers of two, so each one is a length it
    // has a plan slot for. The first, 512, becomes the current entry.
    for (int n = SpectrumConsumer::minFftLength; n <= SpectrumConsumer::maxFftLength; n *= 2) {
        fftBinsBox_->addItem(QString::number(n));
    }
    binsGroup->addWidget(fftBinsBox_);
    row->addLayout(binsGroup);
    auto *spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    row->addWidget(spacer);
    logXBox_ = new QCheckBox(QStringLiteral("Log X-axis"));
    logYBox_ = new QCheckBox(QStringLiteral("Log Y-axis"));
    squaredBox_ = new QCheckBox(QStringLiteral("Squared"));
    squaredBox_->setChecked(true);
    row->addWidget(logXBox_);
    row->addWidget(logYBox_);
    row->addWidget(squaredBox_);
    plotLayout_->addLayout(row);

    spectrumPlot_ = new AnalysisPlot(this, QString(), QString());
    plotLayout_->addWidget(spectrumPlot_);
    spectrumCurve_ = new Curve(2, 1.0);
    spectrumCurve_->attach(spectrumPlot_);
    spectrumPlot_->setXLabel(QStringLiteral("Hz"));
    spectrumPlot_->showCursors(false);

    // Connected after the boxes have their values, so filling them sends nothing. editingFinished
    // waits for Enter or loss of focus; otherwise each typed digit would restart the channel's
    // averaging.
    connect(fftBinsBox_, qOverload<int>(&QComboBox::currentIndexChanged), this, &SpectrumWidget::onApplyParameters);
    connect(integrationTimeBox_, &QDoubleSpinBox::editingFinished, this, &SpectrumWidget::onApplyParameters);
    // The Squared box needs no slot here: onResult reads it, so a change shows with the next
    // spectrum.
    connect(logXBox_, &QCheckBox::clicked, this, &SpectrumWidget::onLogAxisRequest);
    connect(logYBox_, &QCheckBox::clicked, this, &SpectrumWidget::onLogAxisRequest);
}

SpectrumWidget::~SpectrumWidget() {
    // The curve reads the panel's arrays in place.
    spectrumCurve_->detach();
    // The plot is a child widget and outlives this body, while the vectors go right after it. Once
    // detached, the curve is no longer drawn by the plot.
    delete spectrumCurve_;
}

void SpectrumWidget::connectConsumer(AnalysisConsumer *consumer) {
    AnalysisWidget::connectConsumer(consumer);
    consumer_ = qobject_cast<SpectrumConsumer *>(consumer);
    // A consumer of another type leaves the pointer null, and the panel takes no results.
    if (consumer_ == nullptr) {
        return;
    }
    // The result signal names no channel, so the panel follows its own start and stop signals to
    // know whether a result can concern it.
    connect(this, &AnalysisWidget::startConsuming, this, [this] { running_ = true; });
    connect(this, &AnalysisWidget::stopConsuming, this, [this] { running_ = false; });
    // The signal is emitted on the analysis side with the state mutex held, and onResult locks
    // that mutex. A direct call would deadlock, and would also draw outside the GUI thread.
    connect(consumer_, &SpectrumConsumer::result, this, &SpectrumWidget::onResult, Qt::QueuedConnection);
    connect(this, &SpectrumWidget::setOptions, consumer_, &SpectrumConsumer::onSetOptions);
    // Must follow the connection of setOptions. Without this first send the channel's length would
    // stay 0 and the consumer would skip it until the user changed a control.
    onApplyParameters();
}

void SpectrumWidget::onApplyParameters() {
    SpectrumConsumer::Options_t options;
    options.fftBins = fftBinsBox_->currentText().toInt();
    // Sent in plain seconds, so the prefix scaling in the consumer leaves the number as it is.
    options.minimumIntegrationTime = vx4cl::Measurement_t(integrationTimeBox_->value(), vx4cl::noPrefixIndex, "s");
    emit setOptions(channelIndex_, options);
}

void SpectrumWidget::onLogAxisRequest() {
    // Both boxes share this slot, so each axis is compared with its current state and a click on
    // one leaves the other's engine in place.
    if (logXBox_->isChecked() != logX_) {
        logX_ = logXBox_->isChecked();
        // The plot takes ownership of the engine and deletes the one it replaces, hence a new
        // object each time. The cast gives both branches a common type.
        spectrumPlot_->setAxisScaleEngine(QwtPlot::xBottom,
                                          logX_ ? static_cast<QwtScaleEngine *>(new QwtLogScaleEngine(10))
                                                : new QwtLinearScaleEngine(10));
    }
    if (logYBox_->isChecked() != logY_) {
        logY_ = logYBox_->isChecked();
        spectrumPlot_->setAxisScaleEngine(QwtPlot::yLeft, logY_
                                                              ? static_cast<QwtScaleEngine *>(new QwtLogScaleEngine(10))
                                                              : new QwtLinearScaleEngine(10));
    }
    spectrumPlot_->replot();
}

void SpectrumWidget::onResult() {
    // A queued result can still arrive after the stop; dropping it keeps the last curve.
    if (consumer_ == nullptr || !running_) {
        return;
    }
    QString unit;
    {
        // Only copies are made under the lock, so drawing does not hold up the analysis.
        std::lock_guard<std::mutex> lock(consumer_->analysisStateMutex());
        const SpectrumConsumer::Channel_t &ch = consumer_->channel(channelIndex_);
        // The consumer's arrays are sized for the largest N, and only the first binCount entries
        // belong to the current length. A count of 0 gives an empty curve.
        const size_t count = size_t(std::max(ch.binCount, 0));
        frequencies_.assign(ch.frequencies.begin(), ch.frequencies.begin() + long(count));
        values_.assign(ch.spectrum.begin(), ch.spectrum.begin() + long(count));
        unit = ch.unitText;
    }
    if (squaredBox_->isChecked()) {
        spectrumPlot_->setYLabel(unit + QChar(0x00B2) + QStringLiteral("/Hz"));
    } else {
        // Works on the panel's copy, so the consumer's density stays squared: 4 pA²/Hz is shown as
        // 2 pA/√Hz.
        for (double &v : values_) {
            v = std::sqrt(v);
        }
        spectrumPlot_->setYLabel(unit + QStringLiteral("/") + QChar(0x221A) + QStringLiteral("Hz"));
    }
    // The curve keeps the pointers and copies nothing. The assignments above may have moved the
    // arrays, so the pointers are renewed before replot.
    spectrumCurve_->setRawSamples(frequencies_.data(), values_.data(), int(values_.size()));
    spectrumPlot_->replot();
    exportAction_->setEnabled(!values_.empty());
}

QString SpectrumWidget::exportText() {
    QString text;
    QTextStream out(&text);
    out << "Current Channel:" << separator_ << channelIndex_ + 1 << separator_ << "\n";
    out << csvField("Frequency " + spectrumPlot_->xLabel(), separator_) << separator_
        << csvField("Current Squared Module " + spectrumPlot_->yLabel(), separator_) << "\n";
    // onResult gives both vectors the same length, so one index serves both. Before the first
    // result only the two heading lines are written.
    for (size_t i = 0; i < values_.size(); ++i) {
        out << frequencies_[i] << separator_ << values_[i] << "\n";
    }
    out.flush();
    return text;
}
