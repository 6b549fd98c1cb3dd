#include "tclib/serialport.h"

#include <mutex>
#include <utility>

namespace corvel {

namespace {

// Reads never wait: the interface reads only what the port reports waiting.
// A write needs a time-out of its own: on POSIX systems the serial library
// writes nothing at all when it has none. A frame is a few bytes, sent in
// milliseconds at the controller's baud rate.
constexpr std::uint32_t kWriteTimeoutMs = 100;

class LibrarySerialPort final : public SerialPort {
public:
    LibrarySerialPort()
        : port_(std::make_unique<serial::Serial>("", 9600, serial::Timeout(0, 0, 0, kWriteTimeoutMs, 0),
                                                 serial::eightbits, serial::parity_none, serial::stopbits_one,
                                                 serial::flowcontrol_none)) {}

    ~LibrarySerialPort() override {
        try {
            if (port_->isOpen()) {
                port_->close();
            }
        } catch (const std::exception &) {
            // The serial library closes again from its own destructor and would
            // throw out of it; a descriptor that cannot be closed is left behind
            // instead of ending the process.
            (void)port_.release();
        }
    }

    void setPort(const std::string &port) override { port_->setPort(port); }
    std::string getPort() const override { return port_->getPort(); }
    void setBaudrate(std::uint32_t baudrate) override { port_->setBaudrate(baudrate); }
    void setBytesize(serial::bytesize_t bytesize) override { port_->setBytesize(bytesize); }
    void setParity(serial::parity_t parity) override { port_->setParity(parity); }
    void setStopbits(serial::stopbits_t stopbits) override { port_->setStopbits(stopbits); }

    void open() override { port_->open(); }
    bool isOpen() const override { return port_->isOpen(); }
    void close() override { port_->close(); }

    std::size_t available() override { return port_->available(); }
    std::string read(std::size_t size) override { return port_->read(size); }
    std::size_t write(const std::string &data) override { return port_->write(data); }
    void flushInput() override { port_->flushInput(); }
    void flushOutput() override { port_->flushOutput(); }

private:
    std::unique_ptr<serial::Serial> port_;
};

std::mutex factoryMutex;
SerialPortFactory installedFactory;

} // namespace

std::unique_ptr<SerialPort> createSerialPort() {
    SerialPortFactory factory;
    {
        std::lock_guard<std::mutex> lock(factoryMutex);
        factory = installedFactory;
    }
    if (factory) {
        if (auto port = factory()) {
            return port;
        }
    }
    return std::make_unique<LibrarySerialPort>();
}

void setSerialPortFactory(SerialPortFactory factory) {
    std::lock_guard<std::mutex> lock(factoryMutex);
    installedFactory = std::move(factory);
}

} // namespace corvel
