#ifndef VX4_DEVICES_COMMON_DEMONSTRATIONDEVICE_H
#define VX4_DEVICES_COMMON_DEMONSTRATIONDEVICE_H

#include "devicelib/errorcodes.h"
#include "devicelib/ftdieeprom.h"
#include "devicelib/measurement.h"
#include "devicelib/messagedispatcher.h"
#include "devices/common/definitionbuilder.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

// A model without hardware: every table and operation of the model it
// imitates, a connection that opens no channel, starts no thread and sends
// nothing, so no sample ever arrives (the queue status answers 0x40004 on
// every poll).
namespace vx4CommLib {

// The four rates a demonstration device offers: the model's first four
// nominal rates and integration steps, real rates of exactly 1.25, 5, 10 and
// 20 kHz (so at 1.25 kHz the step stays 819.2 us where 800 us would match),
// and the first four codes of the model's rate field.
inline void keepDemonstrationRates(DeviceDefinition_t &d) {
    constexpr uint32_t rates = 4;
    constexpr int kilo = noPrefixIndex + 1;
    d.samplingRatesNum = rates;
    d.samplingRatesArray.resize(rates);
    d.integrationStepArray.resize(rates);
    d.realSamplingRatesArray = {{1.25, kilo, "Hz"}, {5.0, kilo, "Hz"}, {10.0, kilo, "Hz"}, {20.0, kilo, "Hz"}};
    d.selectDefaultSamplingRate();
    if (const auto *table = dynamic_cast<const BoolRandomArrayCoder *>(d.samplingRateCoder)) {
        std::vector<uint32_t> codes = table->getCodes();
        codes.resize(std::min<size_t>(codes.size(), rates));
        d.samplingRateCoder = DefinitionBuilder(d).codedField(table->getInitialByte(), table->getInitialBit(),
                                                              table->getBitsNum(), codes);
    }
}

// `Parent` is the model's class. Range and rate changes are queued whatever
// the caller's apply flag; nothing drains the command ring, and a message
// queued into a full ring replaces the oldest pending one (the device library
// does so for a connected device without communication threads).
template <class Parent> class DemonstrationDevice : public Parent {
public:
    explicit DemonstrationDevice(std::string deviceId) : Parent(std::move(deviceId)) { keepDemonstrationRates(*this); }

    ErrorCodes_t connect(FtdiEeprom *eepromIn) override {
        if (this->connected) {
            return ErrorDeviceAlreadyConnected;
        }
        this->eeprom.reset(eepromIn);
        this->connected = true;
        this->fillDitherBuffer(true);
        this->initializeCompensations();
        this->initializeRawDataFilterBuffers();
        this->stopConnectionFlag = false;
        return Success;
    }

    ErrorCodes_t disconnect() override {
        if (!this->connected) {
            return ErrorDeviceNotConnected;
        }
        this->deinitialize();
        if (this->stopConnectionFlag.load()) {
            return ErrorDeviceNotConnected;
        }
        this->stopConnectionFlag = true;
        this->eeprom.reset();
        this->connected = false;
        return Success;
    }

    ErrorCodes_t setCurrentRange(uint16_t currentRangeIdx, uint16_t channelIdx, bool) override {
        return Parent::setCurrentRange(currentRangeIdx, channelIdx, true);
    }
    ErrorCodes_t setSamplingRate(uint16_t samplingRateIdx, bool) override {
        return Parent::setSamplingRate(samplingRateIdx, true);
    }
    // Never reached: connect sends no settings.
    void initializeDevice() override {}
};

// A demonstration device with a drain thread in the place of the transmit
// thread: it takes every queued command out of the ring in order and writes
// it to the transmit log (when that log is enabled), sending nothing.
template <class Parent> class DrainingDemonstrationDevice : public DemonstrationDevice<Parent> {
public:
    using DemonstrationDevice<Parent>::DemonstrationDevice;

    // A device deleted without its own disconnect ends its drain thread first.
    ~DrainingDemonstrationDevice() override { stopDrain(); }

    ErrorCodes_t connect(FtdiEeprom *eepromIn) override {
        const ErrorCodes_t code = DemonstrationDevice<Parent>::connect(eepromIn);
        if (code != Success) {
            return code;
        }
        try {
            // The base's own thread handling never looks at this slot: its
            // mark of started threads stays clear.
            this->txThread = std::thread(&DrainingDemonstrationDevice::txDrainFunction, this);
        } catch (const std::system_error &) {
            this->deinitialize();
            this->stopConnectionFlag = true;
            this->eeprom.reset();
            this->connected = false;
            return ErrorInitializationFailed;
        }
        return Success;
    }

    ErrorCodes_t disconnect() override {
        if (!this->connected) {
            return ErrorDeviceNotConnected;
        }
        const bool alreadyStopping = this->stopConnectionFlag.load();
        stopDrain();
        this->deinitialize();
        if (alreadyStopping) {
            return ErrorDeviceNotConnected;
        }
        this->eeprom.reset();
        this->connected = false;
        return Success;
    }

private:
    void stopDrain() {
        {
            std::lock_guard<std::mutex> lock(this->txMutex);
            this->stopConnectionFlag = true;
            this->txMsgQueued.notify_all();
        }
        if (this->txThread.joinable()) {
            this->txThread.join();
        }
    }

    void txDrainFunction() {
        constexpr auto slice = std::chrono::milliseconds(100);
        uint8_t readIdx = 0;
        while (!this->stopConnectionFlag.load()) {
            {
                std::unique_lock<std::mutex> lock(this->txMutex);
                while (this->commandRingPending == 0 && !this->stopConnectionFlag.load()) {
                    this->txMsgQueued.wait_for(lock, slice);
                }
            }
            if (this->stopConnectionFlag.load()) {
                return;
            }
            // A pending slot is not rewritten: writers fill only the slots after it.
            const std::vector<uint8_t> &slot = this->commandRing[readIdx];
            this->txScratch.assign(slot.begin(), slot.end());
            if (this->txLogFile.isOpen()) {
                this->txLogFile.writeDemoTransmitRecord(this->txScratch.data(), this->txScratch.size());
            }
            {
                std::lock_guard<std::mutex> lock(this->txMutex);
                this->commandRingPending--;
                this->txSlotFreed.notify_all();
            }
            readIdx++;
        }
    }
};

} // namespace vx4CommLib

#endif
