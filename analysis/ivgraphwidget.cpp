/*
 * Draws one channel's current-voltage points as a growing series and fits a line or a sigmoid to
 * the newest one. A start or reset only sets newSeries_; the curve is made by the next
 * onUpdatePlot(), which has the units from the consumer. Results merely start a timer, and its
 * timeout copies the points and redraws. The first series fixes the units of the plot, and later
 * ones are converted to them. Fits go out through the fitters and come back to onFitted(), which
 * adds a curve and table rows.
 */
#include "analysis/ivgraphwidget.h"

#include "acquisition/labbookeventivgraph.h"
#include "analysis/analysisexportdialog.h"
#include "analysis/datafitter.h"
#include "analysis/fittable.h"
#include "analysis/helpicon.h"
#include "analysis/ivgraphconsumer.h"
#include "plots/analysisplot.h"
#include "plots/curve.h"
#include "widgets/copyabletable.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextStream>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <qwt_plot_legenditem.h>

#include <algorithm>
#include <cmath>

namespace {

const char *modeHelp = "Average value: the current coordinate corresponds to the average value\n"
                       "Maximum value: the current coordinate corresponds to the highest value\n"
                       "Minimum value: the current coordinate corresponds to the lowest value\n";

// startSeries() passes the number of the series counted from 1, so the first appended series is
// SteelBlue and the tenth LightSalmon.
QColor seriesColour(int n) {
    static const char *const names[] = {"LightSalmon",   "SteelBlue", "Yellow",  "Fuchsia", "PaleGreen",
                                        "PaleTurquoise", "Cornsilk",  "HotPink", "Peru",    "Maroon"};
    return QColor(QString::fromLatin1(names[((n % 10) + 10) % 10]));
}

// Takes its argument by value: the prefix is changed in this copy only, and the measurement stored
// in the labbook event keeps the scale it was given.
QString measurementLabel(vx4cl::Measurement_t m) {
    m.normalizePrefix();
    return QString::fromStdString(m.label(8));
}

std::vector<QPointF> curvePoints(const Curve *curve) {
    std::vector<QPointF> points;
    points.reserve(curve->dataSize());
    for (size_t i = 0; i < curve->dataSize(); ++i) {
        points.push_back(curve->sample(int(i)));
    }
    return points;
}

} // namespace

IvGraphWidget::IvGraphWidget(int currentChannelIdx, const ChannelCounts_t &counts, QWidget *parent)
    : AnalysisWidget(currentChannelIdx, counts, parent) {
    title_ = QStringLiteral("I/V Graph");
    setWindowTitle(title_ + QStringLiteral(" - channel %1").arg(currentChannelIdx + 1));
    exportDialog()->setExportKey(analysisKey());
    plotLayout_->setSpacing(1);

    toolBar_->show();
    roiButton_->setToolTip(QStringLiteral("Compute data fits only on selected region of interest"));
    for (QAction *shown : {roiAction_, firstSeparator_, exportAction_, secondSeparator_, linearFitAction_,
                           boltzmannSigmoidFitAction_, viewFitAction_}) {
        shown->setVisible(true);
    }
    for (QAction *hidden : {viewDataAction_, labbookAction_, gaussianFitAction_, thirdSeparator_}) {
        hidden->setVisible(false);
    }
    exportAction_->setEnabled(false);
    labbookAction_->setEnabled(false);

    auto *first = new QHBoxLayout;
    first->setContentsMargins(0, 0, 0, 0);
    first->setSpacing(2);
    first->addWidget(new QLabel(QStringLiteral("Ignore transient:")));
    transientBox_ = new QDoubleSpinBox;
    transientBox_->setDecimals(1);
    transientBox_->setRange(0.0, 10000.0);
    transientBox_->setSingleStep(0.1);
    transientBox_->setValue(0.0);
    first->addWidget(transientBox_);
    first->addWidget(new QLabel(QStringLiteral("ms")));
    plotLayout_->addLayout(first);

    auto *second = new QHBoxLayout;
    second->setContentsMargins(0, 0, 0, 0);
    second->setSpacing(2);
    second->addWidget(new QLabel(QStringLiteral("New data:")));
    newDataBox_ = new QComboBox;
    // startSeries() tests for index 0, so Replace has to stay first.
    newDataBox_->addItems({QStringLiteral("Replace"), QStringLiteral("Append")});
    second->addWidget(newDataBox_);
    second->addWidget(new QLabel(QStringLiteral("Current value:")));
    currentValueBox_ = new QComboBox;
    // The index goes to onModeChanged() unchanged, so the order must be that of Mode_t: average 0,
    // maximum 1, minimum 2.
    currentValueBox_->addItems(
        {QStringLiteral("Average value"), QStringLiteral("Maximum value"), QStringLiteral("Minimum value")});
    second->addWidget(currentValueBox_);
    second->addWidget(helpIcon(QString::fromUtf8(modeHelp)));
    second->addStretch();
    plotLayout_->addLayout(second);

    plot_ = new AnalysisPlot(this, QString(), QString());
    plotLayout_->addWidget(plot_);
    legend_ = new QwtPlotLegendItem;
    legend_->setBorderPen(QPen(Qt::white));
    legend_->setTextPen(QPen(Qt::white));
    QColor background(Qt::gray);
    background.setAlpha(200);
    legend_->setBackgroundBrush(background);
    legend_->setMaxColumns(1);
    legend_->setBorderRadius(8);
    legend_->setMargin(4);
    legend_->setSpacing(2);
    legend_->setItemMargin(0);
    legend_->attach(plot_);

    // Limits redrawing to about twice a second: the first result starts the timer, and those that
    // arrive before it fires start nothing. Its timeout then fetches whatever state is current.
    updateTimer_.setSingleShot(true);
    updateTimer_.setInterval(500);
    connect(&updateTimer_, &QTimer::timeout, this, &IvGraphWidget::onUpdatePlot);

    auto *frame = new QFrame;
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Raised);
    frame->setLineWidth(0);
    frame->setMidLineWidth(1);
    frame->setToolTip(QStringLiteral("Perform linear fit to estimate these parameters"));
    auto *grid = new QGridLayout(frame);
    grid->setContentsMargins(1, 1, 1, 1);
    grid->setSpacing(6);
    auto *rising = new QLabel(QStringLiteral("Rising V"));
    rising->setAlignment(Qt::AlignCenter);
    rising->hide();
    grid->addWidget(rising, 0, 1, 1, 2);
    // Holds the addresses of the label members, so the loop can create each label and store it in
    // its member. Both arrays must keep the same order.
    QLabel **values[] = {&conductanceLabel_, &offsetLabel_, &reversalLabel_};
    const char *captions[] = {"Conductance:", "Current offset:", "Reversal potential:"};
    for (int row = 0; row < 3; ++row) {
        grid->addWidget(new QLabel(QString::fromUtf8(captions[row])), row + 1, 0);
        *values[row] = new QLabel;
        grid->addWidget(*values[row], row + 1, 1);
    }
    auto *filler = new QWidget;
    filler->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    grid->addWidget(filler, 1, 2);
    plotLayout_->addWidget(frame);

    linearFitter_ = new LinearDataFitter;
    sigmoidFitter_ = new BoltzmannSigmoidDataFitter;
    // onFitted() is overloaded for the two models, so the connection has to name the one it means.
    connect(linearFitter_, &LinearDataFitter::fitted, this, qOverload<LinearFitModel>(&IvGraphWidget::onFitted),
            Qt::QueuedConnection);
    connect(sigmoidFitter_, &BoltzmannSigmoidDataFitter::fitted, this,
            qOverload<BoltzmannSigmoidFitModel>(&IvGraphWidget::onFitted), Qt::QueuedConnection);
    connect(plot_, &AnalysisPlot::cursorsMoved, this, [this] {
        // A moved cursor changes which points a fit would use, so with the region on the old fits
        // are removed and the fit buttons released, just as when it is switched on.
        if (roiButton_->isChecked()) {
            onLimitToRoi(true);
        }
    });
}

IvGraphWidget::~IvGraphWidget() {
    // The fitters go first, then the curves. clearFits() replots, so the plot must still exist; as
    // a child widget it is deleted later, by the base class destructor.
    delete linearFitter_;
    delete sigmoidFitter_;
    clearSeries();
    clearFits();
    legend_->detach();
    delete legend_;
}

void IvGraphWidget::connectConsumer(AnalysisConsumer *consumer) {
    AnalysisWidget::connectConsumer(consumer);
    consumer_ = qobject_cast<IvGraphConsumer *>(consumer);
    if (consumer_ == nullptr) {
        return;
    }
    // A series starts at this panel's own start or reset.
    connect(this, &AnalysisWidget::startConsuming, this, [this] {
        running_ = true;
        // The flag delays the new curve until data is drawn, so a start without results leaves the
        // previous series in place.
        newSeries_ = true;
    });
    connect(this, &AnalysisWidget::resetConsuming, this, [this] { newSeries_ = true; });
    connect(this, &AnalysisWidget::stopConsuming, this, [this] {
        // The points up to the stop still reach the series.
        if (updateTimer_.isActive()) {
            updateTimer_.stop();
            // onUpdatePlot() does not look at running_, so it can be called directly in place of
            // the timeout that was just cancelled.
            onUpdatePlot();
        }
        running_ = false;
    });
    // Queued, because result() is emitted with the consumer's mutex held and the consumer's
    // getters lock that same mutex.
    connect(consumer_, &IvGraphConsumer::result, this, &IvGraphWidget::onResult, Qt::QueuedConnection);
    // Only changes are sent. The boxes start at 0.0 ms and the average, which are also the initial
    // values of ChannelData_t.
    connect(transientBox_, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            [this](double value) { consumer_->onTransientIgnoreChanged(channelIndex_, value); });
    connect(currentValueBox_, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int index) { consumer_->onModeChanged(channelIndex_, index); });
}

void IvGraphWidget::onResult() {
    // A result still queued at the stop is ignored, and while the timer runs further results need
    // no action, as the timeout reads the latest points.
    if (running_ && !updateTimer_.isActive()) {
        updateTimer_.start();
    }
}

void IvGraphWidget::startSeries(const QString &voltageUnit, const QString &currentUnit, double voltageScale,
                                double currentScale) {
    const bool replace = newDataBox_->currentIndex() == 0;
    // The clearing comes before the new curve is added, or that curve would be deleted with the
    // rest. It also makes n below 1, so a replacing series takes over the units of the present
    // range.
    if (replace) {
        clearSeries();
        clearFits();
        clearFitTable(fitTable_, fitRows_);
    }
    auto *curve = new Curve(5, 1.0);
    series_.push_back(curve);
    const int n = int(series_.size());
    // Appended series leave the axes and scales alone; onUpdatePlot() converts their currents to
    // the units set here.
    if (n == 1) {
        voltageScale_ = voltageScale;
        currentScale_ = currentScale;
        plot_->setXLabel(voltageUnit);
        plot_->setYLabel(currentUnit);
    }
    curve->attach(plot_);
    // When replacing, the curve keeps the colour it was created with; only appended series need to
    // be told apart.
    if (!replace) {
        curve->setColor(seriesColour(n));
    }
    curve->setTitle(recording_ ? seriesName_ : QStringLiteral("Series %1").arg(n));
    // A new series may be fitted again, unless an earlier fit is still running.
    linearFitAction_->setEnabled(!linearFitter_->isRunning());
    boltzmannSigmoidFitAction_->setEnabled(!sigmoidFitter_->isRunning());
}

void IvGraphWidget::onUpdatePlot() {
    if (consumer_ == nullptr) {
        return;
    }
    // One copy serves for both the units and the points, so they belong together even if the range
    // changes meanwhile.
    const IvGraphConsumer::ChannelData_t data = consumer_->getChannelData(channelIndex_);
    if (newSeries_) {
        newSeries_ = false;
        startSeries(data.voltageUnitText, data.currentUnitText, data.voltageScale, data.currentScale);
    }
    // Without a series there is no curve to fill and currentScale_, used as a divisor below, has
    // not been set.
    if (series_.empty()) {
        return;
    }
    QVector<QPointF> points(data.points.begin(), data.points.end());
    // A range of another prefix: the series keeps the unit it started with.
    const double f = data.currentScale / currentScale_;
    if (f < 0.75 || f > 1.5) {
        for (QPointF &p : points) {
            p.setY(p.y() * f);
        }
    }
    // All points are handed over again, because the consumer changes earlier points as well as
    // adding new ones.
    series_.back()->setSamples(points);
    plot_->replot();
    exportAction_->setEnabled(true);
}

std::vector<QPointF> IvGraphWidget::lastSeriesPoints() const {
    return series_.empty() ? std::vector<QPointF>() : curvePoints(series_.back());
}

// The region limits only what is fitted; unlike in the histogram panel, the consumer goes on
// collecting over the whole range. The points are a copy, so removing some leaves the drawn series
// whole.
std::vector<QPointF> IvGraphWidget::fitData() const {
    std::vector<QPointF> points = lastSeriesPoints();
    if (limitToRoi_) {
        const QwtInterval interval = plot_->getCursorsInterval();
        points.erase(
            std::remove_if(points.begin(), points.end(), [&](const QPointF &p) { return !interval.contains(p.x()); }),
            points.end());
    }
    return points;
}

void IvGraphWidget::onLinearFit() {
    // No series, no data: the request is refused.
    if (series_.empty()) {
        return;
    }
    // The fit starts only if the fitter accepts the data, and only a started fit disables the
    // button. A refused request can therefore be repeated, for instance with a wider region.
    if (linearFitter_->setData(fitData()) && linearFitter_->startFit()) {
        linearFitAction_->setEnabled(false);
    }
}

void IvGraphWidget::onBoltzmannSigmoidFit() {
    if (series_.empty()) {
        return;
    }
    if (sigmoidFitter_->setData(fitData()) && sigmoidFitter_->startFit()) {
        boltzmannSigmoidFitAction_->setEnabled(false);
    }
}

// The fit takes the title and colour of the newest series, so a fit of "Series 2" becomes "Series
// 2, lin" in the same colour. The returned curve stays owned by fitCurves_ and is valid until the
// next clearFits().
Curve *IvGraphWidget::addFitCurve(const std::vector<double> &xs, const std::vector<double> &ys, const char *suffix) {
    auto *curve = new Curve(0, 1.0);
    fitCurves_.push_back(curve);
    curve->attach(plot_);
    const Curve *last = series_.empty() ? nullptr : series_.back();
    curve->setTitle((last != nullptr ? last->title().text() : QString()) + QString::fromUtf8(suffix));
    if (last != nullptr) {
        curve->setColor(last->color());
    }
    curve->setSamples(xs.data(), ys.data(), int(xs.size()));
    return curve;
}

void IvGraphWidget::onFitted(LinearFitModel model) {
    std::vector<double> xs, ys;
    // Two points are enough to draw a straight line.
    linearFitter_->evaluateOverRange(model, 2, xs, ys);
    const Curve *curve = addFitCurve(xs, ys, ", lin");
    // Another fit of the same points would add nothing; a new series or a change of the region
    // enables the button again.
    linearFitAction_->setEnabled(false);

    vx4cl::Measurement_t conductance(0.0, vx4cl::noPrefixIndex, "S");
    // The slope is in plot units, for example pA per mV: 1e-12 / 1e-3 = 1e-9, so a slope of 2 is 2
    // nS. The scale is set while the value is still 0 and the fitted number is put in afterwards,
    // as it already has that scale.
    conductance.convertToScale(currentScale_ / voltageScale_);
    conductance.value = model.slope;
    vx4cl::Measurement_t offset(0.0, vx4cl::noPrefixIndex, "A");
    offset.convertToScale(currentScale_);
    offset.value = model.offset;
    vx4cl::Measurement_t reversal(0.0, vx4cl::noPrefixIndex, "V");
    reversal.convertToScale(voltageScale_);
    // The reversal potential is where the line crosses zero current: slope 2 and offset 10 give
    // −10 / 2 = −5. A flat line has no single crossing, so the division is skipped, the label
    // shows 0 and the event is marked as having no potential.
    const bool valid = model.slope != 0.0;
    // + 0.0: a zero offset reads 0, not −0.
    reversal.value = valid ? -model.offset / model.slope + 0.0 : 0.0;
    conductanceLabel_->setText(measurementLabel(conductance));
    offsetLabel_->setText(measurementLabel(offset));
    reversalLabel_->setText(measurementLabel(reversal));
    plot_->replot();

    auto *event = new LabbookEventIVGraph(7);
    // Counted from 1, as in the window title and the export.
    event->channel = channelIndex_ + 1;
    event->conductance = conductance;
    event->currentOffset = offset;
    event->reversePotentialValid = valid;
    if (valid) {
        event->reversePotential = reversal;
    }
    // The event is complete before it is emitted, and this method neither changes nor deletes it
    // afterwards.
    emit labbookEvent(event);

    appendFitRows(fitTable_, fitRows_, {QStringLiteral("slope"), QStringLiteral("offset")}, curve->title().text(),
                  {model.slope, model.offset});
}

void IvGraphWidget::onFitted(BoltzmannSigmoidFitModel model) {
    std::vector<double> xs, ys;
    // A curved line needs more points than the straight one, hence 50 rather than 2. This fit is
    // reported only in the plot and the fit table; the three labels and the labbook event belong
    // to the linear fit.
    sigmoidFitter_->evaluateOverRange(model, 50, xs, ys);
    const Curve *curve = addFitCurve(xs, ys, ", sig");
    boltzmannSigmoidFitAction_->setEnabled(false);
    plot_->replot();
    appendFitRows(fitTable_, fitRows_,
                  {QStringLiteral("min activation"), QStringLiteral("max activation"),
                   QStringLiteral("half activation voltage"), QStringLiteral("inverse slope")},
                  curve->title().text(),
                  {model.minActivation, model.maxActivation, model.halfActivationVoltage, model.inverseSlope});
}

void IvGraphWidget::onLimitToRoi(bool flag) {
    limitToRoi_ = flag;
    plot_->setCursorsAnchored(flag);
    // Fits made over another set of points are taken off the plot, but their rows stay in the fit
    // table as a record.
    clearFits();
    const bool haveSeries = !series_.empty();
    // With other points to fit, a finished fit may be repeated; a running one keeps its button
    // disabled.
    linearFitAction_->setEnabled(haveSeries && !linearFitter_->isRunning());
    boltzmannSigmoidFitAction_->setEnabled(haveSeries && !sigmoidFitter_->isRunning());
}

// Leaves the redraw to the caller: startSeries() calls clearFits() next, which replots.
void IvGraphWidget::clearSeries() {
    for (Curve *curve : series_) {
        curve->detach();
        delete curve;
    }
    series_.clear();
}

void IvGraphWidget::clearFits() {
    for (Curve *curve : fitCurves_) {
        curve->detach();
        delete curve;
    }
    fitCurves_.clear();
    plot_->replot();
}

QString IvGraphWidget::exportText() {
    QString text;
    QTextStream out(&text);
    const QString &s = separator_;
    // Series come first, then fits, and each curve takes two columns. The title, heading and data
    // lines all walk this one list, which keeps their columns in line.
    std::vector<const Curve *> curves(series_.begin(), series_.end());
    curves.insert(curves.end(), fitCurves_.begin(), fitCurves_.end());
    out << "Channel:" << s << channelIndex_ + 1 << "\n";
    for (const Curve *curve : curves) {
        // The title fills the first of the curve's two columns and the second separator leaves the
        // other empty.
        out << csvField(curve->title().text(), s) << s << s;
    }
    out << "\n";
    for (size_t i = 0; i < curves.size(); ++i) {
        out << csvField("Voltage " + plot_->xLabel(), s) << s << csvField("Current " + plot_->yLabel(), s) << s;
    }
    out << "\n";
    size_t lines = 0;
    for (const Curve *curve : curves) {
        // The longest curve sets the number of lines.
        lines = std::max(lines, curve->dataSize());
    }
    for (size_t j = 0; j < lines; ++j) {
        for (const Curve *curve : curves) {
            if (j < curve->dataSize()) {
                const QPointF p = curve->sample(int(j));
                out << p.x() << s << p.y() << s;
            } else {
                // A curve that has run out of points still writes two empty cells, or the curves
                // after it would slip to the left. With a series of 3 points and a linear fit of
                // 2, the third line ends in two empty cells.
                out << s << s;
            }
        }
        out << "\n";
    }
    out.flush();
    return text;
}
