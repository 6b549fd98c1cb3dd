#ifndef CORVELTEMPERATURECONTROLINTERFACE_H
#define CORVELTEMPERATURECONTROLINTERFACE_H

// Found beside this header, in the sources as where it is installed.
#include "corveltclibexport.h"

#include <chrono>
#include <memory>
#include <string>

namespace corvel {
class SerialPort;
}

// Client of the partner firm's serial temperature controller: finds the
// controller's port by its device description, opens it and speaks the
// controller's ASCII command protocol. Every operation blocks the calling
// thread for the length of its exchanges (at least 300 ms when answered,
// about 4.3 s when not) and never throws; failures are reported by the results.
// A reply counts only when it answers the command sent (it carries that
// command's letter) and holds the fields the operation reads. Three exchanges
// in a row without such a reply (none, another command's, cut short or
// corrupt) close the port: the interface then reports itself disconnected
// until `connect` succeeds again. A reply still due from an exchange that
// gave up early (the sanity check's bound) is waited for and dropped before
// the next command goes out; one that comes later still is dropped as
// another command's reply.
// One thread at a time may use an object.
class CORVELTCLIB_EXPORT CorvelTemperatureControlInterface {
public:
    // A new, unconnected interface on the controller's port; nullptr when no
    // port carries the controller's description. The caller owns the object.
    static CorvelTemperatureControlInterface *getInterface();
    // The name of the first port whose description begins with the
    // controller's description; "" when there is none.
    static std::string getSerial();

    explicit CorvelTemperatureControlInterface(std::string portName);
    // A copy drives a port object of its own on the same port name; when the
    // source is connected, the copy opens its port as well.
    CorvelTemperatureControlInterface(const CorvelTemperatureControlInterface &other);
    CorvelTemperatureControlInterface &operator=(const CorvelTemperatureControlInterface &other);
    ~CorvelTemperatureControlInterface();

    // Opens and configures the port and asks the controller for its status;
    // true once the controller has answered.
    bool connect();
    void disconnect();
    bool isConnected() const;

    // Channels 0 to 9. Temperatures are in degrees Celsius; the controller
    // holds -40 to 150 degrees, and a reading outside that is a failed read.
    bool getTemperature(int channel, double &temperature);
    bool getSetTemperature(int channel, bool &active, double &setTemperature);
    // Channels 0 to 99. Sets the channel's set-point and switches its control
    // on or off; the controller's reply is not examined. A temperature outside
    // -40 to 150 degrees is refused: nothing is sent.
    void setTemperature(int channel, double temperature, bool active);
    bool isControlActive();
    // Checks the controller's error state, clears the errors that may be
    // cleared and re-sends the set-point when the controller's control state
    // differs from `active`; false when an error remains or nothing answers.
    // Returns within 3 s, however slow the controller.
    bool sanityCheck(int channel, bool active, double setTemperature);
    void saveStateDefault();

private:
    std::string checksum(std::string text);
    std::string convert(const std::string &bytes);
    std::string getStatus(std::string &frame);
    bool checkSanity(int channel, bool active, double setTemperature);
    void handleDisconnection();
    double hexStringToDouble(std::string text, bool isSigned);
    long hexStringToInt(const std::string &text, bool isSigned);
    // One exchange: the reply to `frame`, "" when none came, when it is
    // another command's reply or when `isUsable` (when given) finds it cut
    // short or corrupt. Counts the exchanges without a usable reply.
    std::string manageTxRx(const std::string &frame, bool (*isUsable)(const std::string &reply) = nullptr);
    // Reads and drops what arrives until the reply of an exchange that gave
    // up early can no longer come; only in calls without a bound (`until`).
    void drainLateReply(std::chrono::steady_clock::time_point until);
    std::string readData();
    std::string readData(std::chrono::steady_clock::time_point until);
    bool resetError();
    void writeData(const std::string &frame);

    std::unique_ptr<corvel::SerialPort> port;
    bool connected;
    // Exchanges without an answer since the last answered one.
    int failedExchanges;
    // When the call in progress must have returned; the latest time point
    // for calls without such a bound.
    std::chrono::steady_clock::time_point callDeadline;
    // Until when the reply of an exchange that gave up before its end may
    // still arrive.
    std::chrono::steady_clock::time_point lateReplyUntil;
};

#endif
