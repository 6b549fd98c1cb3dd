// Entry of the program: no command-line options; the arguments go to the
// application object only.
#include "acquisition/connectionlostdialogfactory.h"
#include "app/homefolders.h"
#include "app/mainwindow.h"
#include "app/messagehandler.h"
#include "app/metatypes.h"
#include "app/windowfit.h"
#include "platform/ftdi/activedriver.h"
#include "simulator/simtemperaturecontroller.h"
#include "simulator/simulator.h"
#include "tclib/portsearch.h"
#include "widgets/appinfo.h"

#include <QApplication>
#include <QStyleFactory>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// With the `sim` back end the demonstration also has a serial temperature
// controller, on a pseudo-terminal that the controller's port search is shown
// (the operating system does not list pseudo-terminals);
// VEXA4_SIM_TEMPERATURE=0 leaves it out. Lets the port search go before the
// controller stops.
class DemoTemperatureController {
public:
    DemoTemperatureController() {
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
        vx4sim::SimTemperatureController *controller = controller_.get();
        corvel::setPortLister([controller] { return controller->listing(); });
    }
    ~DemoTemperatureController() {
        if (controller_) {
            corvel::setPortLister(nullptr);
        }
    }
    DemoTemperatureController(const DemoTemperatureController &) = delete;
    DemoTemperatureController &operator=(const DemoTemperatureController &) = delete;

private:
    std::unique_ptr<vx4sim::SimTemperatureController> controller_;
};

} // namespace

int main(int argc, char **argv) {
    QApplication application(argc, argv);

    // Before any window or thread exists: queued signals need the names.
    registerMetaTypes();

    // Every settings object is default-constructed and so uses the store of
    // these names.
    QCoreApplication::setOrganizationName(QLatin1String(vx4::appinfo::organizationName));
    QCoreApplication::setOrganizationDomain(QStringLiteral("ostrevin.com"));
    QCoreApplication::setApplicationName(QLatin1String(vx4::appinfo::applicationName));

    qInstallMessageHandler(messageHandler);
    createHomeFolders();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    // Before the first device-library call: the devices of the `sim` back end
    // (VEXA4_FTDI_BACKEND=sim) become simulated amplifiers.
    vx4sim::installSimulator();
    installConnectionLostDialog();
    // Outlives the window, whose teardown still talks to the controller.
    DemoTemperatureController demoTemperatureController;

    // The window is destroyed before the application object: its destructor
    // ends the detector thread and closes a connection that is still open.
    MainWindow window;
    // Maximised, and its frame inside the screen whenever it is not.
    windowfit::showOnScreen(window);
    return application.exec();
}
