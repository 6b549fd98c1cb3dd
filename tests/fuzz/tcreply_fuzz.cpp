// Replies of the serial temperature controller, however garbled: the
// interface answers every call in bounded virtual time, reports failed reads
// instead of out-of-range temperatures, and never throws. The input is split
// at its first byte 0xFF into the reply to the status request and the reply
// to every later frame.
#include "tclib/corveltemperaturecontrolinterface.h"
#include "tests/tclib/scriptedport.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

void expectHoldable(bool read, double temperature) {
    if (read && !(temperature >= -40.0 && temperature <= 150.0)) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);
    const size_t split = std::min(input.find('\xFF'), input.size());
    const std::string statusReply = input.substr(0, split);
    const std::string laterReply = split < input.size() ? input.substr(split + 1) : std::string();

    vx4test::VirtualTcClock clock;
    vx4test::ScriptedLine line(clock);
    bool first = true;
    line.responder = [&](const std::string &) {
        const std::string &reply = first ? statusReply : laterReply;
        first = false;
        return std::vector<vx4test::Arrival_t>{{5ms, reply}};
    };
    corvel::setSerialPortFactory([&line] { return line.makePort(); });
    {
        CorvelTemperatureControlInterface controller("/dev/ttyFUZZ");
        if (controller.connect()) {
            double temperature = 0.0;
            expectHoldable(controller.getTemperature(0, temperature), temperature);
            bool active = false;
            expectHoldable(controller.getSetTemperature(1, active, temperature), temperature);
            controller.isControlActive();
            const auto before = clock.now();
            controller.sanityCheck(0, true, 25.0);
            if (clock.now() - before > 3s) {
                std::abort(); // the sanity check is bounded whatever the controller says
            }
            controller.setTemperature(0, 25.0, true);
            controller.saveStateDefault();
        }
    }
    corvel::setSerialPortFactory(nullptr);
    return 0;
}
