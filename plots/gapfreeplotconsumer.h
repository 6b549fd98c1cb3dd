#ifndef VX4_PLOTS_GAPFREEPLOTCONSUMER_H
#define VX4_PLOTS_GAPFREEPLOTCONSUMER_H

#include "plots/plotconsumer.h"

#include <QList>

#include <memory>

// The plot consumer of the live plots: reads every new row of the sample ring
// once more than 25 ms of data (and a whole maximum/minimum pair) have
// arrived, or fewer when the next report is due sooner, puts it into the
// sweep and asks for a redraw at most every 100 ms. Exactly one exists per
// connection.
class GapFreePlotConsumer : public PlotConsumer {
    Q_OBJECT

public:
    // owner is the producer (not the parent); rows come from ring.
    explicit GapFreePlotConsumer(QObject *owner, SampleRing &ring = SampleRing::instance());
    // Stops the thread, then frees the plot arrays.
    ~GapFreePlotConsumer() override;

signals:
    // After a duration or rate change, in the GUI thread: the time axis, the
    // lists of the voltage, current and general-purpose arrays, and the
    // points in use. The pointers stay valid until the consumer is
    // destroyed; they may be given to the curves as raw samples.
    void setPlotData(double *timeValues, QList<double *> *voltageValues, QList<double *> *currentValues,
                     QList<double *> *gpValues, int dataSize);

protected:
    void deletePlotBuffers() override;
    void publishPlotBuffers() override;
    void run() override;

private:
    // The plot arrays: maxSweepPoints values per channel, then the time axis.
    std::unique_ptr<double[]> plotArrays;
};

#endif
