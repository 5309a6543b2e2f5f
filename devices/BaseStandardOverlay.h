#pragma once
// An interface card whose driver lives in another brick, presented as one of
// this brick's components: the overlay loads that brick, makes its device,
// configures it from "Component%d\OverlaidDevice" and drives it.
//
// Ownership: the overlay alone owns its device and ends it with
// deleteBrickObject. An overlay that publishes its device in a slot of the
// test manager keeps it there only while the device lives: the slot's earlier
// entry is put back before the device goes (a second init, shutDown, the
// destructor). Each device that was initialised is shut down exactly once.
#include "core/BaseComponent.h"

#include <cstdint>
#include <string>

class BaseStandardOverlay : public BaseComponent {
public:
    ~BaseStandardOverlay() override;

    // Reads "NumberOfDataBits", "DataProtocol", "CurrentLimit" and "Dynamic".
    void readConfig(Registry* key) override;
    void init() override;
    void shutDown() override;

    // The device made by the last init, or null.
    BaseComponent* getDevice() const { return device; }

    // Defaults of the configuration values.
    static constexpr int defaultNumberOfDataBits = 24;
    static constexpr int defaultDataProtocol = 0;
    static constexpr double defaultCurrentLimit = 0.001;

protected:
    // What tells one overlay from another: the interface brick, its device
    // class, the slot the device is published in (-1: none), and whether the
    // protocol and data width are sent to the device at init.
    struct InterfaceKind {
        const char* brickName;
        const char* deviceClass;
        int publishedSlot;
        bool sendsDataFormat;
    };
    explicit BaseStandardOverlay(const InterfaceKind& kind);

    int numberOfDataBits = defaultNumberOfDataBits;
    int dataProtocol = defaultDataProtocol;
    double currentLimit = defaultCurrentLimit;
    int dynamic = 0;
    double lastReading = 0.0;
    // Timing of dynamic measurements, in ticks of the platform clock.
    double timerFrequency = 0.0;
    std::uint64_t startTime = 0;
    std::uint64_t lastTime = 0;

private:
    bool createDevice();
    void configureDevice();
    void publishDevice();
    void withdrawDevice();
    // Shuts the device down if that is still due, withdraws it and deletes it.
    void releaseDevice();

    InterfaceKind kind;
    BaseComponent* device = nullptr;
    bool deviceNeedsShutDown = false; // its init ran and its shutDown has not
    bool languageLoaded = false;      // one use of the interface brick's language library
    bool published = false;
    BaseComponent* previousEntry = nullptr; // the published slot's entry before the device
};

// Command 5 of the SSI device takes the data protocol, command 4 the number of data bits.
class SSIStandardOverlay : public BaseStandardOverlay {
public:
    static constexpr int protocolCommand = 5;
    static constexpr int dataBitsCommand = 4;
    // The slot in which the SSI device serves as the station's position reader.
    static constexpr int deviceSlot = 8;

    SSIStandardOverlay();
    // The position reader's dialog: read, status, zero, preset through the overlay's commands.
    BaseDialog* getControlDialog() override;
};

class CANStandardOverlay : public BaseStandardOverlay {
public:
    CANStandardOverlay();
};
