#pragma once
// An independent Modbus RTU slave for the tests: the system's libmodbus on
// the master side of a pseudo-terminal (modbus_set_socket), answering from
// its own register map on a thread of its own. libmodbus drops any request
// whose CRC is wrong, so every answer it gives proves the request's framing.
#include "SerialFixture.h"

#include <modbus.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

namespace devicestest {

class ModbusSlavePeer {
public:
    explicit ModbusSlavePeer(int address) {
        // The device name is never opened: the pty master is handed over below.
        context_ = modbus_new_rtu("/dev/null", 57600, 'N', 8, 1);
        mapping_ = modbus_mapping_new(64, 64, 16, 16);
        if (context_ != nullptr) {
            modbus_set_slave(context_, address);
            modbus_set_socket(context_, far_.fd());
            modbus_set_indication_timeout(context_, 0, 100000);
        }
        thread_ = std::thread([this] { serve(); });
    }
    ~ModbusSlavePeer() {
        stop_ = true;
        thread_.join();
        modbus_set_socket(context_, -1); // the pty master belongs to far_
        modbus_free(context_);
        modbus_mapping_free(mapping_);
    }
    ModbusSlavePeer(const ModbusSlavePeer&) = delete;
    ModbusSlavePeer& operator=(const ModbusSlavePeer&) = delete;

    bool ready() const { return context_ != nullptr && mapping_ != nullptr && !far_.slavePath().empty(); }
    const std::string& slavePath() const { return far_.slavePath(); }

    void setInput(int index, bool on) {
        std::lock_guard lock(mutex_);
        mapping_->tab_input_bits[index] = on ? 1 : 0;
    }
    void setInputRegister(int index, std::uint16_t value) {
        std::lock_guard lock(mutex_);
        mapping_->tab_input_registers[index] = value;
    }
    int coil(int index) const {
        std::lock_guard lock(mutex_);
        return mapping_->tab_bits[index];
    }
    // Requests answered so far.
    int answered() const { return answered_.load(); }

private:
    void serve() {
        std::uint8_t request[MODBUS_RTU_MAX_ADU_LENGTH];
        while (!stop_ && context_ != nullptr) {
            const int length = modbus_receive(context_, request);
            if (length <= 0) {
                // A time-out, a frame for another slave or with a bad CRC; before
                // the component opens its side the pty reports errors at once.
                if (length < 0 && errno != ETIMEDOUT) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                continue;
            }
            std::lock_guard lock(mutex_);
            if (modbus_reply(context_, request, length, mapping_) > 0) {
                ++answered_;
            }
        }
    }

    PtyFarEnd far_;
    modbus_t* context_ = nullptr;
    modbus_mapping_t* mapping_ = nullptr;
    mutable std::mutex mutex_;
    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    std::thread thread_;
};

} // namespace devicestest
