// Connection lifecycle of MessageDispatcher: working memory, FTDI channels,
// threads, reset pulses, EEPROM access mode and the dither buffer.
#include "devicelib/messagedispatcher.h"

#include "devicelib/ftdiaccess.h"
#include "devicelib/ftdieeprom.h"
#include "devicelib/spichannel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <new>
#include <random>
#include <system_error>

#ifdef __linux__
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vx4CommLib {

namespace {

using namespace std::chrono_literals;

// The same pause serves three places: between the two bit-mode switches when a channel opens,
// between the reset pulses, and around the first full message in connect. Changing it shifts all
// of them.
constexpr auto resetSettleTime = 10ms;
// An FTDI chip hands over a partly filled buffer when this timer runs out, so a small value bounds
// the delay of short packets.
constexpr uint8_t latencyTimerMs = 2;
constexpr uint32_t usbTransferBytes = 4096;
constexpr uint32_t fifoUsbTransferBytes = 65536;
// Exclusive upper bound for address plus size in validEepromLayout.
constexpr uint32_t eepromBytes = 2048;

// Returns false instead of throwing when memory runs out. Elements of arithmetic type are left
// uninitialized, so a caller that needs zeros has to fill them. The new block is obtained before
// the old one is freed, so replacing a buffer briefly needs room for both.
template <class T> bool allocate(std::unique_ptr<T[]> &buffer, size_t count) {
    buffer.reset(new (std::nothrow) T[count]);
    return buffer != nullptr;
}

// Asks the system to back a large buffer with huge pages where it can (Linux
// with transparent huge pages on request): the output rings are written a
// row at a time over hours, and with small pages every 4 KiB of them costs a
// page fault the first time round and a translation-buffer miss ever after.
// Only whole pages inside the buffer are advised; elsewhere this does nothing.
template <class T> void adviseHugePages(const std::unique_ptr<T[]> &buffer, size_t count) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const long pageBytes = sysconf(_SC_PAGESIZE);
    if (pageBytes <= 0 || !buffer) {
        return;
    }
    const auto page = static_cast<uintptr_t>(pageBytes);
    const auto begin = reinterpret_cast<uintptr_t>(buffer.get());
    const uintptr_t end = begin + count * sizeof(T);
    // Rounds the start up and the end down to page borders. With 4096-byte pages, a buffer from
    // 5000 to 20000 gives first = 8192 and last = 16384, so two whole pages are advised.
    const uintptr_t first = (begin + page - 1) / page * page;
    const uintptr_t last = end / page * page;
    // A buffer inside a single page yields last below first, for example 4096 and 8192 for bytes
    // 5000 to 6000. The unsigned difference would then wrap to a huge length.
    if (last > first) {
        // Advice only: a refusal leaves ordinary pages.
        (void)madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
    }
#else
    (void)buffer;
    (void)count;
#endif
}

// Checks the first count entries and ignores surplus ones. Sizes run from 1 to 4 because values
// travel in a uint32_t.
bool validEepromLayout(const std::vector<uint32_t> &addresses, const std::vector<uint32_t> &sizes, size_t count) {
    if (addresses.size() < count || sizes.size() < count) {
        return false;
    }
    for (size_t i = 0; i < count; i++) {
        // The address is tested by itself before the sum, because address 0xFFFFFFFF plus size 1
        // wraps to 0 and would pass the sum test. At the upper end, address 2046 with size 2 is
        // accepted and with size 3 refused.
        if (sizes[i] < 1 || sizes[i] > 4 || addresses[i] >= eepromBytes || addresses[i] + sizes[i] > eepromBytes) {
            return false;
        }
    }
    return true;
}

} // namespace

// ---- Working memory -------------------------------------------------------------

ErrorCodes_t MessageDispatcher::initialize() {
    if (totalChannelsNum == 0 || rxPacketBytes == 0) {
        return ErrorInitializationFailed;
    }
    // Widened before multiplying, so the product is computed in size_t.
    const size_t rowValues = static_cast<size_t>(outputRingFrames) * totalChannelsNum;
    {
        // The receive buffers are replaced under rxMutex. If one allocation fails, those already
        // made stay in their members until deinitialize or another initialize releases them.
        std::lock_guard<std::mutex> lock(rxMutex);
        if (!allocate(outputBuffer, outputBufferValues) || !allocate(outputUnfilteredBuffer, outputBufferValues) ||
            !allocate(rxRawBuffer, rxRawBufferSize) || !allocate(outputFilteredRows, rowValues) ||
            !allocate(outputUnfilteredRows, rowValues) || !allocate(ditherBuffer, ditherBufferSize)) {
            return ErrorInitializationFailed;
        }
        adviseHugePages(outputFilteredRows, rowValues);
        adviseHugePages(outputUnfilteredRows, rowValues);
        // Real devices add no dither; conversions before connect read zeros.
        std::fill_n(ditherBuffer.get(), ditherBufferSize, 0.0);
    }
    // Unlike allocate, the vectors throw when memory runs out. The catch turns that into the same
    // error code as above.
    try {
        {
            // This lock ends with its block, before rxMutex is taken below, so the two mutexes are
            // not held together here.
            std::lock_guard<std::mutex> lock(txMutex);
            commandRing.assign(commandRingSize, std::vector<uint8_t>());
            // Reserved slot by slot, since assign copies an empty vector and a copy does not carry
            // capacity over. A message of up to txDataBytes bytes then fits without allocating.
            for (auto &slot : commandRing) {
                slot.reserve(txDataBytes);
            }
            commandRingWriteIdx = 0;
            commandRingPending = 0;
        }
        txScratch.assign(txDataBytes, 0);
        rxPacketScratch.assign(rxPacketBytes, 0);
        std::lock_guard<std::mutex> lock(rxMutex);
        // Six zeroed values per channel.
        iirHistories.assign(static_cast<size_t>(totalChannelsNum) * 6, 0.0);
    } catch (const std::bad_alloc &) {
        return ErrorInitializationFailed;
    }
    // Reached once all buffers exist, so a failed allocation leaves no logs opened by this call.
    openDiagnosticLogs();
    spiEeprom = std::make_unique<SpiChannel>();
    updateRxPollingParameters();
    return Success;
}

// Undoes initialize and may run on a partly initialized object, since resetting empty members is
// harmless. txScratch is released without a lock, so both communication threads must have ended
// first; releaseConnection sees to that. Afterwards connect fails until initialize has run again.
ErrorCodes_t MessageDispatcher::deinitialize() {
    {
        std::lock_guard<std::mutex> lock(rxMutex);
        outputBuffer.reset();
        outputUnfilteredBuffer.reset();
        rxRawBuffer.reset();
        outputFilteredRows.reset();
        outputUnfilteredRows.reset();
        ditherBuffer.reset();
        // Swapping with a temporary gives the memory back, whereas clear would keep the capacity.
        std::vector<double>().swap(iirHistories);
        outputWriteIdx = outputReadIdx = outputAvailablePacketsNum = 0;
        framesParsedSinceStatus = 0;
    }
    {
        std::lock_guard<std::mutex> lock(txMutex);
        std::vector<std::vector<uint8_t>>().swap(commandRing);
        commandRingWriteIdx = commandRingPending = 0;
    }
    // Wakes threads waiting for a ring slot, so they can look at the emptied state.
    txSlotFreed.notify_all();
    std::vector<uint8_t>().swap(txScratch);
    closeDiagnosticLogs();
    // The channel has to be closed while the object still exists, and the flag must follow,
    // because setEepromAccessMode compares against it.
    if (spiEeprom && spiChannelOpen) {
        spiEeprom->close();
        spiChannelOpen = false;
    }
    spiEeprom.reset();
    return Success;
}

// ---- Connect and disconnect -------------------------------------------------------

ErrorCodes_t MessageDispatcher::connect(FtdiEeprom *eeprom) {
    if (connected) {
        return ErrorDeviceAlreadyConnected;
    }
    // Set before the steps that can fail. The early returns below leave it set, so another connect
    // is refused until releaseConnection has cleared it.
    connected = true;
    // Takes ownership of the pointer and drops any earlier object. A call refused above as already
    // connected does not take it, so it stays with the caller.
    this->eeprom.reset(eeprom);
    // Catches a connect without initialize, or after deinitialize has freed the buffers.
    if (!rxRawBuffer || commandRing.size() != commandRingSize) {
        return ErrorInitializationFailed;
    }
    ErrorCodes_t code = initializeFtdiChannels();
    if (code != Success) {
        return code;
    }
    // Zeroes the dither and clears ditherAdded, which getConversionFactors requires before it
    // hands out factors.
    fillDitherBuffer(true);
    initializeCompensations();
    initializeRawDataFilterBuffers();
    // stopCommunicationThreads leaves this flag set, so it has to be cleared before new threads
    // start.
    stopConnectionFlag = false;
    setDigitalFilter(Measurement_t(30.0, noPrefixIndex + 1, "Hz"), true, false);
    code = initializeCommunicationThreads();
    if (code != Success) {
        return code;
    }
    // The reset pulses are not offered by every device; their queueing is.
    const ErrorCodes_t resetCode = resetFpga();
    if (resetCode == ErrorSendMessageFailed) {
        return resetCode;
    }
    vx4::activeClock().sleepFor(resetSettleTime);
    // The coders used there write into txMessage without sending it. The call below then queues
    // the whole start state as one message.
    initializeDevice();
    code = stackOutgoingMessage(txMessage);
    if (code != Success) {
        return code;
    }
    vx4::activeClock().sleepFor(resetSettleTime);
    return awaitConnectMessages();
}

ErrorCodes_t MessageDispatcher::disconnect() {
    // A connection still counts while EEPROM access mode holds the device
    // (the stop flag is set then): it must be possible to end it from there.
    if (!connected) {
        return ErrorDeviceNotConnected;
    }
    releaseConnection();
    return Success;
}

// The order matters: the threads are joined before the buffers and handles they work with
// disappear. Connected is cleared last, once everything has been released.
void MessageDispatcher::releaseConnection() {
    stopCommunicationThreads();
    deinitialize();
    deinitializeFtdiChannels();
    eeprom.reset();
    connected = false;
}

// Opens the receive channel, resets the stream state and then opens or shares the transmit
// channel. The receive offsets are written without a lock, so the communication threads must not
// be running. On failure both handles end up null.
ErrorCodes_t MessageDispatcher::initializeFtdiChannels() {
    ErrorCodes_t code = initializeFtdiChannel(rxHandle, rxChannel);
    if (code != Success) {
        return code;
    }
    // A reopened connection neither parses old bytes nor sends old messages.
    {
        std::lock_guard<std::mutex> lock(txMutex);
        commandRingWriteIdx = 0;
        commandRingPending = 0;
    }
    txLost = false;
    txLossUnreported = false;
    rxRawReadOffset = 0;
    rxRawWriteOffset = 0;
    rxRawPendingBytes = 0;
    rxUnframedBytes.store(0, std::memory_order_relaxed);
    rxDriverBytesSeen.store(0, std::memory_order_relaxed);
    rxBytesReached.store(0, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> lock(arrivalMutex);
        arrivalLooksTaken = 0;
        countReached = false;
    }
    rxSynchronized = false;
    // With one channel for both directions, the two members hold the same handle.
    // deinitializeFtdiChannels relies on their equality to close it once.
    if (txChannel == rxChannel) {
        txHandle = rxHandle;
        return Success;
    }
    code = initializeFtdiChannel(txHandle, txChannel);
    if (code != Success) {
        // Half a connection is of no use, so the receive channel that did open is closed again.
        // txHandle is already null, as initializeFtdiChannel clears it first.
        ftdiCloseLocked(rxHandle);
        rxHandle = nullptr;
    }
    return code;
}

// Opens one channel by its serial number, which is the device id followed by the channel letter:
// "ABC" and 'A' give "ABCA". The handle is passed out after every setting has succeeded; until
// then it stays null, and a channel that cannot be configured is closed here.
ErrorCodes_t MessageDispatcher::initializeFtdiChannel(ftdi::Handle &handle, char channel) {
    handle = nullptr;
    const std::string text = deviceId + channel;
    ftdi::Handle opened = nullptr;
    if (ftdiOpenEx(text.c_str(), ftdiOpenBySerialNumber, opened) != 0 || opened == nullptr) {
        return ErrorDeviceConnectionFailed;
    }
    auto configured = [&]() {
        if (ftdiFifoMode) {
            // FIFO mode goes through a bit-mode reset and a pause before synchronous FIFO is
            // selected.
            if (ftdiSetBitMode(opened, 0x00, ftdi::BitModeReset) != 0) {
                std::printf("FT_SetBitMode FAILED\n");
                return false;
            }
            vx4::activeClock().sleepFor(resetSettleTime);
            if (ftdiSetBitMode(opened, 0x00, ftdi::BitModeSyncFifo) != 0) {
                std::printf("FT_SetBitMode FAILED\n");
                return false;
            }
        }
        if (ftdiSetLatencyTimer(opened, latencyTimerMs) != 0) {
            return false;
        }
        if (ftdiFifoMode) {
            // The two zeros are the XON and XOFF characters, which RTS/CTS flow control does not
            // use.
            if (ftdiSetUsbParameters(opened, fifoUsbTransferBytes, fifoUsbTransferBytes) != 0 ||
                ftdiSetFlowControl(opened, ftdi::FlowRtsCts, 0, 0) != 0) {
                return false;
            }
        } else if (ftdiSetUsbParameters(opened, usbTransferBytes, usbTransferBytes) != 0) {
            return false;
        }
        // Purging comes last, so bytes that arrived while the channel was being set up are dropped
        // too.
        return ftdiPurge(opened, ftdi::PurgeReceive | ftdi::PurgeTransmit) == 0;
    };
    if (!configured()) {
        ftdiCloseLocked(opened);
        return ErrorFtdiConfigurationFailed;
    }
    handle = opened;
    return Success;
}

// Closes whatever is open and nulls both handles even when a close fails, so a second call does
// nothing. A failure does not stop the remaining close; it shows in the returned code.
ErrorCodes_t MessageDispatcher::deinitializeFtdiChannels() {
    ErrorCodes_t code = Success;
    // Must be determined before rxHandle is nulled, otherwise a shared handle would be closed a
    // second time through txHandle.
    const bool shared = txHandle == rxHandle;
    if (rxHandle != nullptr) {
        if (ftdiCloseLocked(rxHandle) != 0) {
            code = ErrorDeviceDisconnectionFailed;
        }
        rxHandle = nullptr;
        if (shared) {
            txHandle = nullptr;
        }
    }
    if (txHandle != nullptr) {
        if (ftdiCloseLocked(txHandle) != 0) {
            code = ErrorDeviceDisconnectionFailed;
        }
        txHandle = nullptr;
    }
    return code;
}

// ---- Threads ----------------------------------------------------------------------

ErrorCodes_t MessageDispatcher::initializeCommunicationThreads() {
    // A repeated call must not assign to a running std::thread, because that ends the program.
    if (threadsStarted) {
        return Success;
    }
    try {
        rxThread = std::thread(&MessageDispatcher::rxFunction, this);
    } catch (const std::system_error &) {
        return ErrorInitializationFailed;
    }
    try {
        txThread = std::thread(&MessageDispatcher::txFunction, this);
    } catch (const std::system_error &) {
        // The receive thread is already running here and has to be stopped and joined. This leaves
        // stopConnectionFlag set.
        stopCommunicationThreads();
        return ErrorInitializationFailed;
    }
#ifdef __linux__
    // Named so that their processor time and wake-ups can be told apart
    // (top -H, /proc/<pid>/task/*/comm).
    pthread_setname_np(rxThread.native_handle(), "vx4 receive");
    // Linux allows 15 characters plus the terminator; a longer name is refused and the thread
    // keeps its old one.
    pthread_setname_np(txThread.native_handle(), "vx4 transmit");
#endif
    threadsStarted = true;
    return Success;
}

// Safe to repeat, as threads that are not joinable are skipped. It must not be called from either
// communication thread, since a thread cannot join itself. The stop flag stays set until connect
// or restartDataChannels clears it.
void MessageDispatcher::stopCommunicationThreads() {
    {
        // Setting the flag under the mutex keeps a thread that has just tested it under the same
        // mutex, and is about to wait, from missing the notification.
        std::lock_guard<std::mutex> lock(txMutex);
        stopConnectionFlag = true;
        txMsgQueued.notify_all();
        txSlotFreed.notify_all();
    }
    if (txThread.joinable()) {
        txThread.join();
    }
    if (rxThread.joinable()) {
        rxThread.join();
    }
    threadsStarted = false;
}

// ---- Device state at connect ---------------------------------------------------------

void MessageDispatcher::initializeCompensations() {
    cFastCompensationStates.assign(currentChannelsNum, false);
    cFastCompensationValues.assign(currentChannelsNum, 0.0);
}

// With clear set, writes zeros; otherwise writes uniform random values. ditherAdded records which
// of the two the buffer holds. Without a buffer, neither changes.
void MessageDispatcher::fillDitherBuffer(bool clear) {
    if (!ditherBuffer) {
        return;
    }
    if (clear) {
        std::fill_n(ditherBuffer.get(), ditherBufferSize, 0.0);
        ditherAdded = false;
        return;
    }
    ditherAdded = true;
    // The seed has one-second resolution, so two fills within the same second produce the same
    // sequence.
    std::mt19937 generator(static_cast<uint32_t>(std::time(nullptr)));
    for (uint32_t i = 0; i < ditherBufferSize; i++) {
        // Maps the 32-bit range onto -0.5 to 0.5, both ends included: 0 gives -0.5 and 4294967295
        // gives 0.5.
        ditherBuffer[i] = generator() / 4294967295.0 - 0.5;
    }
}

// The caller sizes the vectors, and their lengths decide how many channels are filled in.
// gpStepOffsets must be at least as long as gpSteps, because it shares that index. With dither
// added the result is false and the outputs are untouched, as plain factors cannot describe the
// random part.
bool MessageDispatcher::getConversionFactors(double &voltageStep, std::vector<double> &currentSteps,
                                             std::vector<double> &gpSteps, std::vector<double> &gpStepOffsets) const {
    if (ditherAdded) {
        return false;
    }
    voltageStep = relaxedLoad(voltageResolution);
    for (size_t c = 0; c < currentSteps.size(); c++) {
        currentSteps[c] = c < currentResolutions.size() ? relaxedLoad(currentResolutions[c]) : 0.0;
    }
    for (size_t g = 0; g < gpSteps.size(); g++) {
        // Step and offset count as known together; if either is missing, both become 0.0.
        const bool known = g < gpResolutions.size() && g < gpOffsets.size();
        gpSteps[g] = known ? relaxedLoad(gpResolutions[g]) : 0.0;
        gpStepOffsets[g] = known ? relaxedLoad(gpOffsets[g]) : 0.0;
    }
    return true;
}

// Brings txMessage to the default state, skipping features whose coder or options are absent. The
// caller queues the result.
void MessageDispatcher::initializeDevice() {
    if (voltageStimulusLpfOptionsNum != 0 && voltageStimulusLpfCoder != nullptr) {
        voltageStimulusLpfCoder->encode(0, txMessage);
    }
    if (voltageReferenceLpfOptionsNum != 0 && voltageReferenceLpfCoder != nullptr) {
        voltageReferenceLpfCoder->encode(0, txMessage);
    }
    if (defaultProtocol < protocolsNames.size() && selectedProtocolCoder != nullptr) {
        selectedProtocolCoder->encode(defaultProtocol, txMessage);
    }
    for (uint32_t i = 0; i < protocolVoltagesNum && i < protocolVoltageDefaults.size(); i++) {
        setProtocolVoltage(static_cast<uint16_t>(i), protocolVoltageDefaults[i], false);
    }
    for (ProtocolParameterKind_t kind : {ProtocolTimes, ProtocolSlopes, ProtocolFrequencies, ProtocolAdimensionals}) {
        const ProtocolParameterPool_t pool = protocolParameterPool(kind);
        for (uint32_t i = 0; i < *pool.num; i++) {
            // The count may exceed what the lists hold, so an entry lacking a default, range or
            // coder is passed over and the rest still get encoded.
            if (i >= pool.defaults->size() || i >= pool.ranges->size() || i >= pool.coders->size() ||
                (*pool.coders)[i] == nullptr) {
                continue;
            }
            // Works on a copy, so the stored default keeps its own prefix while the coder receives
            // the number in the prefix of its range.
            Measurement_t value = (*pool.defaults)[i];
            value.convertValue((*pool.ranges)[i].prefix);
            (*pool.coders)[i]->encode(value.value, txMessage);
        }
    }
    if (voltageReferenceImplemented) {
        // Must be set before updateVoltageReferenceOffset, which derives the offset from it.
        appliedVoltageReference = Measurement_t(0.0, selectedVoltageReferenceRange.prefix, "V");
        if (selectedVoltageReferenceRangeIdx < voltageReferenceCoders.size() &&
            voltageReferenceCoders[selectedVoltageReferenceRangeIdx] != nullptr) {
            voltageReferenceCoders[selectedVoltageReferenceRangeIdx]->encode(0.0, txMessage);
        }
        updateVoltageReferenceOffset();
    }
}

// Expresses the applied reference in steps of voltageResolution, after converting it to the prefix
// of the selected voltage range. A reference of 100 with a resolution of 0.5 gives 200. Without
// addVoltageReferenceToVoltage the old offset stays.
void MessageDispatcher::updateVoltageReferenceOffset() {
    if (!addVoltageReferenceToVoltage) {
        return;
    }
    Measurement_t reference = appliedVoltageReference;
    reference.convertValue(selectedVoltageRange.prefix);
    const double units = voltageResolution != 0.0 ? reference.value / voltageResolution : 0.0;
    // Converting a double outside the int16_t range is undefined, so 40000 steps are held at
    // 32767, and a result that is not finite becomes 0. The cast below cuts fractions toward zero.
    const double held = std::isfinite(units) ? std::max(-32768.0, std::min(32767.0, units)) : 0.0;
    voltageReferenceOffset = static_cast<int16_t>(held);
}

// ---- Reset pulses -------------------------------------------------------------------

ErrorCodes_t MessageDispatcher::pulseCoder(BoolCoder *coder) {
    // A pulse is two queued messages, one with the bit set and one with it cleared. The second is
    // attempted even if the first fails, and txMessage ends with the bit at 0, so later messages
    // do not raise it again. The first error is the one returned.
    coder->encode(1, txMessage);
    const ErrorCodes_t raised = stackOutgoingMessage(txMessage);
    coder->encode(0, txMessage);
    const ErrorCodes_t lowered = stackOutgoingMessage(txMessage);
    return raised != Success ? raised : lowered;
}

// Runs every available pulse even after a failure and reports the earliest error. The synchronous
// reset and its pause apply where that coder exists.
ErrorCodes_t MessageDispatcher::resetFpga() {
    if (fpgaResetCoder == nullptr) {
        return ErrorFeatureNotImplemented;
    }
    ErrorCodes_t code = pulseCoder(fpgaResetCoder);
    if (fpgaSyncResetCoder != nullptr) {
        vx4::activeClock().sleepFor(resetSettleTime);
        const ErrorCodes_t syncCode = pulseCoder(fpgaSyncResetCoder);
        code = code != Success ? code : syncCode;
    }
    const ErrorCodes_t frontEndCode = resetFrontEndLogic();
    return code != Success ? code : frontEndCode;
}

// Like resetFpga, but without the synchronous reset pulse and its pause.
ErrorCodes_t MessageDispatcher::restartFpga() {
    if (fpgaResetCoder == nullptr) {
        return ErrorFeatureNotImplemented;
    }
    const ErrorCodes_t code = pulseCoder(fpgaResetCoder);
    const ErrorCodes_t frontEndCode = resetFrontEndLogic();
    return code != Success ? code : frontEndCode;
}

// An absent front-end reset counts as Success, so it does not turn an otherwise good resetFpga or
// restartFpga into an error.
ErrorCodes_t MessageDispatcher::resetFrontEndLogic() {
    if (!resetFrontEndLogicImplemented || frontEndResetCoder == nullptr) {
        return Success;
    }
    return pulseCoder(frontEndResetCoder);
}

ErrorCodes_t MessageDispatcher::resetDigitalOffsetCompensations() {
    if (!digitalOffsetCompensationResetImplemented || digitalOffsetCompensationResetCoder == nullptr) {
        return ErrorFeatureNotImplemented;
    }
    return pulseCoder(digitalOffsetCompensationResetCoder);
}

// ---- EEPROM access mode ----------------------------------------------------------------

ErrorCodes_t MessageDispatcher::setEepromAccessMode(bool on) {
    if (!spiEeprom) {
        return ErrorEepromNotConnected;
    }
    // Already in the requested mode: returning here keeps running threads and open channels
    // undisturbed.
    if (on == spiChannelOpen) {
        return Success;
    }
    if (on) {
        // The threads have to be joined before their handles are closed. The data channels are
        // then released before the SPI channel is opened.
        stopCommunicationThreads();
        deinitializeFtdiChannels();
        if (!spiEeprom->open(deviceId + spiChannel)) {
            // Give the device its data channels back rather than leave it with none.
            if (connected) {
                restartDataChannels();
            }
            return ErrorEepromNotConnected;
        }
        rxDataSeen = false;
        spiChannelOpen = true;
        return Success;
    }
    // If closing fails, spiChannelOpen stays true, so the mode is unchanged and the call can be
    // repeated.
    if (!spiEeprom->close()) {
        return ErrorEepromReadFailed;
    }
    spiChannelOpen = false;
    // Without a connection there are no data channels to bring back.
    return connected ? restartDataChannels() : Success;
}

// Expects the threads stopped and the data channels closed, as setEepromAccessMode leaves them.
// The buffers from initialize are reused.
ErrorCodes_t MessageDispatcher::restartDataChannels() {
    const ErrorCodes_t code = initializeFtdiChannels();
    if (code != Success) {
        return code;
    }
    stopConnectionFlag = false;
    const ErrorCodes_t threadsCode = initializeCommunicationThreads();
    if (threadsCode != Success) {
        return threadsCode;
    }
    // txMessage still holds the last encoded state, so it is queued again after the reset. Success
    // therefore means that channels and threads are running, not that these messages were queued.
    resetFpga();
    stackOutgoingMessage(txMessage);
    return Success;
}

ErrorCodes_t MessageDispatcher::readEeprom(std::vector<uint32_t> &values, std::vector<uint32_t> addresses,
                                           std::vector<uint32_t> sizes) {
    if (!spiEeprom || !spiChannelOpen) {
        return ErrorEepromNotConnected;
    }
    if (sizes.size() != addresses.size() || !validEepromLayout(addresses, sizes, addresses.size())) {
        return ErrorValueOutOfRange;
    }
    // Collected separately, so a read that fails halfway leaves the caller's values as they were.
    std::vector<uint32_t> read(addresses.size(), 0);
    for (size_t i = 0; i < addresses.size(); i++) {
        uint8_t bytes[4] = {};
        if (!spiEeprom->spiEepromRead(bytes, static_cast<uint16_t>(addresses[i]), sizes[i])) {
            return ErrorEepromReadFailed;
        }
        for (uint32_t b = 0; b < sizes[i]; b++) {
            // The first byte is the most significant: 0x12 followed by 0x34 becomes 0x1234.
            read[i] = (read[i] << 8) | bytes[b];
        }
    }
    values = std::move(read);
    return Success;
}

// The number of values decides how many entries are handled; the other lists may be longer. Each
// entry is read first and written if it differs, which spares the EEPROM needless write cycles. If
// a later entry fails, earlier ones stay written.
ErrorCodes_t MessageDispatcher::writeEeprom(std::vector<uint32_t> values, std::vector<uint32_t> addresses,
                                            std::vector<uint32_t> sizes) {
    if (!spiEeprom || !spiChannelOpen) {
        return ErrorEepromNotConnected;
    }
    if (!validEepromLayout(addresses, sizes, values.size())) {
        return ErrorValueOutOfRange;
    }
    for (size_t i = 0; i < values.size(); i++) {
        uint8_t bytes[4] = {};
        if (!spiEeprom->spiEepromRead(bytes, static_cast<uint16_t>(addresses[i]), sizes[i])) {
            return ErrorEepromReadFailed;
        }
        uint32_t present = 0;
        for (uint32_t b = 0; b < sizes[i]; b++) {
            present = (present << 8) | bytes[b];
        }
        // Keeps the bits that fit the entry: size 2 gives 0xFFFF. Size 4 needs its own case,
        // because shifting a 32-bit value by 32 is undefined.
        const uint32_t mask = sizes[i] == 4 ? 0xFFFFFFFFu : (1u << (8 * sizes[i])) - 1u;
        if (present == (values[i] & mask)) {
            continue;
        }
        for (uint32_t b = 0; b < sizes[i]; b++) {
            // Reverses the byte order used for reading: 0x1234 with size 2 is shifted by 8 for
            // 0x12, then by 0 for 0x34. Higher bits are dropped.
            bytes[b] = static_cast<uint8_t>(values[i] >> (8 * (sizes[i] - 1 - b)));
        }
        if (!spiEeprom->spiEepromWrite(bytes, static_cast<uint16_t>(addresses[i]), sizes[i])) {
            return ErrorEepromReadFailed;
        }
    }
    return Success;
}

} // namespace vx4CommLib
