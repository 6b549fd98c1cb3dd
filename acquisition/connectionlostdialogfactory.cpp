/*
 * Registers a creator function with the producer class; that function joins a new dialog to its
 * producer by signals in both directions. Loss and return of the connection drive the dialog,
 * while its disconnect and reset requests and labbook events travel back.
 */
#include "acquisition/connectionlostdialogfactory.h"

#include "acquisition/connectionlostdialog.h"
#include "acquisition/devicedataproducer.h"
#include "acquisition/labbookevent.h"

void installConnectionLostDialog() {
    DeviceDataProducer::setConnectionLostDialogFactory(&createConnectionLostDialog);
}

QObject *createConnectionLostDialog(DeviceDataProducer *producer) {
    auto *dialog = new ConnectionLostDialog;
    // Queued because onConnectionLost runs a modal loop: called directly, it would hold up the
    // emitting code until the dialog closes.
    QObject::connect(producer, &DeviceDataProducer::connectionLost, dialog, &ConnectionLostDialog::onConnectionLost,
                     Qt::QueuedConnection);
    QObject::connect(producer, &DeviceDataProducer::connectionReEstablished, dialog,
                     &ConnectionLostDialog::onConnectionReEstablished, Qt::QueuedConnection);
    QObject::connect(dialog, &ConnectionLostDialog::disconnectDevice, producer, &DeviceDataProducer::disconnectDevice,
                     Qt::QueuedConnection);
    QObject::connect(dialog, &ConnectionLostDialog::resetDevice, producer, &DeviceDataProducer::resetDevice,
                     Qt::QueuedConnection);
    QObject::connect(dialog, &ConnectionLostDialog::labbookEvent, producer, &DeviceDataProducer::labbookEvent,
                     Qt::QueuedConnection);
    return dialog;
}
