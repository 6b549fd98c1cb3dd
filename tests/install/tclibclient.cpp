// A program of another project: it sees corvelTClib only through the
// installed header and pkg-config file and runs against the installed library.
// No temperature controller is attached, so every call has its answer without
// hardware.
#include <corveltemperaturecontrolinterface.h>

#include <cstdio>
#include <memory>
#include <string>

int main() {
    int failures = 0;
    auto check = [&failures](bool holds, const char *what) {
        if (!holds) {
            std::fprintf(stderr, "tclib client: %s\n", what);
            ++failures;
        }
    };

    const std::string port = CorvelTemperatureControlInterface::getSerial();
    std::unique_ptr<CorvelTemperatureControlInterface> found(CorvelTemperatureControlInterface::getInterface());
    check((found == nullptr) == port.empty(), "getInterface disagrees with getSerial");

    CorvelTemperatureControlInterface absent("/nonexistent/ttyCorvel");
    CorvelTemperatureControlInterface copy(absent);
    check(!absent.connect(), "a port that does not exist connected");
    check(!absent.isConnected() && !copy.isConnected(), "an unopened port is reported connected");
    double temperature = 0;
    check(!absent.getTemperature(0, temperature), "a temperature was read from no controller");

    if (failures == 0)
        std::printf("tclib client: ok\n");
    return failures == 0 ? 0 : 1;
}
