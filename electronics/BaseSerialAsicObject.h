#pragma once
// Base of the programmable sensor electronics reached over the output-wire
// link: the byte protocol to the sensor's boot firmware (registers, EEPROM,
// board version, internal voltages, leaving programming mode), the board
// tables of OutputWireSerialDeviceList.ini, and the virtual interface through
// which test profiles and dialogs program any electronics variant.
//
// The object owns no port: init() binds it to a component whose serialWrite,
// serialRead and executeCommand carry the traffic. Until then every operation
// that needs the link fails (0). Used by one thread at a time; no lock.
#include "core/CObject.h"
#include "core/Types.h"

#include <cstdint>
#include <string>

class BaseComponent;
namespace platform {
class IniFile;
}

class BaseSerialAsicObject : public CObject {
public:
    // The board tables' file, looked up in the folder the link component
    // names through its generic pointer (a const char*), else the current folder.
    static constexpr const char* deviceListFile = "OutputWireSerialDeviceList.ini";
    // Board version numbers are two bytes on the wire.
    static constexpr int highestPossibleVersion = 65535;

    BaseSerialAsicObject();
    ~BaseSerialAsicObject() override;

    // Binds the link component (not owned). A null component unbinds. The
    // board tables are read again on next use, from the new link's folder.
    void init(BaseComponent* component);
    // The link's answer to command 14 (is the sensor there); 0 without a link.
    int isConnected();
    // Board version and revision with the version's readable name (host
    // message 327 for a version beyond the table). 1 when the read succeeded;
    // on failure both numbers are 0 and the name is empty.
    int getBoardRevString(int& version, int& revision, std::string& name);
    // Memory model of the board type: 1, 2 -> 0; 3, 4, 5 -> 1; 6, 7 -> 2;
    // anything else -> 3 and failure (as when the board type is unknown).
    int getMemoryModel(int& model);
    // `count` 16-bit readings, 0 to 6; other counts fail without a request.
    int readInternalVoltages(int count, CDWordArray& values);

    // The variants' interface. The base's operations do nothing and answer 0
    // (0.0 for floating point), libraryTypeLoaded answers 3. The order is the
    // order of the variants' table of operations; see docs/electronics.md for
    // where the threshold and condition operations sit.
    virtual int libraryTypeLoaded();
    virtual void reset();
    virtual int setDisplacementSetpoints(double start, double end);
    virtual int setAnalogSetpoints(double start, double end);
    virtual int setOutputType(int type);
    virtual int getOutputType();
    virtual int getDisplacementSetpoints(double& start, double& end);
    virtual int getAnalogSetpoints(double& start, double& end);
    virtual int calculateAnalog();
    virtual int getOperatingParamtersString(std::string& text);
    virtual int getTrimParameters(int& first, int& second, int& third);
    virtual int writeTrimParameters();
    virtual int getTrimParameterString(std::string& text);
    virtual int correct(double measuredStart, double measuredEnd);
    virtual int tweakStartConditionRegister(int step);
    virtual int tweakEndConditionRegister(int step);
    virtual int programFactoryBackup();
    virtual int verifyFactoryBackup();
    virtual int writeModelNumber(const std::string& text);
    virtual int readModelNumber(std::string& text);
    virtual int writeSerialNumber(const std::string& text);
    virtual int readSerialNumber(std::string& text);
    virtual int writeDateTested(const std::string& text);
    virtual int readDateTested(std::string& text);
    virtual int setDisplacementSetpointsDual(double start1, double end1, double start2, double end2);
    virtual int getDisplacementSetpointsDual(double& start1, double& end1, double& start2, double& end2);
    virtual int setAnalogSetpointsDual(double start1, double end1, double start2, double end2);
    virtual int getAnalogSetpointsDual(double& start1, double& end1, double& start2, double& end2);
    virtual int correctDual(double measuredStart, double measuredEnd, int output);
    virtual int setCycleTime(double seconds);
    virtual double calculateCycletime();
    virtual int setChargePumpStages(int stages);
    virtual int writeHardwareControlByte();
    virtual double calculateAlpha();
    virtual int setThresholdPercentage(double percent);
    virtual double getThresholdPercentage();

protected:
    // One request and one fixed-length answer each; 1 on success, 0 on a
    // missing link, an argument the request cannot carry, a short answer or
    // a missing acknowledgement (0x06). Nothing is retried here.
    int readAsicRegister(int reg, std::uint8_t& high, std::uint8_t& low);
    int writeAsicRegister(int reg, std::uint8_t high, std::uint8_t low);
    int readEEPROMValue(int address, std::uint8_t& value);
    int writeEEPROMValue(int address, std::uint8_t value);
    int readBoardVersion(int& version, int& revision);
    int leaveProgrammingMode();

    BaseComponent* linkComponent() const { return link; }
    // Called at the end of every init(): a variant forgets what it knew of
    // the sensor on the other end (it may be another one now). Sits after the
    // variants' interface, so that interface keeps its order.
    virtual void linkBound();

    CByteArray eepromImage; // the variants' working copy of the EEPROM; reset() empties it

private:
    // Writes `request`, then reads exactly `answerLength` bytes into `answer`.
    bool exchange(const CByteArray& request, int answerLength, CByteArray& answer);
    // Board type of the connected board's version, 0 to 7; messages 330 and
    // 331 for faults of the table, none for a failed read.
    int getBoardType(int& type);
    void populateBoardTypeArray();
    void populateFriendlyNameArray();
    std::string deviceListPath() const;
    // "HighestVersionNumber" kept to what a board can report, with a message.
    int readHighestVersion(const platform::IniFile& file, const std::string& path);

    BaseComponent* link = nullptr;
    CStringArray friendlyNames; // by board version; empty until first use
    CDWordArray boardTypes;     // by board version; empty until first use
    bool clampReported = false;
};
