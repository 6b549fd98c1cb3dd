// Entry of the program: no command-line options; the arguments go to the
// application object only.
#include "acquisition/connectionlostdialogfactory.h"
#include "app/demotemperaturecontroller.h"
#include "app/homefolders.h"
#include "app/mainwindow.h"
#include "app/messagehandler.h"
#include "app/metatypes.h"
#include "app/windowfit.h"
#include "simulator/simulator.h"
#include "widgets/appinfo.h"

#include <QApplication>
#include <QStyleFactory>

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
    // Outlives the window, whose end lets a closing exchange with it run out.
    DemoTemperatureController demoTemperatureController;

    // The window is destroyed before the application object: its destructor
    // ends the detector thread and closes a connection that is still open.
    MainWindow window;
    // Maximised, and its frame inside the screen whenever it is not.
    windowfit::showOnScreen(window);
    return application.exec();
}
