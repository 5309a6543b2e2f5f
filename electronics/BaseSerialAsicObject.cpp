// The byte protocol to the sensor's boot firmware and the board tables.
#include "electronics/BaseSerialAsicObject.h"

#include "core/BaseComponent.h"
#include "core/HostStrings.h"
#include "core/LanguageManager.h"
#include "platform/IniFile.h"
#include "platform/Numbers.h"
#include "platform/Report.h"

namespace {

// Request letters of the boot firmware and its acknowledgement.
constexpr std::uint8_t cmdReadRegister = 'a';
constexpr std::uint8_t cmdWriteRegister = 'A';
constexpr std::uint8_t cmdReadEeprom = 'e';
constexpr std::uint8_t cmdWriteEeprom = 'E';
constexpr std::uint8_t cmdReadBoardVersion = 'r';
constexpr std::uint8_t cmdLeaveProgramming = 'L';
constexpr std::uint8_t cmdReadVoltages = 'v';
constexpr std::uint8_t ack = 0x06;

// Each answer is one status byte followed by two bytes per reading, so the most a read can ask for
// is 1 + 2 * 6 = 13 bytes.
constexpr int isConnectedCommand = 14;
constexpr int maxVoltageCount = 6;
constexpr int unknownBoardType = 3; // type of version 0 and of versions the file leaves out
// getBoardType accepts a listed type from 0 to this bound; getMemoryModel then maps type 0 to
// failure.
constexpr int highestBoardType = 7;

constexpr unsigned msgUnknownVersionName = 327;
constexpr unsigned msgBadBoardType = 330;
constexpr unsigned msgVersionNotInTable = 331;

constexpr const char* versionCountSection = "OSTREL_OWS_Device_Version_Count";
constexpr const char* boardTypeSection = "OSTREL_OWS_Device_Board_Type";

// Splits a two-byte EEPROM address for the wire, high byte first: 0x1234 gives 0x12 here and 0x34
// from lowByte.
std::uint8_t highByte(int value) {
    return static_cast<std::uint8_t>((value >> 8) & 0xFF);
}
std::uint8_t lowByte(int value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}
// These range checks reject an argument rather than let the cast truncate it; for example, address
// 70000 fails instead of going out as 70000 & 0xFFFF.
bool fitsByte(int value) {
    return value >= 0 && value <= 0xFF;
}
bool fitsWord(int value) {
    return value >= 0 && value <= 0xFFFF;
}

} // namespace

BaseSerialAsicObject::BaseSerialAsicObject() = default;
BaseSerialAsicObject::~BaseSerialAsicObject() = default;

// Emptying both tables makes the next getBoardType or getBoardRevString read the file again from
// the new link's folder. Clearing clampReported lets that file's out-of-range count be reported
// once. linkBound runs last, after this state is reset.
void BaseSerialAsicObject::init(BaseComponent* component) {
    link = component;
    friendlyNames.clear();
    boardTypes.clear();
    clampReported = false;
    linkBound();
}

void BaseSerialAsicObject::linkBound() {}

int BaseSerialAsicObject::isConnected() {
    return link != nullptr ? link->executeCommand(isConnectedCommand, "") : 0;
}

// Success is judged by the read count alone. The answer is first sized to answerLength zero bytes,
// so callers index it without bounds checks.
bool BaseSerialAsicObject::exchange(const CByteArray& request, int answerLength, CByteArray& answer) {
    if (link == nullptr)
        return false;
    link->serialWrite(request.data(), static_cast<int>(request.size()), 0);
    answer.assign(static_cast<std::size_t>(answerLength), 0);
    return link->serialRead(answer.data(), answerLength) == answerLength;
}

// The 4-byte answer carries the register value in bytes 2 (high) and 3 (low); bytes 0 and 1 are
// not checked.
int BaseSerialAsicObject::readAsicRegister(int reg, std::uint8_t& high, std::uint8_t& low) {
    CByteArray answer;
    if (!fitsByte(reg) || !exchange({cmdReadRegister, static_cast<std::uint8_t>(reg)}, 4, answer))
        return 0;
    high = answer[2];
    low = answer[3];
    return 1;
}

// Of the 5-byte answer, only the last byte is checked against the acknowledgement.
int BaseSerialAsicObject::writeAsicRegister(int reg, std::uint8_t high, std::uint8_t low) {
    CByteArray answer;
    if (!fitsByte(reg) || !exchange({cmdWriteRegister, static_cast<std::uint8_t>(reg), high, low}, 5, answer))
        return 0;
    return answer[4] == ack ? 1 : 0;
}

// The value is byte 3 of the 4-byte answer.
int BaseSerialAsicObject::readEEPROMValue(int address, std::uint8_t& value) {
    CByteArray answer;
    if (!fitsWord(address) || !exchange({cmdReadEeprom, highByte(address), lowByte(address)}, 4, answer))
        return 0;
    value = answer[3];
    return 1;
}

int BaseSerialAsicObject::writeEEPROMValue(int address, std::uint8_t value) {
    CByteArray answer;
    if (!fitsWord(address) ||
        !exchange({cmdWriteEeprom, highByte(address), lowByte(address), value}, 5, answer))
        return 0;
    return answer[4] == ack ? 1 : 0;
}

// The version comes high byte first from bytes 1 and 2, so bytes 0x01 0x02 give 258. Two bytes is
// why highestPossibleVersion is 65535.
int BaseSerialAsicObject::readBoardVersion(int& version, int& revision) {
    CByteArray answer;
    if (!exchange({cmdReadBoardVersion}, 4, answer))
        return 0;
    version = answer[1] * 256 + answer[2];
    revision = answer[3];
    return 1;
}

// The second byte of the 2-byte answer must be the acknowledgement.
int BaseSerialAsicObject::leaveProgrammingMode() {
    CByteArray answer;
    if (!exchange({cmdLeaveProgramming}, 2, answer))
        return 0;
    return answer[1] == ack ? 1 : 0;
}

// `values` is emptied before anything else, so a failed call leaves it empty. With count 3, seven
// bytes are read and reading i is built from bytes 1+2i and 2+2i: 0x01 0xF4 gives 500. A count of
// 0 still sends the request and reads one byte.
int BaseSerialAsicObject::readInternalVoltages(int count, CDWordArray& values) {
    values.clear();
    CByteArray answer;
    if (count < 0 || count > maxVoltageCount || !exchange({cmdReadVoltages}, 2 * count + 1, answer))
        return 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i)
        values.push_back(answer[1 + 2 * i] * 256u + answer[2 + 2 * i]);
    return 1;
}

// Folder "/data" gives "/data/OutputWireSerialDeviceList.ini"; a folder already ending in '/' gets
// no second separator. With no link, or an empty folder, the bare file name is used.
std::string BaseSerialAsicObject::deviceListPath() const {
    const char* folder = link != nullptr ? static_cast<const char*>(link->getGenericPointer()) : nullptr;
    if (folder == nullptr || *folder == '\0')
        return deviceListFile; // the current folder
    std::string path = folder;
    if (path.back() != '/')
        path += '/';
    return path + deviceListFile;
}

// The count is clamped to 0..65535: -5 becomes 0 and 70000 becomes 65535. A missing key gives 0,
// which leaves each table with entry 0 only.
int BaseSerialAsicObject::readHighestVersion(const platform::IniFile& file, const std::string& path) {
    const int highest = file.getInt(versionCountSection, "HighestVersionNumber", 0);
    if (highest >= 0 && highest <= highestPossibleVersion)
        return highest;
    // A board reports its version in two bytes: a larger number can only be a
    // typing error, and a table of billions of entries would exhaust memory.
    const int kept = highest < 0 ? 0 : highestPossibleVersion;
    if (clampReported)
        return kept; // both tables read the number; one message is enough
    clampReported = true;
    platform::report(platform::formatC("HighestVersionNumber %d in %s is outside 0 to %d; %d is used.",
                                       highest, path.c_str(), highestPossibleVersion, kept));
    return kept;
}

// The table has highest + 1 entries indexed by version. Entry 0 and every version without a key
// keep type 3; version 12 is read from "VerNum0012BoardType". A negative number in the file is
// stored as a large unsigned value and turns negative again in getBoardType.
void BaseSerialAsicObject::populateBoardTypeArray() {
    const std::string path = deviceListPath();
    const platform::IniFile file = platform::IniFile::load(path);
    const int highest = readHighestVersion(file, path);
    boardTypes.assign(static_cast<std::size_t>(highest) + 1, unknownBoardType);
    for (int version = 1; version <= highest; ++version) {
        boardTypes[static_cast<std::size_t>(version)] = static_cast<std::uint32_t>(file.getInt(
            boardTypeSection, platform::formatC("VerNum%04dBoardType", version), unknownBoardType));
    }
}

// The section follows the language current at the time the table is filled. It is not read again
// until the next init, so a later language change keeps the old names. Entry 0 and missing keys
// stay empty.
void BaseSerialAsicObject::populateFriendlyNameArray() {
    const std::string path = deviceListPath();
    const platform::IniFile file = platform::IniFile::load(path);
    const int highest = readHighestVersion(file, path);
    const std::string section = platform::formatC("OSTREL_OWS_Device_Friendly_Name_Lang%d",
                                                  LanguageManager::instance()->getCurrentLanguage());
    friendlyNames.assign(static_cast<std::size_t>(highest) + 1, std::string());
    for (int version = 1; version <= highest; ++version)
        friendlyNames[static_cast<std::size_t>(version)] =
            file.getString(section, platform::formatC("VerNumString%04d", version), "");
}

// The table is filled before the board is asked, so it stays filled even when the read fails. With
// a highest version of 10, a board reporting 11 gets message 331 and failure.
int BaseSerialAsicObject::getBoardType(int& type) {
    if (link == nullptr)
        return 0;
    if (boardTypes.empty())
        populateBoardTypeArray();
    int version = 0;
    int revision = 0;
    if (!readBoardVersion(version, revision))
        return 0;
    if (static_cast<std::size_t>(version) >= boardTypes.size()) {
        platform::report(formatHostMessage(msgVersionNotInTable, version));
        return 0;
    }
    // Read as a signed number from the file: a negative type is as wrong as 8.
    const int listed = static_cast<int>(boardTypes[static_cast<std::size_t>(version)]);
    if (listed < 0 || listed > highestBoardType) {
        platform::report(formatHostMessage(msgBadBoardType, version, listed));
        return 0;
    }
    type = listed;
    return 1;
}

// The model is set to 3 before anything else, so every failure path leaves it at 3, including a
// successful board type of 0, which falls to default.
int BaseSerialAsicObject::getMemoryModel(int& model) {
    model = 3;
    int type = 0;
    if (!getBoardType(type))
        return 0;
    switch (type) {
    case 1:
    case 2:
        model = 0;
        return 1;
    case 3:
    case 4:
    case 5:
        model = 1;
        return 1;
    case 6:
    case 7:
        model = 2;
        return 1;
    default:
        return 0;
    }
}

// A version beyond the table still succeeds, with the text of host message 327 as its name.
// Version 0 inside the table yields entry 0, which is always empty.
int BaseSerialAsicObject::getBoardRevString(int& version, int& revision, std::string& name) {
    version = 0;
    revision = 0;
    name.clear();
    if (link == nullptr)
        return 0;
    if (friendlyNames.empty())
        populateFriendlyNameArray();
    int readVersion = 0;
    int readRevision = 0;
    if (!readBoardVersion(readVersion, readRevision))
        return 0;
    version = readVersion;
    revision = readRevision;
    name = static_cast<std::size_t>(version) < friendlyNames.size()
               ? friendlyNames[static_cast<std::size_t>(version)]
               : hostString(msgUnknownVersionName);
    return 1;
}

// The base's virtual operations: no electronics, nothing done.
int BaseSerialAsicObject::libraryTypeLoaded() {
    return 3;
}
// Only the EEPROM copy is dropped; the link and the board tables stay as they are.
void BaseSerialAsicObject::reset() {
    eepromImage.clear();
}
int BaseSerialAsicObject::setDisplacementSetpoints(double, double) {
    return 0;
}
int BaseSerialAsicObject::setAnalogSetpoints(double, double) {
    return 0;
}
int BaseSerialAsicObject::setOutputType(int) {
    return 0;
}
int BaseSerialAsicObject::getOutputType() {
    return 0;
}
// The base's getters leave their output arguments as the caller passed them; only the returned 0
// tells that nothing was read.
int BaseSerialAsicObject::getDisplacementSetpoints(double&, double&) {
    return 0;
}
int BaseSerialAsicObject::getAnalogSetpoints(double&, double&) {
    return 0;
}
int BaseSerialAsicObject::calculateAnalog() {
    return 0;
}
int BaseSerialAsicObject::getOperatingParamtersString(std::string&) {
    return 0;
}
int BaseSerialAsicObject::getTrimParameters(int&, int&, int&) {
    return 0;
}
int BaseSerialAsicObject::writeTrimParameters() {
    return 0;
}
int BaseSerialAsicObject::getTrimParameterString(std::string&) {
    return 0;
}
int BaseSerialAsicObject::correct(double, double) {
    return 0;
}
int BaseSerialAsicObject::tweakStartConditionRegister(int) {
    return 0;
}
int BaseSerialAsicObject::tweakEndConditionRegister(int) {
    return 0;
}
int BaseSerialAsicObject::programFactoryBackup() {
    return 0;
}
int BaseSerialAsicObject::verifyFactoryBackup() {
    return 0;
}
int BaseSerialAsicObject::writeModelNumber(const std::string&) {
    return 0;
}
// `text` is neither cleared nor filled here, so a caller must test the result rather than the
// text.
int BaseSerialAsicObject::readModelNumber(std::string&) {
    return 0;
}
int BaseSerialAsicObject::writeSerialNumber(const std::string&) {
    return 0;
}
int BaseSerialAsicObject::readSerialNumber(std::string&) {
    return 0;
}
int BaseSerialAsicObject::writeDateTested(const std::string&) {
    return 0;
}
int BaseSerialAsicObject::readDateTested(std::string&) {
    return 0;
}
int BaseSerialAsicObject::setDisplacementSetpointsDual(double, double, double, double) {
    return 0;
}
// As with the single getters, all four outputs keep the caller's values.
int BaseSerialAsicObject::getDisplacementSetpointsDual(double&, double&, double&, double&) {
    return 0;
}
int BaseSerialAsicObject::setAnalogSetpointsDual(double, double, double, double) {
    return 0;
}
int BaseSerialAsicObject::getAnalogSetpointsDual(double&, double&, double&, double&) {
    return 0;
}
int BaseSerialAsicObject::correctDual(double, double, int) {
    return 0;
}
int BaseSerialAsicObject::setCycleTime(double) {
    return 0;
}
// The floating-point operations answer 0.0, which callers cannot tell apart from a real result of
// zero; libraryTypeLoaded's 3 is the base's own type.
double BaseSerialAsicObject::calculateCycletime() {
    return 0.0;
}
int BaseSerialAsicObject::setChargePumpStages(int) {
    return 0;
}
int BaseSerialAsicObject::writeHardwareControlByte() {
    return 0;
}
double BaseSerialAsicObject::calculateAlpha() {
    return 0.0;
}
int BaseSerialAsicObject::setThresholdPercentage(double) {
    return 0;
}
double BaseSerialAsicObject::getThresholdPercentage() {
    // Answers 0.0 whatever setThresholdPercentage was given, since the base stores nothing.
    return 0.0;
}
