#ifndef VX4_DEVICELIB_CODERS_ENSEMBLECODER_H
#define VX4_DEVICELIB_CODERS_ENSEMBLECODER_H

#include "devicelib/coders/boolcoder.h"

#include <initializer_list>

namespace vx4CommLib {

// A setting whose code is split over several separate fields. The value picks
// a code from the table (the first code when it is beyond it); the code's
// least significant bits go to the first sub-coder added, each sub-coder
// taking as many bits as its field is wide. The ensemble has no field of its
// own and does not own its sub-coders: they must outlive it.
class EnsembleCoder : public BoolCoder {
public:
    EnsembleCoder();
    EnsembleCoder(std::initializer_list<BoolCoder *> coders, std::initializer_list<uint32_t> codes);

    void addCoder(BoolCoder *coder);
    void addCode(uint32_t code);
    const std::vector<BoolCoder *> &getCoders() const { return coders; }
    const std::vector<uint32_t> &getCodes() const { return codes; }

    void encode(uint32_t value, std::vector<uint8_t> &message) override;
    // The first index whose code the sub-fields hold; the number of codes when none does.
    uint32_t decode(const std::vector<uint8_t> &message) const override;

protected:
    std::vector<BoolCoder *> coders;
    std::vector<uint32_t> codes;
};

} // namespace vx4CommLib

#endif
