/*
 * Shows each noise result in a two-column table and passes the latest values on to the labbook or
 * the CSV text. initialize() builds the rows and the empty values from the channel counts,
 * onResult() overwrites the values and redraws the rows, and the save and export paths read the
 * same stored values, not the table. Values are stored without a prefix; display and export each
 * convert a copy. The rows are ordered voltage, current, GP, and both initialize() and onResult()
 * depend on that order.
 */
#include "analysis/noisereportwidget.h"

#include "acquisition/labbookeventnoisereport.h"
#include "widgets/copyabletable.h"

#include "analysis/analysisexportdialog.h"

#include <QAction>
#include <QFrame>
#include <QHeaderView>
#include <QTextStream>
#include <QToolBar>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Fills `means` and `rms` with the values in `m` and `s` (no prefix).
void take(std::vector<vx4cl::Measurement_t> &means, std::vector<vx4cl::Measurement_t> &rms,
          const std::vector<double> &m, const std::vector<double> &s) {
    // The shortest vector sets the end, so a result with fewer channels leaves the remaining
    // values as they were. `rms` is not checked because initialize() makes it a copy of `means`,
    // hence of equal size. The units set there are kept.
    for (size_t i = 0; i < means.size() && i < m.size() && i < s.size(); ++i) {
        means[i] = {m[i], vx4cl::noPrefixIndex, means[i].unit};
        rms[i] = {s[i], vx4cl::noPrefixIndex, rms[i].unit};
    }
}

QString prefixedUnit(const vx4cl::RangedMeasurement_t &range) {
    return QString::fromStdString(range.getPrefixedUnit());
}

// One exported value in the prefix of `range`.
double inRange(vx4cl::Measurement_t value, const vx4cl::RangedMeasurement_t &range) {
    // `value` is a copy, so the stored measurement keeps its prefix.
    value.convertValue(range.prefix);
    return value.value;
}

} // namespace

NoiseReportWidget::NoiseReportWidget(int currentChannelIdx, const ChannelCounts_t &counts, QWidget *parent)
    : AnalysisWidget(currentChannelIdx, counts, parent) {
    title_ = QStringLiteral("Noise Report");
    // analysisKey() is virtual; called from this constructor it resolves to this class's own
    // version.
    exportDialog()->setExportKey(analysisKey());
    setWindowTitle(title_);
    plotFrame_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::MinimumExpanding);
}

// Has to run before the first result: it sizes the value vectors that onResult() fills and creates
// the cells that showRow() writes to.
void NoiseReportWidget::initialize(const QStringList &gpNames, const QStringList &gpUnits) {
    const int nV = counts_.voltage, nI = counts_.current, nG = counts_.gp;
    noiseTable_ = new CopyableTable;
    noiseTable_->setColumnCount(2);
    noiseTable_->setRowCount(nV + nI + nG);
    plotLayout_->addWidget(noiseTable_);

    toolBar_->show();
    for (QAction *hidden : {roiAction_, viewDataAction_, secondSeparator_, linearFitAction_, gaussianFitAction_,
                            boltzmannSigmoidFitAction_, viewFitAction_, thirdSeparator_}) {
        hidden->setVisible(false);
    }
    for (QAction *shown : {firstSeparator_, labbookAction_, exportAction_}) {
        shown->setVisible(true);
    }
    // There is nothing to save or export while every value is NaN; onResult() enables both
    // actions.
    labbookAction_->setEnabled(false);
    exportAction_->setEnabled(false);

    voltageMeans_.assign(size_t(nV), {NAN, vx4cl::noPrefixIndex, "V"});
    voltageRms_ = voltageMeans_;
    currentMeans_.assign(size_t(nI), {NAN, vx4cl::noPrefixIndex, "A"});
    currentRms_ = currentMeans_;
    gpMeans_.clear();
    gpNames_.clear();
    for (int g = 0; g < nG; ++g) {
        // Short lists are tolerated: a missing unit becomes an empty string, and a missing name
        // for g = 2 becomes "GP 3".
        const std::string unit = g < gpUnits.size() ? gpUnits[g].toStdString() : std::string();
        gpMeans_.push_back({NAN, vx4cl::noPrefixIndex, unit});
        gpNames_ << (g < gpNames.size() ? gpNames[g] : QStringLiteral("GP %1").arg(g + 1));
    }
    gpRms_ = gpMeans_;

    noiseTable_->setHorizontalHeaderLabels({QStringLiteral("Average"), QStringLiteral("  RMS  ")});
    QStringList rows;
    // A single voltage or current channel gets a plain label; with several, they are numbered from
    // 1.
    for (int v = 0; v < nV; ++v) {
        rows << (nV == 1 ? QStringLiteral("Vc") : QStringLiteral("V Ch. %1").arg(v + 1));
    }
    for (int i = 0; i < nI; ++i) {
        rows << (nI == 1 ? QStringLiteral("I") : QStringLiteral("I Ch. %1").arg(i + 1));
    }
    rows << gpNames_;
    noiseTable_->setVerticalHeaderLabels(rows);
    noiseTable_->verticalHeader()->setDefaultSectionSize(20);
    for (int r = 0; r < rows.size(); ++r) {
        // showRow() uses the items without a null check, so every cell needs one here. The table
        // takes ownership of them, and they stay blank until the first result.
        noiseTable_->setItem(r, 0, new QTableWidgetItem);
        noiseTable_->setItem(r, 1, new QTableWidgetItem);
    }
}

void NoiseReportWidget::connectConsumer(AnalysisConsumer *consumer) {
    AnalysisWidget::connectConsumer(consumer);
    if (auto *noise = qobject_cast<NoiseReportConsumer *>(consumer)) {
        // Queued, so that the table is changed in the panel's own thread and not in the one that
        // emits the result. A consumer of another type fails the cast and gets only the base's
        // connections.
        connect(noise, &NoiseReportConsumer::result, this, &NoiseReportWidget::onResult, Qt::QueuedConnection);
    }
}

QString NoiseReportWidget::cellText(const vx4cl::Measurement_t &value) {
    if (std::isnan(value.value)) {
        return QStringLiteral("-");
    }
    // Normalizing a copy picks a readable prefix for the cell without touching the value that the
    // export converts later.
    vx4cl::Measurement_t shown = value;
    shown.normalizePrefix();
    return QString::fromStdString(shown.label(5));
}

void NoiseReportWidget::showRow(int row, const vx4cl::Measurement_t &mean, const vx4cl::Measurement_t &rms) {
    if (noiseTable_ == nullptr || row >= noiseTable_->rowCount()) {
        return;
    }
    noiseTable_->item(row, 0)->setText(cellText(mean));
    noiseTable_->item(row, 1)->setText(cellText(rms));
}

void NoiseReportWidget::onResult(NoiseReportConsumer::Result_t result) {
    take(voltageMeans_, voltageRms_, result.voltageMean, result.voltageStd);
    take(currentMeans_, currentRms_, result.currentMean, result.currentStd);
    take(gpMeans_, gpRms_, result.gpMean, result.gpStd);
    // The row number runs on through the three groups: with 1 voltage and 4 current channels, the
    // first GP channel is in row 5.
    int row = 0;
    for (size_t v = 0; v < voltageMeans_.size(); ++v) {
        showRow(row++, voltageMeans_[v], voltageRms_[v]);
    }
    for (size_t i = 0; i < currentMeans_.size(); ++i) {
        showRow(row++, currentMeans_[i], currentRms_[i]);
    }
    for (size_t g = 0; g < gpMeans_.size(); ++g) {
        showRow(row++, gpMeans_[g], gpRms_[g]);
    }
    labbookAction_->setEnabled(true);
    exportAction_->setEnabled(true);
}

QString NoiseReportWidget::exportText() {
    QString text;
    QTextStream out(&text);
    const QString &sep = separator_;
    const QString voltageUnit = prefixedUnit(voltageRange_);
    out << "Channel:" << sep << csvField("Mean voltage [" + voltageUnit + "]:", sep) << sep
        << csvField("Voltage std [" + voltageUnit + "]:", sep) << "\n";
    // Each value is converted to the prefix named in its column's heading, so the two have to use
    // the same range.
    for (size_t v = 0; v < voltageMeans_.size(); ++v) {
        out << v + 1 << sep << inRange(voltageMeans_[v], voltageRange_) << sep << inRange(voltageRms_[v], voltageRange_)
            << "\n";
    }
    // All current channels share one heading, so channel 1's range sets the prefix for all of
    // them. The fallback covers the case that no current range has been set.
    const vx4cl::RangedMeasurement_t currentRange =
        currentRanges_.empty() ? vx4cl::RangedMeasurement_t(0, 1, 1, 5, "A") : currentRanges_[0];
    const QString currentUnit = prefixedUnit(currentRange);
    out << "Channel:" << sep << csvField("Mean current [" + currentUnit + "]:", sep) << sep
        << csvField("Current std [" + currentUnit + "]:", sep) << "\n";
    for (size_t i = 0; i < currentMeans_.size(); ++i) {
        out << i + 1 << sep << inRange(currentMeans_[i], currentRange) << sep << inRange(currentRms_[i], currentRange)
            << "\n";
    }
    for (size_t g = 0; g < gpMeans_.size(); ++g) {
        // Unlike the currents, each GP channel has its own range and unit, hence a heading per
        // channel. gpRanges_ needs an entry for every GP channel.
        const vx4cl::RangedMeasurement_t &range = gpRanges_[g];
        const QString unit = prefixedUnit(range);
        out << csvField(gpNames_[int(g)] + ":", sep) << sep << csvField("Mean value [" + unit + "]:", sep) << sep
            << csvField("Value std [" + unit + "]:", sep) << "\n";
        out << g + 1 << sep << inRange(gpMeans_[g], range) << sep << inRange(gpRms_[g], range) << "\n";
    }
    out.flush();
    return text;
}

void NoiseReportWidget::onSaveToLabbook() {
    // One event per current channel, numbered from 1; voltage and GP values are not written. The
    // event goes out by pointer and the panel keeps no reference to it.
    for (size_t i = 0; i < currentMeans_.size(); ++i) {
        auto *event = new LabbookEventNoiseReport(3);
        event->channel = int(i) + 1;
        event->meanCurrent = currentMeans_[i];
        event->currentRms = currentRms_[i];
        emit labbookEvent(event);
    }
}
