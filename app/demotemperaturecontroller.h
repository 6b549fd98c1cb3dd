#ifndef VX4_APP_DEMOTEMPERATURECONTROLLER_H
#define VX4_APP_DEMOTEMPERATURECONTROLLER_H

#include <memory>

namespace vx4sim {
class SimTemperatureController;
}

// With the `sim` back end the demonstration also has a serial temperature
// controller, on a pseudo-terminal that the controller's port search is shown
// (the operating system does not list pseudo-terminals);
// VEXA4_SIM_TEMPERATURE=0 leaves it out. Made before the window and destroyed
// after it: the window's end still lets a closing exchange with it run out.
// Lets the port search go before the controller stops.
class DemoTemperatureController {
public:
    DemoTemperatureController();
    ~DemoTemperatureController();
    DemoTemperatureController(const DemoTemperatureController &) = delete;
    DemoTemperatureController &operator=(const DemoTemperatureController &) = delete;

    // The simulated controller; null when the demonstration runs without it.
    const vx4sim::SimTemperatureController *controller() const { return controller_.get(); }

private:
    std::unique_ptr<vx4sim::SimTemperatureController> controller_;
};

#endif
