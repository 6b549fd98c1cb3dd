#include "acquisition/devicedetector.h"

#include "devicelib/vx4commlib.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#ifdef __linux__
#include <pthread.h>
#endif

DeviceDetector::DeviceDetector(QObject *parent) : QObject(parent), pollTimer(std::make_unique<QTimer>()) {
    pollTimer->setInterval(pollIntervalMs);
    pollTimer->setSingleShot(false);
    // The timer stays in this (the creating) thread when the detector moves:
    // each timeout reaches detectDevices as a queued call in the detector's
    // thread.
    connect(pollTimer.get(), &QTimer::timeout, this, &DeviceDetector::detectDevices);
    pollTimer->start();
}

DeviceDetector::~DeviceDetector() {
    pollTimer->stop();
}

void DeviceDetector::onStartDetecting() {
    enabled = true;
#ifdef __linux__
    // In a thread of its own: named so that its processor time and wake-ups
    // can be told apart (the main thread keeps the program's name).
    const QCoreApplication *app = QCoreApplication::instance();
    if (app != nullptr && QThread::currentThread() != app->thread()) {
        pthread_setname_np(pthread_self(), "vx4 detection");
    }
#endif
}

void DeviceDetector::onStopDetecting() {
    enabled = false;
}

void DeviceDetector::detectDevices() {
    if (enabled) {
        detectNow();
    }
}

void DeviceDetector::detectNow() {
    const vx4cl::ErrorCodes_t result = vx4cl::detectDevices(detectedList);
    // A failed listing changes nothing; "no device" comes with an empty list.
    if ((result == vx4cl::Success || result == vx4cl::ErrorNoDeviceFound) && detectedList != announcedList) {
        announcedList = detectedList;
        emit devicesListChanged(announcedList);
    }
    std::vector<std::string> inaccessible;
    if (vx4cl::detectInaccessibleDevices(inaccessible) == vx4cl::Success && inaccessible != announcedInaccessible) {
        announcedInaccessible = std::move(inaccessible);
        emit inaccessibleDevicesChanged(announcedInaccessible);
    }
}
