#ifndef VX4_ACQUISITION_CONNECTIONLOSTDIALOGFACTORY_H
#define VX4_ACQUISITION_CONNECTIONLOSTDIALOGFACTORY_H

class DeviceDataProducer;
class QObject;

// The producer lives in the Qt Core part of the pipeline and cannot build a
// window itself. The program calls installConnectionLostDialog once at
// start-up (before the first producer is created); from then on every
// producer's constructor creates a ConnectionLostDialog through
// createConnectionLostDialog.
void installConnectionLostDialog();

// A new ConnectionLostDialog wired to `producer` with five queued
// connections: the producer's connectionLost and connectionReEstablished to
// the dialog's slots, the dialog's disconnectDevice, resetDevice and
// labbookEvent to the producer's signals of the same names. The caller owns
// the dialog.
QObject *createConnectionLostDialog(DeviceDataProducer *producer);

#endif
