#include "acquisition/devicedetector.h"

#include "devicelib/vx4commlib.h"

#include <QTimer>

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
