#ifndef VX4_ANALYSIS_ANALYSISWIDGET_H
#define VX4_ANALYSIS_ANALYSISWIDGET_H

#include "devicelib/measurement.h"

#include <QDockWidget>
#include <QString>

#include <functional>
#include <vector>

class AnalysisConsumer;
class AnalysisExportDialog;
class CopyableTable;
class LabbookEvent;
class QAction;
class QFrame;
class QTextStream;
class QToolBar;
class QToolButton;
class QVBoxLayout;

// Dock base of the analysis panels: the toolbar (start, reset and stop of
// the analysis, region of interest, data and fit tables, labbook, CSV
// export, three fits), three stacked frames (plot, data table, fit table),
// the export dialog and copies of the ranges. A per-channel panel has the
// index of its current channel; a whole-device panel the number of current
// channels. Closing a running panel stops its analysis; floating it, docking
// it again or tabbing it behind another does not.
class AnalysisWidget : public QDockWidget {
    Q_OBJECT

public:
    struct ChannelCounts_t {
        int voltage = 0;
        int current = 0;
        int gp = 0;
    };
    // What to do with an export file that exists already.
    enum ExistingFile_t { Overwrite, Append, DoNotSave };

    AnalysisWidget(int currentChannelIdx, const ChannelCounts_t &counts, QWidget *parent = nullptr);
    ~AnalysisWidget() override;

    // Start, reset and stop reach the consumer's whole-device or per-channel
    // slots; panels with signals of their own override it and call it first.
    virtual void connectConsumer(AnalysisConsumer *consumer);
    virtual QString analysisKey() const = 0;
    virtual QString exportText() = 0;

    // Seams of the export: the question asked about an existing file and the
    // warning shown on a failure (a message box and ErrorManager by default).
    void setExistingFilePrompt(std::function<ExistingFile_t()> prompt) { existingFilePrompt_ = std::move(prompt); }
    void setErrorReporter(std::function<void(const QString &)> reporter) { errorReporter_ = std::move(reporter); }
    AnalysisExportDialog *exportDialog() const { return exportDialog_; }

signals:
    void startConsuming();
    void resetConsuming();
    void stopConsuming();
    void labbookEvent(LabbookEvent *event);

public slots:
    void onNewRecordFile(QString name);
    void onRecording(bool flag);
    virtual void onVoltageRangeChanged(vx4cl::RangedMeasurement_t range);
    virtual void onCurrentRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx);
    virtual void onGpRangeChanged(vx4cl::RangedMeasurement_t range, int channelIdx);

protected slots:
    virtual void onLimitToRoi(bool flag) = 0;
    void onExportAccepted();
    virtual void onSaveToLabbook() = 0;
    virtual void onLinearFit() = 0;
    virtual void onBoltzmannSigmoidFit() = 0;
    virtual void onGaussianFit() = 0;

protected:
    // Closing the panel while its analysis runs stops it (connectConsumer
    // does this; panels with consumers of their own call it).
    void stopWhenClosed();
    void closeEvent(QCloseEvent *event) override;
    // "Analysis:" separator title, then exportText().
    void writeExportHeader(QTextStream &stream);
    bool isWholeDevice() const { return channelIndex_ == counts_.current; }
    // A panel of controls only: the toolbar keeps start and stop (and the
    // separator after them); the other actions are hidden, the labbook and
    // export ones also disabled.
    void keepStartAndStopOnly();

    QFrame *plotFrame_;
    QFrame *dataFrame_;
    QFrame *fitFrame_;
    QVBoxLayout *plotLayout_;
    QVBoxLayout *dataLayout_;
    QVBoxLayout *fitLayout_;
    CopyableTable *dataTable_;
    CopyableTable *fitTable_;
    QToolBar *toolBar_;
    QToolButton *startButton_;
    QToolButton *resetButton_;
    QToolButton *stopButton_;
    QToolButton *roiButton_;
    QToolButton *labbookButton_;
    QToolButton *exportButton_;
    QToolButton *linearFitButton_;
    QToolButton *boltzmannSigmoidFitButton_;
    QToolButton *gaussianFitButton_;
    QToolButton *viewDataButton_;
    QToolButton *viewFitButton_;
    QAction *startAction_;
    QAction *resetAction_;
    QAction *stopAction_;
    QAction *roiAction_;
    QAction *firstSeparator_;
    QAction *labbookAction_;
    QAction *exportAction_;
    QAction *secondSeparator_;
    QAction *linearFitAction_;
    QAction *boltzmannSigmoidFitAction_;
    QAction *gaussianFitAction_;
    QAction *viewDataAction_;
    QAction *viewFitAction_;
    QAction *thirdSeparator_;

    const ChannelCounts_t counts_;
    const int channelIndex_;
    bool recording_ = false;
    QString seriesName_ = QStringLiteral("Series");
    QString title_;
    QString separator_ = QStringLiteral(",");
    vx4cl::RangedMeasurement_t voltageRange_;
    std::vector<vx4cl::RangedMeasurement_t> currentRanges_;
    std::vector<vx4cl::RangedMeasurement_t> gpRanges_;

private:
    QToolButton *addButton(QAction *&action, const char *tooltip, const char *image, bool checkable);
    void onStartClicked(bool checked);
    void onStopClicked();
    void onViewData(bool checked);
    void onViewFit(bool checked);
    void writeExport(class QFile &file);
    void reportError(const QString &message);

    AnalysisExportDialog *exportDialog_;
    std::function<ExistingFile_t()> existingFilePrompt_;
    std::function<void(const QString &)> errorReporter_;
    bool stopWhenClosed_ = false;
};

#endif
