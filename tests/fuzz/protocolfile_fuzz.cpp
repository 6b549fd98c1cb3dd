// Protocol parameter files as a user could hand them over: any bytes are
// either refused or read into a header, a protocol and finite parameters.
#include "controls/protocolparameterfile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray contents(reinterpret_cast<const char *>(data), static_cast<int>(size));
    // Protocols 0 to 7 take as many parameters as their index; others are refused.
    const ParsedProtocolFile_t parsed = parseProtocolFile(contents, [](bool readable, int protocol) {
        return readable && protocol >= 0 && protocol < 8 ? protocol : -1;
    });
    if (parsed.body == ParsedProtocolFile_t::Protocol) {
        if (parsed.file.protocol < 0 || parsed.file.protocol >= 8 ||
            parsed.file.parameters.size() != static_cast<size_t>(parsed.file.protocol)) {
            std::abort();
        }
        for (const auto &parameter : parsed.file.parameters) {
            if (!std::isfinite(parameter.second)) {
                std::abort();
            }
        }
        // What was read writes back and reads again the same.
        const ParsedProtocolFile_t again =
            parseProtocolFile(formatProtocolFile(parsed.file), [](bool, int p) { return p; });
        if (again.body != ParsedProtocolFile_t::Protocol || !(again.file.header == parsed.file.header) ||
            again.file.parameters.size() != parsed.file.parameters.size()) {
            std::abort();
        }
    }
    return 0;
}
