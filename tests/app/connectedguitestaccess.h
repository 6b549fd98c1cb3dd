// Reaches the window's connected interface, which has no public accessors
// (MainWindow names this class its friend). One definition for every window
// test: tests that share an executable must not define it twice.
#ifndef VX4_TESTS_APP_CONNECTEDGUITESTACCESS_H
#define VX4_TESTS_APP_CONNECTEDGUITESTACCESS_H

#include "app/mainwindow.h"

#include <QList>

class ConnectedGuiTestAccess {
public:
    static DeviceDataProducer *producer(MainWindow &w) { return w.producer(); }
    static GapFreePlotConsumer *plotConsumer(MainWindow &w) { return w.plotConsumer(); }
    static QList<DataWriterConsumer *> writers(MainWindow &w) { return w.writers(); }
    static int ownConnections(MainWindow &w) { return w.ownConnections_.size(); }
    static ConnectedSession *session(MainWindow &w) { return w.session_.get(); }
};

#endif // VX4_TESTS_APP_CONNECTEDGUITESTACCESS_H
