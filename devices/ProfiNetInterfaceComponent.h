#pragma once
// A sensor on PROFINET through the maker's access library "OstrelPnioCom.dll":
// addresses set by command, connect and disconnect, the position read into
// data value 0.
#include "core/BaseComponent.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class VendorLibrary;
class PnioInterface;

namespace pniocomponent {
// The station's hardware address until command 10 sets another.
inline constexpr std::array<std::uint8_t, 6> defaultStationMac{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
} // namespace pniocomponent

class ProfiNetInterfaceComponent : public BaseComponent {
public:
    ProfiNetInterfaceComponent();
    ~ProfiNetInterfaceComponent() override;

    void readConfig(Registry* key) override;
    void init() override;
    int executeCommand(int command, const std::string& text) override;
    int getDataCount() override { return 1; }
    BaseDialog* getControlDialog() override;
    // The last position read, as its raw value in decimal ("%d").
    int serialRead(std::uint8_t* buffer, int length) override;
    double getDataDouble(int index) override;

    static ProfiNetInterfaceComponent* instance();
    bool isConnected() const { return connected_; }
    std::array<std::uint8_t, 6> sensorMac() const;
    std::array<std::uint8_t, 6> stationMac() const;
    std::array<std::uint8_t, 4> sensorAddress() const;
    std::array<std::uint8_t, 4> stationAddress() const;

private:
    int readPosition();

    std::unique_ptr<VendorLibrary> library_;
    PnioInterface* interface_ = nullptr;
    mutable std::mutex mutex_; // the addresses and the address text
    std::array<std::uint8_t, 6> sensorMac_{};
    std::array<std::uint8_t, 6> stationMac_ = pniocomponent::defaultStationMac;
    std::array<std::uint8_t, 4> sensorAddress_{192, 168, 100, 250};
    std::array<std::uint8_t, 4> stationAddress_{192, 168, 100, 1};
    std::array<std::uint8_t, 4> mask_{255, 255, 255, 0};
    std::string addressText_;
    std::atomic<bool> connected_{false};
    std::atomic<int> errorCount_{0};
    std::atomic<int> currentCommand_{0};
    std::atomic<std::int32_t> lastPosition_{0};
    std::atomic<bool> positionRead_{false};
    std::atomic<double> position_{0.0};
};
