#include "plots/gapfreeplotconsumer.h"

#include <algorithm>
#include <limits>

#include "devicelib/vx4commlib.h"

#include "acquisition/datahook.h"
#include "platform/clock/clock.h"

#include <chrono>

namespace {

constexpr std::chrono::milliseconds reportInterval{100};
// A read that found nothing (the producer is not running) waits this long
// before the next one, rather than spinning.
constexpr std::chrono::milliseconds idlePause{10};

} // namespace

GapFreePlotConsumer::GapFreePlotConsumer(QObject *owner, SampleRing &ring) : PlotConsumer(owner, ring) {
    constexpr std::size_t points = SweepEngine::maxSweepPoints;
    // Nothing to draw until the sweep is copied in.
    const std::size_t values = (std::size_t(totalChannels) + 1) * points;
    plotArrays.reset(new double[values]);
    std::fill_n(plotArrays.get(), values, std::numeric_limits<double>::quiet_NaN());
    double *array = plotArrays.get();
    auto take = [&array](QList<double *> &arrays, int count) {
        for (int c = 0; c < count; ++c, array += points) {
            arrays.append(array);
        }
    };
    take(voltageBuffers, voltageChannelsNum);
    take(currentBuffers, currentChannelsNum);
    take(gpBuffers, gpChannelsNum);
    timeValues = array;
}

GapFreePlotConsumer::~GapFreePlotConsumer() {
    // Nothing more is signalled: a redraw queued now would reach curves
    // whose arrays are about to go.
    stopConsuming(false);
    deletePlotBuffers();
}

void GapFreePlotConsumer::deletePlotBuffers() {
    std::lock_guard<std::mutex> lock(sweepMutex);
    voltageBuffers.clear();
    currentBuffers.clear();
    gpBuffers.clear();
    timeValues = nullptr;
    plotSize = 0;
    plotArrays.reset();
}

void GapFreePlotConsumer::publishPlotBuffers() {
    emit setPlotData(timeValues, &voltageBuffers, &currentBuffers, &gpBuffers, plotSize);
}

void GapFreePlotConsumer::run() {
    // Start from fresh samples: drop what the devices queued before (the USB
    // receive buffer is left alone).
    vx4CommLib::purgeData(false);
    vx4::Clock &clock = vx4::activeClock();
    auto lastReport = clock.now();
    // Rows plotted since the last report: redraws only while data flows, and
    // the last rows before a pause are still shown.
    bool unreported = false;
    while (!isStopRequested()) {
        // A read ends by the time the next report is due: waiting for a whole
        // read's rows past it would show every redraw's oldest rows late.
        const std::chrono::duration<double> untilReport = reportInterval - (clock.now() - lastReport);
        dataHook->read(readBuffer, filteredData.load(), uint32_t(engine.decimation()),
                       engine.rowsWantedWithin(untilReport.count()));
        // Rows the producer overwrote before they were read are not shown;
        // the sweep goes on with the next ones, and the user is told.
        if (dataHook->takeLostRows() > 0) {
            reportLappedRows(QStringLiteral("the live view"));
        }
        applyTriggerChange();
        applyDurationChange();
        applyRangeChanges();
        if (!readBuffer.empty()) {
            plotRows();
            unreported = true;
        }
        const auto now = clock.now();
        if (unreported && now - lastReport >= reportInterval) {
            reportRows();
            unreported = false;
            lastReport = now;
        } else if (readBuffer.empty() && !isStopRequested()) {
            clock.sleepFor(idlePause);
        }
    }
    reportEnd();
    signalThreadFinished();
}
