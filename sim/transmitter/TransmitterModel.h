#pragma once
// The simulated level transmitter's behaviour, free of any wire: a HART command
// number and its request data bytes go in, a response code and the response data
// bytes come out. The wire side (framing, addressing, the pseudo-terminal) asks
// it for the identity it answers with and for the field device status byte.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct HartReply {
    std::uint8_t responseCode = 0;
    std::vector<std::uint8_t> data;
};

// Response codes the model answers with (first status byte of a HART reply).
namespace HartResponse {
inline constexpr std::uint8_t Success = 0;
inline constexpr std::uint8_t InvalidSelection = 2;
inline constexpr std::uint8_t TooFewDataBytes = 5;
inline constexpr std::uint8_t InvalidUnitsCode = 12;
inline constexpr std::uint8_t CommandNotImplemented = 64;
} // namespace HartResponse

// Bits of the field device status byte that the model drives.
namespace FieldDeviceStatus {
inline constexpr std::uint8_t PrimaryVariableOutOfLimits = 0x01;
inline constexpr std::uint8_t NonPrimaryVariableOutOfLimits = 0x02;
inline constexpr std::uint8_t LoopCurrentSaturated = 0x04;
inline constexpr std::uint8_t ColdStart = 0x20;
inline constexpr std::uint8_t ConfigurationChanged = 0x40;
} // namespace FieldDeviceStatus

class TransmitterModel {
public:
    // Device variable codes and the size of the EEPROM image.
    static constexpr std::uint8_t Level1 = 0;
    static constexpr std::uint8_t Temperature = 1;
    static constexpr std::uint8_t Level2 = 2;
    static constexpr std::uint8_t Volume1 = 3;
    static constexpr std::uint8_t Volume2 = 4;
    static constexpr std::uint8_t NoVariable = 255;
    static constexpr std::size_t EepromSize = 128;

    // What command 0 reports about the device.
    struct Identity {
        std::uint8_t manufacturerId = 250;
        std::uint8_t deviceType = 129;
        std::uint8_t requestPreambles = 5;
        std::uint8_t universalRevision = 5;
        std::uint8_t deviceRevision = 1;
        std::uint8_t softwareRevision = 2;
        std::uint8_t hardwareRevision = 1; // 5 bits
        std::uint8_t signallingCode = 0;   // 3 bits: 0 is the 4-20 mA current loop
        std::uint8_t flags = 0;
        std::uint32_t deviceId = 0x00A1B2; // 24 bits
    };

    TransmitterModel(); // default identity and state

    HartReply handle(std::uint8_t command, const std::vector<std::uint8_t>& requestData);

    std::uint8_t pollingAddress() const; // short address it answers at
    std::uint8_t manufacturerId() const;
    std::uint8_t deviceType() const;
    std::uint32_t deviceId() const;         // 24 bits
    std::uint8_t requestPreambles() const;  // preambles asked for in command 0's answer
    std::uint8_t fieldDeviceStatus() const; // second status byte

    void advanceTime(double seconds); // slow drift of levels and temperature

    bool save(const std::string& path, std::string& error) const;
    bool load(const std::string& path, std::string& error);

    void setPollingAddress(std::uint8_t);

    // Configuration of the simulated device (the wire side's options).
    const Identity& identity() const { return identity_; }
    void setIdentity(const Identity& identity);

    // Values in the units of each variable, offsets and calibration applied;
    // NaN when the variable gives no reading (disabled, volume, none).
    double variableValue(std::uint8_t variable) const;
    std::uint8_t variableUnits(std::uint8_t variable) const;
    double loopCurrent() const; // mA, from the PV and its range
    const std::array<std::uint8_t, EepromSize>& eeprom() const { return eeprom_; }

private:
    friend struct TransmitterModelCommands; // the command table calls the handlers below

    struct Range {
        double lower = 0.0; // base units: millimetres or degrees Celsius
        double upper = 0.0;
    };

    HartReply readIdentity() const;
    HartReply readDynamicVariables() const;
    HartReply readTagDescriptorDate() const;
    HartReply readAssignments() const;
    HartReply writeAssignments(const std::vector<std::uint8_t>& request);
    HartReply writeVariableUnits(const std::vector<std::uint8_t>& request);
    HartReply writeEepromField(const std::vector<std::uint8_t>& request);
    HartReply readEepromField(const std::vector<std::uint8_t>& request) const;
    HartReply writeSystemConfiguration(const std::vector<std::uint8_t>& request);
    HartReply readSystemConfiguration() const;
    HartReply writeLevelOffset(const std::vector<std::uint8_t>& request);
    HartReply readLevelOffset(const std::vector<std::uint8_t>& request) const;
    HartReply writeRangeValues(const std::vector<std::uint8_t>& request);
    HartReply readRangeValues(const std::vector<std::uint8_t>& request) const;
    HartReply resetConfigurationChanged();

    double baseValue(std::uint8_t variable) const; // millimetres or degrees Celsius
    const Range* rangeOf(std::uint8_t variable) const;
    Range* rangeOf(std::uint8_t variable);
    bool outOfLimits(std::uint8_t variable) const;
    void writeDefaultEeprom();

    friend struct TransmitterStateKeys; // the state file's table of keys
    std::string serialize() const;
    bool parse(const std::string& text, std::string& error);

    Identity identity_;
    std::uint8_t pollingAddress_ = 0;

    // Tag (8 characters), descriptor (16) and date of command 13.
    std::string tag_ = "LT-101";
    std::string descriptor_ = "TANK LEVEL";
    std::uint8_t day_ = 1, month_ = 1, yearSince1900_ = 124;

    std::array<std::uint8_t, 3> assignments_{Level1, Level2, Temperature}; // PV, SV, TV
    std::uint8_t level1Units_ = 47;                                        // inches
    std::uint8_t level2Units_ = 47;
    std::uint8_t temperatureUnits_ = 32; // degrees Celsius

    Range level1Range_{0.0, 3048.0};
    Range level2Range_{0.0, 3048.0};
    Range temperatureRange_{-20.0, 120.0};
    double level1OffsetMm_ = 0.0;
    double level2OffsetMm_ = 0.0;

    // System configuration of commands 128/129, as the transmitter holds it.
    std::uint8_t configFlags_ = 0x8C; // normal display units, float 2, temperature, alarm on
    float gradient_ = 9.0e-6f;        // seconds per inch
    std::uint8_t lengthUnits_ = 47;
    float length_ = 120.0f;
    float headAdder_ = 0.0f;

    std::array<std::uint8_t, EepromSize> eeprom_{};

    // What the floats and the sensor really measure before drift, and the clock.
    double level1BaseMm_ = 1524.0;
    double level2BaseMm_ = 508.0;
    double temperatureBaseC_ = 21.5;
    double elapsedSeconds_ = 0.0;

    std::uint8_t status_ = FieldDeviceStatus::ColdStart;
    bool answeredOnce_ = false;
};
