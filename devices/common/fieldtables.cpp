/*
 * Supplies the framing and the rate and range tables that device layouts pass to the definition
 * builder. Each table is a function-local static, built on first call and returned by const
 * reference, so callers share one copy.
 */
#include "devices/common/fieldtables.h"

namespace vx4CommLib {

Framing_t channelBFraming(bool legacyFrame, uint16_t currentChannelsNum, uint16_t gpChannelsNum, uint16_t txDataBytes,
                          uint32_t infoRegistersNum) {
    const uint32_t syncWord = legacyFrame ? legacyFrameSyncWord : newFrameSyncWord;
    // Filled by position in Framing_t order, where infoRegistersNum precedes txDataBytes, the
    // reverse of the parameters.
    return {dataChannel, dataChannel,        syncWord,      commandSyncByte,  legacyFrame, 16,
            1,           currentChannelsNum, gpChannelsNum, infoRegistersNum, txDataBytes};
}

const std::vector<SamplingRate_t> &sevenSamplingRates() {
    // Each period is 1000 / realKHz: 1000 / 1.220703125 = 819.2 µs.
    static const std::vector<SamplingRate_t> rates = {
        {1.25, 1.220703125, 819.2}, {5.0, 4.8828125, 204.8}, {10.0, 9.765625, 102.4}, {20.0, 19.53125, 51.2},
        {50.0, 50.0, 20.0},         {100.0, 100.0, 10.0},    {200.0, 200.0, 5.0},
    };
    return rates;
}

const std::vector<SamplingRate_t> &eightSamplingRates() {
    // The 2.5 kHz entry shifts later indexes: 5 kHz is 2 here, 1 in the seven-rate table.
    static const std::vector<SamplingRate_t> rates = {
        {1.25, 1.220703125, 819.2}, {2.5, 2.44140625, 409.6}, {5.0, 4.8828125, 204.8}, {10.0, 9.765625, 102.4},
        {20.0, 19.53125, 51.2},     {50.0, 50.0, 20.0},       {100.0, 100.0, 10.0},    {200.0, 200.0, 5.0},
    };
    return rates;
}

const std::vector<CurrentRange_t> &decadeCurrentRanges() {
    static const std::vector<CurrentRange_t> ranges = {
        {200.0, picoPrefix},
        {2.0, nanoPrefix},
        {20.0, nanoPrefix},
        {200.0, nanoPrefix},
    };
    return ranges;
}

} // namespace vx4CommLib
