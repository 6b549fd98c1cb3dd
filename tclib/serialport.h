#ifndef CORVEL_TCLIB_SERIALPORT_H
#define CORVEL_TCLIB_SERIALPORT_H

#include <serial.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace corvel {

// The operations of a serial port that the temperature-controller interface
// uses, shaped after serial::Serial: the production port forwards each call to
// a serial::Serial object, and tests put a scripted port in its place. Failures
// are the exceptions serial::Serial throws.
class SerialPort {
public:
    virtual ~SerialPort() = default;

    virtual void setPort(const std::string &port) = 0;
    virtual std::string getPort() const = 0;
    virtual void setBaudrate(std::uint32_t baudrate) = 0;
    virtual void setBytesize(serial::bytesize_t bytesize) = 0;
    virtual void setParity(serial::parity_t parity) = 0;
    virtual void setStopbits(serial::stopbits_t stopbits) = 0;

    virtual void open() = 0;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;

    virtual std::size_t available() = 0;
    virtual std::string read(std::size_t size) = 0;
    virtual std::size_t write(const std::string &data) = 0;
    virtual void flushInput() = 0;
    virtual void flushOutput() = 0;
};

using SerialPortFactory = std::function<std::unique_ptr<SerialPort>()>;

// A new, closed port: empty port name, 9600 baud, read timeouts zero (a read
// never waits), a short write timeout, 8 data bits, no parity, 1 stop bit, no
// flow control.
std::unique_ptr<SerialPort> createSerialPort();

// Replaces the ports that createSerialPort makes (tests); an empty function
// restores serial::Serial ports.
void setSerialPortFactory(SerialPortFactory factory);

} // namespace corvel

#endif
