#pragma once
// The transmitter communicator: owns the HART link component and the
// transmitter's command set, runs the connect sequence, hands out the setup
// pages and offers one typed operation per transmitter function. Pages and
// hartctl reach the transmitter only through it. Every operation is a
// synchronous call that returns once the transmitter answered or the link gave up.
#include "hart/BaseCommunicator.h"
#include "hart/ZelmarAnalogPersonality.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ConnectProgress;
class HARTDLL_2013Component;
namespace platform {
class Event;
}

class FoundationHARTCommunicator : public BaseCommunicator {
public:
    // The data items, all held as text.
    enum Item {
        manufacturerItem = 0, // "%d" of identity byte 0
        deviceTypeItem,       // "%d" of identity byte 1
        deviceRevisionItem,   // "%d" of identity byte 4
        gradientItem,         // transmitter value x 1 000 000, "%0.2f"
        lengthItem,           // transmitter value x 100 000, "%f"
        headAdderItem,        // "%f"
        displayUnitsItem,     // flags bits 0-1: 0 normal, 1 mA, 2 percent, 3 none of these
        float2Item,           // "1"/"0": flags bit 2
        temperatureItem,      // "1"/"0": flags bit 3
        displayDisabledItem,  // "1"/"0": flags bit 5 (set means the display is off)
        alarmItem,            // "1"/"0": flags bit 7
        lengthUnitItem,       // "Feet", "Meters", "Inches", "Centimeters", "Milimeters" or "ERROR"
        itemTotal
    };

    // The component slot of the HART link in the station configuration.
    static constexpr int linkSlot = 17;
    static constexpr int connectAttempts = 5;
    static constexpr std::uint32_t attemptPauseMs = 1000;
    static constexpr int eventTotal = 7;
    // Message string 133, shown while connecting.
    static constexpr unsigned connectProgressMessageId = 133;
    static constexpr int connectProgressSteps = 8;
    // String 6, "Foundation HART".
    static constexpr unsigned interfaceNameStringId = 6;
    // Said when the station configuration has no HART link component.
    static constexpr const char* noLinkText =
        "The HART link (component 17) is not configured; the transmitter cannot be reached.";

    // The system configuration as the transmitter holds it (commands 128/129):
    // the gradient in its own units (a millionth of what item 3 shows), the
    // length as it is (item 4 shows it x 100 000).
    struct SystemConfig {
        std::uint8_t flags = 0;
        float gradient = 0.0f;
        float length = 0.0f;
        float headAdder = 0.0f;
        std::uint8_t lengthUnits = 0;
    };

    FoundationHARTCommunicator();
    ~FoundationHARTCommunicator() override;

    // The connect sequence: 1 when the transmitter answered; the identity
    // items are then filled.
    int start() override;
    void getInterfaceName(std::string& text) override;
    // The page at `index` of the program's page table (transmittertool: 0 General
    // Parameters, 1 Process Data, 2 Output Setup); null otherwise or without a table.
    BasePage* createPage(int index, int factoryMode) override;

    // Each returns the result of the last HART transaction it ran: 1 for
    // success, anything else for failure. Without a link they fail with 0
    // and send nothing.
    virtual int readSystemConfig();
    // Writes what items 3 to 11 say; a number whose item still holds the text
    // the last read made of it is written back with the bits that were read,
    // not through its rounded text.
    virtual int writeSystemConfig();
    // Writes the system configuration exactly as given (a backup being restored).
    int writeSystemConfigValues(const SystemConfig& config);
    // The units of one variable (command 53), whatever it is assigned to.
    int writeVariableUnits(std::uint8_t variable, std::uint8_t units);
    virtual int readVariableAssignments();
    // The value of PV, SV or TV (index 0 to 2) after reading command 3; the
    // previous value when the read failed, 0.0 for an index of 3 or more.
    virtual double readDynamicValue(int index);
    virtual int writeVariableSetup(std::uint8_t pvCode, std::uint8_t svCode, std::uint8_t tvCode,
                                   std::uint8_t pvUnits, std::uint8_t svUnits, std::uint8_t tvUnits);
    // The assignments (command 50), then the units of the variable each one
    // carries (command 3, whose fields are fixed by variable, not by slot).
    virtual int readVariableSetup(std::uint8_t* pvCode, std::uint8_t* svCode, std::uint8_t* tvCode,
                                  std::uint8_t* pvUnits, std::uint8_t* svUnits, std::uint8_t* tvUnits);
    virtual int writeRange(std::uint8_t variable, float lower, float upper, std::uint8_t units);
    virtual int readRange(std::uint8_t variable, float* lower, float* upper, std::uint8_t* units);
    virtual int writeOffset(std::uint8_t variable, std::uint8_t units, float offset);
    virtual int readOffset(std::uint8_t variable, std::uint8_t* units, float* offset);
    virtual int writeEepromField(std::uint8_t field, int intValue, float floatValue);
    virtual int readEepromField(std::uint8_t field, int* intValue, float* floatValue);

    // The link component, null until start() found its configuration; its
    // messages say why a transaction failed.
    HARTDLL_2013Component* getLink() const { return link_.get(); }
    // Why the transmitter refused the last command, with its response code
    // and meaning; empty when the last command was not refused.
    std::string lastRefusal() const;
    // What the last successful readSystemConfig got; false before one.
    bool lastSystemConfig(SystemConfig& config) const;
    // What writeSystemConfig would send for the items as they are now.
    SystemConfig systemConfigToWrite();
    // Units codes of PV, SV and TV (command 3), by the assignments of the last
    // readVariableAssignments.
    int readVariableUnits(std::uint8_t* pvUnits, std::uint8_t* svUnits, std::uint8_t* tvUnits);
    // Result of the command 3 read behind the last readDynamicValue (which
    // itself only returns the value); 0 before any read.
    int lastDynamicReadResult() const { return lastDynamicReadResult_; }
    // Value `index` of that read without reading again (one command 3 carries
    // all three values).
    double cachedDynamicValue(int index) const;

    // The level selector of the offset commands for a variable code.
    static std::uint8_t levelSelector(std::uint8_t variable) { return variable == 2 ? 1 : 0; }

private:
    int connectWithRetries(ConnectProgress* progress);
    void fillIdentityItems();

    std::vector<std::shared_ptr<platform::Event>> events_;
    // Declared before the personality: the personality talks to the link when
    // it is destroyed, so the link must outlive it.
    std::unique_ptr<HARTDLL_2013Component> link_;
    ZelmarAnalogPersonality personality_;
    int lastDynamicReadResult_ = 0;
    bool haveReadConfig_ = false;
    SystemConfig readConfig_;
    std::string readGradientText_, readLengthText_, readHeadAdderText_;
};
