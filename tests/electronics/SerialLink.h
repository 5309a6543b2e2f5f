#pragma once
// A link component for the serial ASIC object on the real serial layer: a
// platform::SerialPort on a device path (the simulated sensor's
// pseudo-terminal), 600 bit/s 8N1 as the output-wire link runs it, with
// generous read time-outs. Command 14 answers whether the port is open.
#include "core/BaseComponent.h"
#include "platform/SerialPort.h"

#include <string>

namespace electronicstest {

class SerialLink : public BaseComponent {
public:
    bool open(const std::string& device, const std::string& folder) {
        folder_ = folder;
        genericPointer = folder_.data();
        platform::SerialSettings settings;
        settings.baudRate = 600;
        if (!port_.openDevice(device) || !port_.configure(settings))
            return false;
        platform::SerialTimeouts timeouts;
        timeouts.readIntervalTimeout = 500;
        timeouts.readTotalTimeoutConstant = 3000;
        port_.setTimeouts(timeouts);
        return true;
    }
    void serialWrite(const std::uint8_t* data, int length, int purgeFirst) override {
        if (purgeFirst == 1)
            port_.purge(true, true);
        port_.write(data, static_cast<std::size_t>(length));
    }
    int serialRead(std::uint8_t* buffer, int length) override {
        const int got = port_.read(buffer, static_cast<std::size_t>(length));
        return got < 0 ? 0 : got;
    }
    int executeCommand(int command, const std::string&) override {
        return command == 14 && port_.isOpen() ? 1 : 0;
    }

private:
    platform::SerialPort port_;
    std::string folder_;
};

} // namespace electronicstest
