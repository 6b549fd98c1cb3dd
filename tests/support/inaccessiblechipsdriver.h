/*
 * Passes calls through to a wrapped driver and answers one query itself, the listing of
 * inaccessible chips, from a list held in the object. The forwarded calls return the wrapped
 * driver's status and results unchanged, so the held chips show up in none of them. The mutex
 * covers only the list. Forwarded calls take no lock here, so calling them from several threads is
 * as sound as the wrapped driver makes it.
 */
#ifndef VX4_TESTS_SUPPORT_INACCESSIBLECHIPSDRIVER_H
#define VX4_TESTS_SUPPORT_INACCESSIBLECHIPSDRIVER_H

#include "platform/ftdi/driver.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vx4test {

// A driver that adds chips found but not accessible, as the libftdi back end
// reports them for a user without the USB permission, to another driver (the
// simulated one), which serves every other call. The test changes the chips
// while the window's detector thread lists them.
class InaccessibleChipsDriver final : public ftdi::Driver {
public:
    // Keeps a reference to the wrapped driver, which must outlive this object. The list starts
    // empty, so no inaccessible chip is reported until setInaccessible() is called.
    explicit InaccessibleChipsDriver(ftdi::Driver &inner) : inner_(inner) {}

    // Replaces the whole list instead of adding to it, so an empty vector makes the chips vanish
    // again. The next listInaccessible() call sees the change.
    void setInaccessible(std::vector<ftdi::InaccessibleChip_t> chips) {
        std::lock_guard<std::mutex> lock(mutex_);
        chips_ = std::move(chips);
    }

    // Overwrites what the caller's vector held and does not ask the wrapped driver, so chips that
    // one would report itself stay hidden. The copy is made under the lock: if the list goes from
    // two chips to one during a listing, the caller gets either two or one, never a mix, and can
    // walk its copy without the lock.
    ftdi::Status listInaccessible(std::vector<ftdi::InaccessibleChip_t> &chips) override {
        std::lock_guard<std::mutex> lock(mutex_);
        chips = chips_;
        return ftdi::StatusOk;
    }

    std::string name() const override { return inner_.name(); }
    // Held chips are not counted: with one device in the wrapped driver and two chips set here,
    // the count stays 1, and the indices of listSerial() keep matching it.
    ftdi::Status listCount(uint32_t &count) override { return inner_.listCount(count); }
    ftdi::Status listSerial(uint32_t index, std::string &serial) override { return inner_.listSerial(index, serial); }
    // The handle comes straight from the wrapped driver, so the calls below can pass it back
    // without any translation.
    ftdi::Status openEx(const std::string &text, uint32_t openBy, ftdi::Handle &handle) override {
        return inner_.openEx(text, openBy, handle);
    }
    ftdi::Status close(ftdi::Handle handle) override { return inner_.close(handle); }
    ftdi::Status read(ftdi::Handle handle, void *buffer, uint32_t bytesToRead, uint32_t &bytesRead) override {
        return inner_.read(handle, buffer, bytesToRead, bytesRead);
    }
    ftdi::Status write(ftdi::Handle handle, const void *buffer, uint32_t bytesToWrite,
                       uint32_t &bytesWritten) override {
        return inner_.write(handle, buffer, bytesToWrite, bytesWritten);
    }
    ftdi::Status queueStatus(ftdi::Handle handle, uint32_t &rxBytes) override {
        return inner_.queueStatus(handle, rxBytes);
    }
    ftdi::Status purge(ftdi::Handle handle, uint32_t mask) override { return inner_.purge(handle, mask); }
    ftdi::Status setBitMode(ftdi::Handle handle, uint8_t mask, uint8_t mode) override {
        return inner_.setBitMode(handle, mask, mode);
    }
    ftdi::Status setFlowControl(ftdi::Handle handle, uint16_t mode, uint8_t xon, uint8_t xoff) override {
        return inner_.setFlowControl(handle, mode, xon, xoff);
    }
    ftdi::Status setLatencyTimer(ftdi::Handle handle, uint8_t milliseconds) override {
        return inner_.setLatencyTimer(handle, milliseconds);
    }
    ftdi::Status setUsbParameters(ftdi::Handle handle, uint32_t inTransferSize, uint32_t outTransferSize) override {
        return inner_.setUsbParameters(handle, inTransferSize, outTransferSize);
    }
    ftdi::Status readEepromWord(ftdi::Handle handle, uint32_t wordAddress, uint16_t &value) override {
        return inner_.readEepromWord(handle, wordAddress, value);
    }
    ftdi::Status spiChannelCount(uint32_t &count) override { return inner_.spiChannelCount(count); }
    ftdi::Status spiChannelInfo(uint32_t index, ftdi::SpiChannelInfo_t &info) override {
        return inner_.spiChannelInfo(index, info);
    }
    ftdi::Status spiOpen(uint32_t index, ftdi::SpiHandle &handle) override { return inner_.spiOpen(index, handle); }
    ftdi::Status spiInit(ftdi::SpiHandle handle, const ftdi::SpiConfig_t &config) override {
        return inner_.spiInit(handle, config);
    }
    ftdi::Status spiClose(ftdi::SpiHandle handle) override { return inner_.spiClose(handle); }
    ftdi::Status spiRead(ftdi::SpiHandle handle, uint8_t *buffer, uint32_t count, uint32_t &transferred,
                         uint32_t options) override {
        return inner_.spiRead(handle, buffer, count, transferred, options);
    }
    ftdi::Status spiWrite(ftdi::SpiHandle handle, const uint8_t *buffer, uint32_t count, uint32_t &transferred,
                          uint32_t options) override {
        return inner_.spiWrite(handle, buffer, count, transferred, options);
    }
    ftdi::Status gpioWrite(ftdi::SpiHandle handle, uint8_t direction, uint8_t value) override {
        return inner_.gpioWrite(handle, direction, value);
    }

private:
    ftdi::Driver &inner_;
    // Guards chips_, which one thread replaces while another copies it.
    std::mutex mutex_;
    std::vector<ftdi::InaccessibleChip_t> chips_;
};

} // namespace vx4test

#endif
