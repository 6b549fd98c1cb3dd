// Switches of MessageDispatcher that are neither ranges, rates nor protocol
// parameters: channel on/off, zap, LEDs, the CFast compensation of the
// compensated channel, the reference-pulse override and the TTL train start.
#include "devicelib/messagedispatcher.h"

#include <cmath>

namespace vx4CommLib {

// Shares setChannelMask with zap. The two differ in the feature flags, coder and state vector they
// hand over, and in the fourth argument: false here, so that `on` is the value, and true in zap,
// which inverts bits instead.
ErrorCodes_t MessageDispatcher::turnChannelOn(uint16_t channelIdx, bool on, bool applyFlagIn) {
    return setChannelMask({channelOnImplemented, allChannelOnImplemented, channelOnCoder, &channelOnStates}, channelIdx,
                          on, false, applyFlagIn);
}

ErrorCodes_t MessageDispatcher::zap(uint16_t channelIdx, bool applyFlagIn) {
    // Each zap inverts the channel's bit: every zap changes the field once.
    return setChannelMask({zapImplemented, allZapImplemented, zapCoder, &zapStates}, channelIdx, false, true,
                          applyFlagIn);
}

ErrorCodes_t MessageDispatcher::turnLedOn(uint16_t ledIdx, bool on) {
    // ledsNum alone decides what is refused. An LED in range that has no coder changes no bit, yet
    // the message is still queued.
    if (ledIdx >= ledsNum) {
        return ErrorValueOutOfRange;
    }
    if (ledIdx < ledsCoders.size() && ledsCoders[ledIdx] != nullptr) {
        ledsCoders[ledIdx]->encode(on ? 1 : 0, txMessage);
    }
    return stackOutgoingMessage(txMessage);
}

ErrorCodes_t MessageDispatcher::setCFastCompensation(Measurement_t value) {
    if (!cFastCompensationControl.implemented) {
        return ErrorFeatureNotImplemented;
    }
    const uint16_t channels = currentChannelsNum;
    const uint16_t target = cFastCompensatedChannel;
    // A target equal to the channel count is valid and selects every channel. With 4 channels, 0
    // to 3 name one channel, 4 names all of them and 5 is refused. NaN and infinities are refused
    // here, before anything is stored or encoded.
    if (target > channels || !std::isfinite(value.value)) {
        return ErrorValueOutOfRange;
    }
    // Converted once, so that the stored values and the coders work in the prefix of the control.
    value.convertValue(cFastCompensationControl.prefix);
    if (cFastCompensationValues.size() < channels) {
        cFastCompensationValues.resize(channels, 0.0);
    }
    // The half-open range [first, end): with 4 channels, target 2 gives 2 to 3 and target 4 gives
    // 0 to 4.
    const uint16_t first = target < channels ? target : 0;
    const uint16_t end = target < channels ? target + 1 : channels;
    for (uint16_t k = first; k < end; k++) {
        // The value is kept even for a channel without a coder.
        cFastCompensationValues[k] = value.value;
        if (k < cFastCompensationCoders.size() && cFastCompensationCoders[k] != nullptr) {
            cFastCompensationCoders[k]->encode(value.value, txMessage);
        }
    }
    return stackOutgoingMessage(txMessage);
}

// Switches compensation for the same channel selection as setCFastCompensation, but through its
// own coders and states, so the stored compensation values are left as they are.
ErrorCodes_t MessageDispatcher::turnCFastCompensationOn(bool on) {
    if (!cFastCompensationControl.implemented) {
        return ErrorFeatureNotImplemented;
    }
    const uint16_t channels = currentChannelsNum;
    const uint16_t target = cFastCompensatedChannel;
    if (target > channels) {
        return ErrorValueOutOfRange;
    }
    if (cFastCompensationStates.size() < channels) {
        cFastCompensationStates.resize(channels, false);
    }
    const uint16_t first = target < channels ? target : 0;
    const uint16_t end = target < channels ? target + 1 : channels;
    for (uint16_t k = first; k < end; k++) {
        cFastCompensationStates[k] = on;
        if (k < cFastCompensationOnCoders.size() && cFastCompensationOnCoders[k] != nullptr) {
            cFastCompensationOnCoders[k]->encode(on ? 1 : 0, txMessage);
        }
    }
    return stackOutgoingMessage(txMessage);
}

ErrorCodes_t MessageDispatcher::overrideReferencePulse(bool on, bool applyFlagIn) {
    if (!overrideReferencePulseImplemented) {
        return ErrorFeatureNotImplemented;
    }
    // Without a coder no bit changes, but the message is queued all the same.
    if (overrideReferencePulseCoder != nullptr) {
        overrideReferencePulseCoder->encode(on ? 1 : 0, txMessage);
    }
    return queueMessage(applyFlagIn);
}

ErrorCodes_t MessageDispatcher::startTtlPulseTrain() {
    if (!ttlPulseTrainImplemented) {
        return ErrorFeatureNotImplemented;
    }
    return pulseStartBit(ttlPulseTrainStartCoder);
}

} // namespace vx4CommLib
