#ifndef VX4_ACQUISITION_CONNECTIONLOSTDIALOGFACTORY_H
#define VX4_ACQUISITION_CONNECTIONLOSTDIALOGFACTORY_H

class DeviceDataProducer;
class QObject;

// The producer, in the Qt Core part, cannot build a window itself: called
// once at start-up, before the first producer, this makes every producer
// create a ConnectionLostDialog through createConnectionLostDialog.
void installConnectionLostDialog();

// A new ConnectionLostDialog wired to `producer` by queued connections, each
// signal to its namesake. The caller owns it.
QObject *createConnectionLostDialog(DeviceDataProducer *producer);

#endif
