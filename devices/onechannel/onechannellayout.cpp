#include "devices/onechannel/onechannellayout.h"

namespace vx4CommLib {
namespace onechannel {

Framing_t framing(bool legacyFrame, uint16_t txDataBytes, uint32_t infoRegistersNum) {
    return channelBFraming(legacyFrame, 1, 0, txDataBytes, infoRegistersNum);
}

void narrowVoltages(std::vector<ProtocolPoolEntry_t> &pool, std::initializer_list<uint16_t> indexes, double limit) {
    for (uint16_t idx : indexes) {
        if (idx < pool.size()) {
            pool[idx].range.min = -limit;
            pool[idx].range.max = limit;
        }
    }
}

} // namespace onechannel
} // namespace vx4CommLib
