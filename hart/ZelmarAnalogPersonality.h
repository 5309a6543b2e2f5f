#pragma once
// The Zelmar level transmitter's HART command set: each operation builds its
// request in the link's request/response record, has the link read or write,
// and decodes the answer by byte position. Results are the link's: 1 for
// success, anything else for failure (the link keeps the reason).
#include "core/BaseSerialPersonality.h"
#include "hart/EepromFields.h"

#include <array>
#include <cstdint>

class BaseComponent;
class HARTData;

class ZelmarAnalogPersonality : public BaseSerialPersonality {
public:
    ZelmarAnalogPersonality() = default;
    // Still bound to a link: resets the link's command 3 value and sends the
    // (ignored) disconnect request.
    ~ZelmarAnalogPersonality() override;
    ZelmarAnalogPersonality(const ZelmarAnalogPersonality&) = delete;
    ZelmarAnalogPersonality& operator=(const ZelmarAnalogPersonality&) = delete;

    // Initialises the link (opening its channel), binds to it and takes its record.
    virtual void attach(BaseComponent* link);

    int connectDevice();
    int readAssignments(std::uint8_t* pv, std::uint8_t* sv, std::uint8_t* tv);
    int cacheAssignments();
    int writeAssignments(std::uint8_t pv, std::uint8_t sv, std::uint8_t tv);
    int writeVariableUnits(std::uint8_t variable, std::uint8_t units);
    int readUnits(std::uint8_t* pvUnits, std::uint8_t* svUnits, std::uint8_t* tvUnits);
    int readDynamicValues();
    // The value of PV, SV or TV (0 to 2) from the last readDynamicValues; 0.0 otherwise.
    double cachedValue(unsigned index) const;
    int readConfiguration(std::uint8_t* flags, float* gradient, float* length, float* headAdder,
                          std::uint8_t* lengthUnits);
    // `gradient` as the pages show it; the transmitter keeps a millionth of it.
    int writeConfiguration(std::uint8_t flags, float gradient, float length, float headAdder,
                           std::uint8_t lengthUnits);
    // The same with the gradient as the transmitter keeps it (no scaling).
    int writeTransmitterConfiguration(std::uint8_t flags, float transmitterGradient, float length,
                                      float headAdder, std::uint8_t lengthUnits);
    int readLevelOffset(std::uint8_t selector, std::uint8_t* units, float* offset);
    int writeLevelOffset(std::uint8_t selector, std::uint8_t units, float offset);
    int readRangeValues(std::uint8_t variable, float* lower, float* upper, std::uint8_t* units);
    int writeRangeValues(std::uint8_t variable, float lower, float upper, std::uint8_t units);
    int readEeprom(EepromFieldRecord* field);
    int writeEeprom(EepromFieldRecord* field);

    // Variable codes of PV, SV and TV from the last cacheAssignments (255 before).
    const std::array<std::uint8_t, 3>& cachedAssignments() const { return assignments; }

private:
    // Clears the record and sets its command; false when no link is bound.
    bool begin(std::uint8_t command);
    int run(int linkCommand);
    // The message box of a failed read, with the transmitter's refusal when it refused.
    void reportFailure(const char* text) const;
    std::uint8_t byteAt(std::uint8_t position) const;
    float floatAt(std::uint8_t position) const;

    HARTData* record = nullptr;
    std::array<std::uint8_t, 3> assignments{255, 255, 255};
    std::array<double, 3> dynamicValues{0.0, 0.0, 0.0};
};
