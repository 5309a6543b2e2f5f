#pragma once
// A sensor on Ethernet POWERLINK through the POWERLINK service library
// "plserv_dll.dll": parameters by command number as SDO reads and writes of
// the node's object dictionary, the position polled into data value 0, and
// the station's route to the POWERLINK network ("makeroute").
#include "core/BaseComponent.h"
#include "devices/SensorRoute.h"
#include "platform/PeriodicTimer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class VendorLibrary;

class PowerlinkInterfaceComponent : public BaseComponent {
public:
    PowerlinkInterfaceComponent();
    ~PowerlinkInterfaceComponent() override;

    // The common values, then nodeID, IPAddress (the gateway) and UnlockValue.
    void readConfig(Registry* key) override;
    void init() override;
    int executeCommand(int command, const std::string& text) override;
    void shutDown() override;
    int getDataCount() override { return 1; }
    BaseDialog* getControlDialog() override;
    // The last answer's value as decimal text, only when it answered this
    // command's request and no error came since the command.
    int serialRead(std::uint8_t* buffer, int length) override;
    double getDataDouble(int index) override;

    // How "makeroute" starts `ip` (tests).
    void setRouteRunner(sensorroute::Runner runner) { runRoute_ = std::move(runner); }
    static PowerlinkInterfaceComponent* instance();

    // From the library's callbacks.
    void onAnswer(std::uint32_t sequence, std::uint32_t error, const std::uint32_t* data);
    void onWriteConfirmed(std::uint32_t status);

private:
    struct Entries;
    void tick();
    std::uint32_t startRead(std::uint16_t index, std::uint8_t subindex);
    void expect(std::uint32_t sequence);

    std::unique_ptr<VendorLibrary> library_;
    std::unique_ptr<Entries> entries_;
    platform::PeriodicTimer timer_;
    sensorroute::Runner runRoute_ = sensorroute::runProgram;
    mutable std::mutex addressMutex_;
    std::string gateway_;
    int node_ = 0;
    std::int32_t unlockValue_;
    std::atomic<int> currentCommand_{0};
    std::atomic<std::uint16_t> index_{0};
    std::atomic<std::uint8_t> subindex_{0};
    std::atomic<int> busy_{0};
    std::atomic<int> positionAnswer_{0};
    std::atomic<int> positionReadOutstanding_{0};
    // The answer awaited and the last good one: an answer from the library's
    // thread may come before the caller has noted which one it awaits.
    std::mutex answerMutex_;
    std::uint32_t expectedSequence_ = 0;
    std::uint32_t lastAnswerSequence_ = 0;
    std::int32_t lastAnswerValue_ = 0;
    std::int32_t lastValue_ = 0;
    bool valueFresh_ = false;
    std::atomic<int> errorCount_{0};
    std::atomic<int> writeResult_{0};
    std::atomic<int> dataPump_{0};
    std::atomic<double> position_{0.0};
};
