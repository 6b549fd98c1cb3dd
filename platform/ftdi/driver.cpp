/*
 * Supplies the fallback answers of the driver interface. The two optional queries of Driver report
 * success with nothing to add, and UnavailableDriver answers each operation with the one status
 * fixed at its construction.
 */
#include "platform/ftdi/driver.h"

#include <utility>

namespace ftdi {

Status Driver::listInaccessible(std::vector<InaccessibleChip_t> &chips) {
    // Drops entries from an earlier call, so a caller that reuses its vector does not take old
    // chips for current ones.
    chips.clear();
    return StatusOk;
}

Status Driver::checkStreaming(const std::string &serial) {
    (void)serial;
    return StatusOk;
}

UnavailableDriver::UnavailableDriver(std::string name, Status status) : name_(std::move(name)), status_(status) {}

std::string UnavailableDriver::name() const {
    return name_;
}
// The count stays unwritten, so a caller must look at the status first. An object built with
// StatusOk reports success here while the caller's variable keeps its old value; a test double
// that needs a count overrides this.
Status UnavailableDriver::listCount(uint32_t &) {
    return status_;
}
Status UnavailableDriver::listSerial(uint32_t, std::string &) {
    return status_;
}
Status UnavailableDriver::openEx(const std::string &, uint32_t, Handle &) {
    return status_;
}
Status UnavailableDriver::close(Handle) {
    return status_;
}
Status UnavailableDriver::read(Handle, void *, uint32_t, uint32_t &) {
    return status_;
}
Status UnavailableDriver::write(Handle, const void *, uint32_t, uint32_t &) {
    return status_;
}
Status UnavailableDriver::queueStatus(Handle, uint32_t &) {
    return status_;
}
Status UnavailableDriver::purge(Handle, uint32_t) {
    return status_;
}
Status UnavailableDriver::setBitMode(Handle, uint8_t, uint8_t) {
    return status_;
}
Status UnavailableDriver::setFlowControl(Handle, uint16_t, uint8_t, uint8_t) {
    return status_;
}
Status UnavailableDriver::setLatencyTimer(Handle, uint8_t) {
    return status_;
}
Status UnavailableDriver::setUsbParameters(Handle, uint32_t, uint32_t) {
    return status_;
}
Status UnavailableDriver::readEepromWord(Handle, uint32_t, uint16_t &) {
    return status_;
}
Status UnavailableDriver::spiChannelCount(uint32_t &) {
    return status_;
}
Status UnavailableDriver::spiChannelInfo(uint32_t, SpiChannelInfo_t &) {
    return status_;
}
Status UnavailableDriver::spiOpen(uint32_t, SpiHandle &) {
    return status_;
}
Status UnavailableDriver::spiInit(SpiHandle, const SpiConfig_t &) {
    return status_;
}
Status UnavailableDriver::spiClose(SpiHandle) {
    return status_;
}
Status UnavailableDriver::spiRead(SpiHandle, uint8_t *, uint32_t, uint32_t &, uint32_t) {
    return status_;
}
Status UnavailableDriver::spiWrite(SpiHandle, const uint8_t *, uint32_t, uint32_t &, uint32_t) {
    return status_;
}
Status UnavailableDriver::gpioWrite(SpiHandle, uint8_t, uint8_t) {
    return status_;
}

} // namespace ftdi
