#ifndef VX4_ACQUISITION_DEVICEDETECTOR_H
#define VX4_ACQUISITION_DEVICEDETECTOR_H

#include <QMetaType>
#include <QObject>

#include <memory>
#include <string>
#include <vector>

class QTimer;

// Keeps the list of attached amplifiers current while no device is connected:
// the window moves the detector into a thread of its own, where a poll every
// 2000 ms, while enabled, announces the devices, and the chips the user may
// not open, when they differ from those announced last. The lists and the
// enabled flag are touched only in the detector's thread. Destroy the
// detector in the thread that created it, after its own thread has ended.
class DeviceDetector : public QObject {
    Q_OBJECT

public:
    static constexpr int pollIntervalMs = 2000;

    explicit DeviceDetector(QObject *parent = nullptr);
    ~DeviceDetector() override;

    // Lists and announces the devices once, now, in the calling thread
    // (enabled or not): the first list is in the device box before the
    // window shows.
    void detectNow();

signals:
    // The device identifiers (serials without the channel letter, sorted), a
    // copy of the announced list; also emitted when the list becomes empty.
    void devicesListChanged(std::vector<std::string> devicesList);
    // Where the attached chips are that could be devices but may not be
    // opened (e.g. "bus 001 device 007"); also emitted when none are left.
    void inaccessibleDevicesChanged(std::vector<std::string> locations);

public slots:
    void onStartDetecting();
    void onStopDetecting();

private slots:
    void detectDevices();

private:
    bool enabled = false;
    std::vector<std::string> announcedList;
    std::vector<std::string> detectedList;
    std::vector<std::string> announcedInaccessible;
    std::unique_ptr<QTimer> pollTimer;
};

// The list crosses from the detector's thread to the GUI thread in a queued
// signal; the application registers it by name at start-up.
Q_DECLARE_METATYPE(std::vector<std::string>)

#endif
