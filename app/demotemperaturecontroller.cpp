/*
 * Starts the simulated temperature controller when the simulator back end is in use and hands the
 * port search a lister that reports it. Each early return in the constructor leaves controller_
 * null, and the destructor then has no lister to remove.
 */
#include "app/demotemperaturecontroller.h"

#include "platform/ftdi/activedriver.h"
#include "simulator/simtemperaturecontroller.h"
#include "tclib/portsearch.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

DemoTemperatureController::DemoTemperatureController() {
    const char *backend = std::getenv("VEXA4_FTDI_BACKEND");
    const std::string name = backend != nullptr && *backend != '\0' ? backend : ftdi::defaultBackendName();
    const char *wanted = std::getenv("VEXA4_SIM_TEMPERATURE");
    if (name != "sim" || (wanted != nullptr && std::string(wanted) == "0")) {
        return;
    }
    try {
        controller_ = std::make_unique<vx4sim::SimTemperatureController>();
    } catch (const std::runtime_error &) {
        return; // no pseudo-terminal: the panel shows its hint
    }
    controller_->setTemperature(0, 22.5);
    controller_->setSetPoint(0, 25.0, false);
    // Switched on, the chamber heads for the set-point at a visible pace.
    controller_->setSettlingRate(0.2);
    // The lister holds a raw pointer, so it must not outlive controller_; the destructor body
    // clears it before the members are destroyed.
    vx4sim::SimTemperatureController *controller = controller_.get();
    corvel::setPortLister([controller] { return controller->listing(); });
}

DemoTemperatureController::~DemoTemperatureController() {
    if (controller_) {
        corvel::setPortLister(nullptr);
    }
}
