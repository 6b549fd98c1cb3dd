#pragma once

// Helpers of the benchmarks that run the whole pipeline on a connected
// simulated device (idle cost, live-view latency).

#include "devicelib/vx4commlib.h"
#include "platform/ftdi/activedriver.h"
#include "platform/ftdi/simdriver.h"
#include "simulator/simulator.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace vx4bench {

// The Qt application the pipeline's objects need, made once per process.
inline void ensureApplication() {
    static int argc = 1;
    static char name[] = "vexa4_bench";
    static char *argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) {
        static QCoreApplication application(argc, argv);
    }
}

// One simulated device (`serial`, `identity` as "version/subversion/firmware")
// on the `sim` back end, connected for the scope of this object: disconnected
// and the simulator taken away again when it ends, on every path.
class ConnectedSimDevice {
public:
    ConnectedSimDevice(const std::string &serial, const std::string &identity) {
        setenv("VEXA4_SIM_DEVICES", (serial + ":" + identity).c_str(), 1);
        vx4sim::installSimulator();
        driver = ftdi::SimDriver::fromEnvironment();
        ftdi::setActiveDriver(driver.get());
        connected_ = vx4cl::connect({serial}) == vx4cl::Success;
    }
    ~ConnectedSimDevice() {
        if (connected_) {
            vx4cl::disconnect();
        }
        ftdi::setActiveDriver(nullptr);
        vx4sim::uninstallSimulator();
    }
    ConnectedSimDevice(const ConnectedSimDevice &) = delete;
    ConnectedSimDevice &operator=(const ConnectedSimDevice &) = delete;

    bool connected() const { return connected_; }

private:
    std::unique_ptr<ftdi::SimDriver> driver;
    bool connected_ = false;
};

// Runs the calling thread's event loop for `milliseconds`.
inline void runFor(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Selects the connected device's rate closest to `target` Hz; `real` gets the
// selected rate's real value as the library reports it.
inline bool selectRateClosestTo(double target, vx4cl::Measurement_t &real) {
    std::vector<vx4cl::Measurement_t> rates;
    std::vector<vx4cl::Measurement_t> reals;
    uint16_t defaultIdx = 0;
    if (vx4cl::getSamplingRates(rates, defaultIdx) != vx4cl::Success ||
        vx4cl::getRealSamplingRates(reals) != vx4cl::Success || rates.empty() || reals.size() != rates.size()) {
        return false;
    }
    size_t best = 0;
    for (size_t i = 0; i < rates.size(); i++) {
        rates[i].convertValue(vx4cl::noPrefixIndex);
        if (std::abs(rates[i].value - target) < std::abs(rates[best].value - target)) {
            best = i;
        }
    }
    if (vx4cl::setSamplingRate(static_cast<uint16_t>(best)) != vx4cl::Success) {
        return false;
    }
    real = reals[best];
    return true;
}

// The same, with the real rate in Hz.
inline bool selectRateClosestTo(double target, double &hertz) {
    vx4cl::Measurement_t real;
    if (!selectRateClosestTo(target, real)) {
        return false;
    }
    real.convertValue(vx4cl::noPrefixIndex);
    hertz = real.value;
    return true;
}

} // namespace vx4bench
