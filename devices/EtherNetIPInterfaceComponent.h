#pragma once
// A sensor with an EtherNet/IP interface: gives it an address with the
// component's own DHCP server, opens an explicit-messaging connection through
// the scanner library "EIPC_DLL.DLL", reads and writes its parameters by
// command number and polls the magnet position into data value 0.
#include "core/BaseComponent.h"
#include "devices/DhcpServer.h"
#include "platform/Event.h"
#include "platform/PeriodicTimer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class VendorLibrary;

namespace eipcomponent {
// Build-time defaults of the settings SensorMacPrefix, VendorId and UnlockValue.
inline constexpr const char* defaultMacPrefix = "02:4F:52";
inline constexpr std::uint16_t defaultVendorId = 0x05A1;
inline constexpr std::int32_t defaultUnlockValue = 0x5A3C0F96;
// A request whose answer never came stops gating new requests after this long.
inline constexpr std::uint64_t pendingExpiryMs = 2000;
} // namespace eipcomponent

class EtherNetIPInterfaceComponent : public BaseComponent {
public:
    EtherNetIPInterfaceComponent();
    ~EtherNetIPInterfaceComponent() override;

    // The common values, then IPAddress (sensor address text and DHCP base),
    // DHCPServer (1; 0 switches the server off), DHCPInterface,
    // SensorMacPrefix, VendorId and UnlockValue.
    void readConfig(Registry* key) override;
    void init() override;
    int executeCommand(int command, const std::string& text) override;
    int getDataCount() override { return 1; }
    BaseDialog* getControlDialog() override;
    // The last read's value as "%d": 1 once the answer came, 0 after a
    // refused request or 500 ms without an answer.
    int serialRead(std::uint8_t* buffer, int length) override;
    // Value 0 is the last position (sensor value / 1000), written by the library's thread.
    double getDataDouble(int index) override;

    // The DHCP server's ports, interface look-up and broadcast target
    // (tests); takes effect at init.
    void setDhcpServerSettings(const dhcp::ServerSettings& settings, std::uint32_t broadcastTarget);
    // The one component of this class in the process, or null.
    static EtherNetIPInterfaceComponent* instance();

    bool isConnected() const { return connected_; }
    std::string sensorAddressText() const;
    dhcp::DhcpServer* dhcpServer() { return dhcp_.get(); }

    // From the library's receive thread and the DHCP thread.
    void onResponse(const std::uint8_t* record);
    void onAssigned(std::uint32_t address);

private:
    struct Entries;

    bool requestPending();
    int sendRequest(bool write);
    int connect();
    void disconnect();
    void loadLibrary();
    void startDhcp();

    std::unique_ptr<VendorLibrary> library_;
    std::unique_ptr<Entries> entries_;
    std::unique_ptr<dhcp::DhcpServer> dhcp_;
    dhcp::ServerSettings dhcpSettings_;
    std::uint32_t broadcastTarget_ = dhcp::broadcastAddress;
    platform::Event response_;
    platform::PeriodicTimer timer_;
    std::mutex connectionMutex_; // connect and disconnect, from callers and the DHCP thread
    mutable std::mutex addressMutex_;
    std::string sensorAddress_;
    std::string baseAddressText_;
    std::string dhcpInterface_;
    std::string macPrefixText_ = eipcomponent::defaultMacPrefix;
    int dhcpServerOn_ = 1;
    std::uint16_t vendorId_ = eipcomponent::defaultVendorId;
    std::int32_t unlockValue_ = eipcomponent::defaultUnlockValue;

    std::atomic<bool> pending_{false};
    std::atomic<std::uint64_t> pendingSince_{0};
    std::atomic<bool> writeRequest_{false};
    std::atomic<bool> sendError_{false};
    std::atomic<bool> answered_{false};
    std::atomic<bool> writeOk_{false};
    std::atomic<int> currentCommand_{0};
    std::atomic<int> parameterNumber_{0};
    std::atomic<std::int32_t> writeValue_{0};
    std::atomic<std::int32_t> lastValue_{0};
    std::atomic<double> position_{0.0};
    std::atomic<int> dataPump_{0};
    std::atomic<int> writeConfirmed_{0};
    std::atomic<std::uint64_t> assignmentTime_{0};
    std::atomic<bool> networkEnabled_{false};
    std::atomic<bool> connected_{false};
    std::atomic<std::uint16_t> connection_{0};
    bool initialised_ = false;
};
