/*
 * Builds the dock panel of an analysis, with a toolbar, a plot, a data table and a fit table, and
 * turns its buttons into requests to an AnalysisConsumer. Start, reset and stop leave as signals,
 * which connectConsumer() maps to the consumer's whole-device or per-channel slots; the enabled
 * state of the buttons records whether the analysis runs. Plot, data and fit frames share the
 * space, one shown at a time. An export runs from the dialog's accepted signal through
 * onExportAccepted(), which chooses and opens the file, to writeExport() and the panel's
 * exportText().
 */
#include "analysis/analysiswidget.h"

#include "analysis/analysisconsumer.h"
#include "analysis/analysisexportdialog.h"
#include "resources/resources.h"
#include "widgets/copyabletable.h"
#include "widgets/errormanager.h"
#include "widgets/sharedimages.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTextStream>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char *cannotWrite = "Cannot open the file for writing";

AnalysisWidget::ExistingFile_t askAboutExistingFile() {
    QMessageBox box;
    box.setText(QStringLiteral("The file already exists\nWhat do you want to do?"));
    QPushButton *overwrite = box.addButton(QStringLiteral("Overwrite"), QMessageBox::NoRole);
    QPushButton *append = box.addButton(QStringLiteral("Append"), QMessageBox::NoRole);
    box.addButton(QStringLiteral("Do not save"), QMessageBox::NoRole);
    box.exec();
    if (box.clickedButton() == overwrite) {
        return AnalysisWidget::Overwrite;
    }
    if (box.clickedButton() == append) {
        return AnalysisWidget::Append;
    }
    // Leaving the box in some other way than by the first two buttons also counts as "do not
    // save", so the existing file keeps its content.
    return AnalysisWidget::DoNotSave;
}

// Returns the frame, which is what gets shown or hidden, and hands its inner layout back through
// `layout` for the caller to fill. The parent layout's widget takes ownership of the frame.
QFrame *addFrame(QVBoxLayout *parent, QVBoxLayout *&layout, int margins) {
    auto *frame = new QFrame;
    layout = new QVBoxLayout(frame);
    layout->setContentsMargins(margins, margins, margins, margins);
    layout->setSpacing(2);
    parent->addWidget(frame);
    return frame;
}

CopyableTable *addTable(QVBoxLayout *layout) {
    auto *table = new CopyableTable;
    table->setColumnCount(5);
    table->setRowCount(6);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    layout->addWidget(table);
    return table;
}

} // namespace

// Negative channel counts are raised to 0 before the conversion to size_t, which would otherwise
// ask for an enormous vector. The question about an existing file and the error message are held
// as callables; both are tested before use, so either may be unset.
AnalysisWidget::AnalysisWidget(int currentChannelIdx, const ChannelCounts_t &counts, QWidget *parent)
    : QDockWidget(parent), counts_(counts), channelIndex_(currentChannelIdx),
      voltageRange_(0.0, 1.0, 1.0, vx4cl::noPrefixIndex, "V"),
      currentRanges_(size_t(std::max(counts.current, 0)), vx4cl::RangedMeasurement_t(0.0, 1.0, 1.0, 5, "A")),
      gpRanges_(size_t(std::max(counts.gp, 0)), vx4cl::RangedMeasurement_t(0.0, 1.0, 1.0, 5, "")),
      existingFilePrompt_(askAboutExistingFile),
      errorReporter_([](const QString &message) { ErrorManager error(message, QString()); }) {
    vx4::initResources();
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    setWidget(content);

    toolBar_ = new QToolBar;
    toolBar_->setStyleSheet(QStringLiteral("QToolBar{border:1px solid rgb(192,192,192);}"));
    toolBar_->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(toolBar_);

    startButton_ = addButton(startAction_, "Start analysis", ":/imgs/start protocol.png", true);
    resetButton_ = addButton(resetAction_, "Reset analysis", ":/imgs/analysis reset.png", false);
    stopButton_ = addButton(stopAction_, "Stop analysis", ":/imgs/stop protocol.png", false);
    roiButton_ = addButton(roiAction_, "", ":/imgs/limit to roi.png", true);
    firstSeparator_ = toolBar_->addSeparator();
    viewDataButton_ = addButton(viewDataAction_, "View analysis data", ":/imgs/view table.png", true);
    labbookButton_ =
        addButton(labbookAction_, "Copy analysis results to lab-book", ":/imgs/analysis labbook.png", false);
    exportButton_ = addButton(exportAction_, "Export analysis data to .csv", ":/imgs/analysis export.png", false);
    secondSeparator_ = toolBar_->addSeparator();
    linearFitButton_ = addButton(linearFitAction_, "Linear fit", ":/imgs/analysis linear fit.png", false);
    boltzmannSigmoidFitButton_ = addButton(boltzmannSigmoidFitAction_, "Boltzmann sigmoid fit",
                                           ":/imgs/analysis boltzmann sigmoid fit.png", false);
    gaussianFitButton_ = addButton(gaussianFitAction_, "Gaussian fit", ":/imgs/analysis gaussian fit.png", false);
    viewFitButton_ = addButton(viewFitAction_, "View fit values", ":/imgs/view table.png", true);
    thirdSeparator_ = toolBar_->addSeparator();
    // This is the idle state: Start can be clicked, Reset and Stop cannot. onStartClicked() and
    // onStopClicked() switch between it and the running state, and closeEvent() takes an enabled
    // Stop button to mean "running".
    resetButton_->setEnabled(false);
    stopButton_->setEnabled(false);
    linearFitAction_->setEnabled(false);
    boltzmannSigmoidFitAction_->setEnabled(false);
    gaussianFitAction_->setEnabled(false);

    // The handlers listen to clicked, which setChecked() does not emit. They can therefore uncheck
    // other buttons without setting off those buttons' handlers.
    connect(startButton_, &QToolButton::clicked, this, &AnalysisWidget::onStartClicked);
    connect(resetButton_, &QToolButton::clicked, this, [this] { emit resetConsuming(); });
    connect(stopButton_, &QToolButton::clicked, this, &AnalysisWidget::onStopClicked);
    connect(roiButton_, &QToolButton::clicked, this, [this](bool checked) { onLimitToRoi(checked); });
    connect(viewDataButton_, &QToolButton::clicked, this, &AnalysisWidget::onViewData);
    connect(labbookButton_, &QToolButton::clicked, this, [this] { onSaveToLabbook(); });
    connect(linearFitButton_, &QToolButton::clicked, this, [this] { onLinearFit(); });
    connect(boltzmannSigmoidFitButton_, &QToolButton::clicked, this, [this] { onBoltzmannSigmoidFit(); });
    connect(gaussianFitButton_, &QToolButton::clicked, this, [this] { onGaussianFit(); });
    connect(viewFitButton_, &QToolButton::clicked, this, &AnalysisWidget::onViewFit);

    exportDialog_ = new AnalysisExportDialog;
    // open() returns at once, so the export goes on in onExportAccepted() when the dialog reports
    // acceptance. Cancel leads to no export.
    connect(exportButton_, &QToolButton::clicked, exportDialog_, &QDialog::open);
    connect(exportDialog_, &QDialog::accepted, this, &AnalysisWidget::onExportAccepted);
    toolBar_->setVisible(true);

    plotFrame_ = addFrame(layout, plotLayout_, 1);
    dataFrame_ = addFrame(layout, dataLayout_, 0);
    fitFrame_ = addFrame(layout, fitLayout_, 0);
    dataTable_ = addTable(dataLayout_);
    fitTable_ = addTable(fitLayout_);
    dataFrame_->hide();
    fitFrame_->hide();
}

AnalysisWidget::~AnalysisWidget() {
    // The dialog is created without a parent, so Qt's object tree does not delete it along with
    // the panel.
    delete exportDialog_;
}

QToolButton *AnalysisWidget::addButton(QAction *&action, const char *tooltip, const char *image, bool checkable) {
    auto *button = new QToolButton;
    button->setToolTip(QString::fromUtf8(tooltip));
    button->setIcon(vx4::sharedIcon(QString::fromUtf8(image)));
    button->setCheckable(checkable);
    // The action is kept along with the button because a widget in a toolbar is shown or hidden
    // through its action; keepStartAndStopOnly() depends on this.
    action = toolBar_->addWidget(button);
    return button;
}

void AnalysisWidget::connectConsumer(AnalysisConsumer *consumer) {
    // The consumer is the context object: the connection ends when it is destroyed, and the lambda
    // runs in the thread the consumer object belongs to. Whole-device or per-channel is decided
    // when the signal arrives, not when it is connected.
    connect(this, &AnalysisWidget::startConsuming, consumer, [this, consumer] {
        if (isWholeDevice()) {
            consumer->onStartConsuming();
        } else {
            consumer->onStartConsuming(channelIndex_);
        }
    });
    connect(this, &AnalysisWidget::resetConsuming, consumer, [this, consumer] {
        if (isWholeDevice()) {
            consumer->onResetConsuming();
        } else {
            consumer->onResetConsuming(channelIndex_);
        }
    });
    connect(this, &AnalysisWidget::stopConsuming, consumer, [this, consumer] {
        if (isWholeDevice()) {
            consumer->onStopConsuming();
        } else {
            consumer->onStopConsuming(channelIndex_);
        }
    });
    stopWhenClosed();
}

void AnalysisWidget::stopWhenClosed() {
    stopWhenClosed_ = true;
}

void AnalysisWidget::closeEvent(QCloseEvent *event) {
    QDockWidget::closeEvent(event);
    // Only a close ends the analysis: a panel that floats, docks again or is
    // tabbed behind another is hidden for a moment or out of sight, and its
    // analysis goes on.
    if (event->isAccepted() && stopWhenClosed_ && stopButton_->isEnabled()) {
        // click() takes the same path as the user: onStopClicked() resets the buttons and emits
        // stopConsuming(). An analysis that is not running has its Stop button disabled and is
        // passed over.
        stopButton_->click();
    }
}

// Start, Stop and the first separator remain. With both view buttons hidden, the user has no way
// to leave the plot for a table.
void AnalysisWidget::keepStartAndStopOnly() {
    for (QAction *action :
         {resetAction_, roiAction_, viewDataAction_, labbookAction_, exportAction_, secondSeparator_, linearFitAction_,
          boltzmannSigmoidFitAction_, gaussianFitAction_, viewFitAction_, thirdSeparator_}) {
        action->setVisible(false);
    }
    labbookAction_->setEnabled(false);
    exportAction_->setEnabled(false);
    firstSeparator_->setVisible(true);
}

void AnalysisWidget::onStartClicked(bool checked) {
    // The button is checkable, so a click that unchecks it arrives here too and must not start
    // anything.
    if (!checked) {
        return;
    }
    startButton_->setEnabled(false);
    resetButton_->setEnabled(true);
    stopButton_->setEnabled(true);
    // Emitted after the buttons have changed, so that a slot called directly already finds the
    // panel in its running state.
    emit startConsuming();
}

void AnalysisWidget::onStopClicked() {
    stopButton_->setEnabled(false);
    startButton_->setEnabled(true);
    // Without this the button would stay checked, the next click would uncheck it, and
    // onStartClicked() would ignore that click.
    startButton_->setChecked(false);
    resetButton_->setEnabled(false);
    emit stopConsuming();
}

void AnalysisWidget::onViewData(bool checked) {
    dataFrame_->setVisible(checked);
    // Unchecking returns to the plot, whichever table was open before. Checking also closes the
    // fit table and releases its button, so two tables are never open together; onViewFit()
    // mirrors this.
    plotFrame_->setVisible(!checked);
    if (checked) {
        fitFrame_->hide();
        viewFitButton_->setChecked(false);
    }
}

void AnalysisWidget::onViewFit(bool checked) {
    fitFrame_->setVisible(checked);
    plotFrame_->setVisible(!checked);
    if (checked) {
        dataFrame_->hide();
        viewDataButton_->setChecked(false);
    }
}

void AnalysisWidget::onNewRecordFile(QString name) {
    seriesName_ = name;
}

void AnalysisWidget::onRecording(bool flag) {
    recording_ = flag;
}

void AnalysisWidget::onVoltageRangeChanged(vx4cl::RangedMeasurement_t range) {
    voltageRange_ = range;
}

void AnalysisWidget::onCurrentRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx) {
    // An index outside the counts given at construction is ignored; the vector is never resized.
    if (channelIdx >= 0 && size_t(channelIdx) < currentRanges_.size()) {
        currentRanges_[size_t(channelIdx)] = range;
    }
}

void AnalysisWidget::onGpRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx) {
    if (channelIdx >= 0 && size_t(channelIdx) < gpRanges_.size()) {
        gpRanges_[size_t(channelIdx)] = range;
    }
}

void AnalysisWidget::writeExportHeader(QTextStream &stream) {
    // separator_ must already hold the dialog's choice, which onExportAccepted() sees to. The
    // title is quoted if needed: I/V, 1 with a comma separator gives the line Analysis:,"I/V, 1"
    // and still reads as two columns.
    stream << "Analysis:" << separator_ << csvField(title_, separator_) << "\n";
    stream << exportText();
}

void AnalysisWidget::reportError(const QString &message) {
    if (errorReporter_) {
        errorReporter_(message);
    }
}

// Expects a file open for writing and leaves closing it to the caller.
void AnalysisWidget::writeExport(QFile &file) {
    QTextStream stream(&file);
    writeExportHeader(stream);
    // The stream buffers its text, so a failed write, such as on a full disk, may show up only
    // once it is flushed. The status is therefore checked afterwards.
    stream.flush();
    if (stream.status() != QTextStream::Ok || file.error() != QFileDevice::NoError) {
        reportError(QString::fromUtf8(cannotWrite));
    }
}

void AnalysisWidget::onExportAccepted() {
    separator_ = exportDialog_->getSeparator();
    const QString folder = exportDialog_->getPath();
    const QString name = exportDialog_->getName();
    if (name.isEmpty()) {
        return;
    }
    // Joined as paths: a stored folder without a trailing "/" works too.
    const QString path = QDir(folder).filePath(name + QStringLiteral(".csv"));
    QFile file(path);
    if (file.exists()) {
        // Opened for appending before the user is asked: a file that cannot be written is reported
        // straight away, and opening it this way leaves its content untouched if the answer is not
        // to save.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            reportError(QString::fromUtf8(cannotWrite));
            return;
        }
        // Without a prompt the answer is DoNotSave, so an existing file is not changed unasked.
        switch (existingFilePrompt_ ? existingFilePrompt_() : DoNotSave) {
        case Overwrite:
            // An open QFile cannot be opened again, so it is closed before being reopened with
            // Truncate, which empties it.
            file.close();
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
                writeExport(file);
            } else {
                reportError(QString::fromUtf8(cannotWrite));
            }
            break;
        case Append:
            // The title line is written again behind the old content, so each appended export
            // begins with its own "Analysis:" line.
            writeExport(file);
            break;
        case DoNotSave:
            break;
        }
        file.close();
        return;
    }
    // Creates missing parent folders as well and succeeds if the folder is already there. It is
    // needed on this path alone, since an existing file implies an existing folder.
    if (!QDir().mkpath(folder)) {
        reportError(QStringLiteral("Unable to write to dir ") + folder);
        return;
    }
    // Text mode turns "\n" into the platform's line ending, so on Windows the lines end with a
    // carriage return and a line feed. The appending and overwriting paths use the same mode.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        reportError(QString::fromUtf8(cannotWrite));
        return;
    }
    writeExport(file);
    file.close();
}
