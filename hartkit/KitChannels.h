#pragma once
// The kit's bookkeeping: open ports (shared by every channel on the same
// device), channels with their configuration, and completed services waiting
// to be fetched. All tables are guarded; a transaction holds only its port.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hartkit/DaVadiDod72.h"
#include "hartkit/HartMaster.h"
#include "platform/SerialPort.h"

namespace hartkit {

using ConfigRecord = std::array<std::uint8_t, BHDRV_CONFIG_SIZE>;
using ConnectionRecord = std::array<std::uint8_t, BHDRV_CONNECTION_SIZE>;
using ConfirmationRecord = std::array<std::uint8_t, BHDRV_CONFIRMATION_SIZE>;

// One open serial port and what is known about the devices on it.
struct KitPort {
    std::string path;
    platform::SerialPort serial;
    std::mutex busy; // one transaction at a time on the wire
    HartMaster master{serial};
    // Preambles each device asked for in its command 0 answer, by long address.
    std::map<std::vector<std::uint8_t>, unsigned> devicePreambles;
};

struct KitChannel {
    std::shared_ptr<KitPort> port;
    ConfigRecord config{};
};

ConfigRecord defaultConfig();
MasterTiming timingFrom(const ConfigRecord& config);

class KitChannels {
public:
    static KitChannels& instance();

    // A channel handle, or -1 (the reason is traced).
    int open(int comNumber);
    bool close(int channel);
    // A copy of the channel (its port stays alive while the copy is held).
    bool find(int channel, KitChannel& out);
    bool setConfig(int channel, const ConfigRecord& config);

    int storeConnection(const ConnectionRecord& record);
    int storeConfirmation(const ConfirmationRecord& record);
    bool takeConnection(int service, ConnectionRecord& out);
    bool takeConfirmation(int service, ConfirmationRecord& out);

private:
    int nextService();

    std::mutex mutex_;
    std::map<int, KitChannel> channels_;
    std::map<std::string, std::weak_ptr<KitPort>> ports_;
    int nextChannel_ = 1;
    int nextService_ = 1;
    // Services nobody fetched are dropped, oldest first, beyond this many.
    static constexpr std::size_t maxPendingServices = 256;
    std::map<int, ConnectionRecord> connections_;
    std::map<int, ConfirmationRecord> confirmations_;
};

} // namespace hartkit
