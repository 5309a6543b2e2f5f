/*
 * Drives one transmitter through a HART link component, which start() creates once from the
 * station configuration and attaches to the personality, which builds the commands. Every later
 * operation checks that the link exists, forwards to the personality and returns its result, where
 * 1 means success. The pages see the system configuration through text items: readSystemConfig
 * fills them and systemConfigToWrite parses them back. The texts the last read produced are kept,
 * so an untouched number is written back with its exact read bits. Units arrive by field and are
 * mapped to the PV/SV/TV slots through the assignments.
 */
#include "hart/FoundationHARTCommunicator.h"

#include "core/Registry.h"
#include "hart/CommunicatorHooks.h"
#include "hart/HARTDLL_2013Component.h"
#include "hart/HartCodes.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Numbers.h"
#include "platform/Report.h"

#include <algorithm>

namespace {

// Keeps the length unit item non-empty for a code HartCodes has no name for.
const char* lengthUnitNameOrError(int code) {
    const char* name = HartCodes::lengthUnitName(code);
    return name != nullptr ? name : "ERROR";
}

std::string flagText(std::uint8_t flags, std::uint8_t bit) {
    return (flags & bit) != 0 ? "1" : "0";
}

// Command 3 of this transmitter carries level 1 in the PV field, level 2 in the
// SV field and the temperature in the TV field, whatever the assignments (the
// same reading as the dynamic values'): the units of each dynamic variable are
// those in the field of the variable it carries. A variable without a field
// (a volume, none) has HART's "not used" units.
constexpr std::uint8_t unitsNotUsed = 250;

// Rewrites the three units in place. On entry they hold the units of the level 1, level 2 and
// temperature fields; on return they hold the units of whatever each slot carries. The inputs are
// copied to `fields` first because the outputs overwrite them. Example: codes {temperature,
// levelFloat1, other} with fields {A, B, C} give pv=C, sv=A, tv=250.
void unitsBySlot(const std::uint8_t* codes, std::uint8_t* pvUnits, std::uint8_t* svUnits,
                 std::uint8_t* tvUnits) {
    const std::uint8_t fields[3] = {*pvUnits, *svUnits, *tvUnits};
    std::uint8_t* outputs[3] = {pvUnits, svUnits, tvUnits};
    for (int slot = 0; slot < 3; ++slot) {
        switch (codes[slot]) {
        case HartCodes::levelFloat1:
            *outputs[slot] = fields[0];
            break;
        case HartCodes::levelFloat2:
            *outputs[slot] = fields[1];
            break;
        case HartCodes::temperature:
            *outputs[slot] = fields[2];
            break;
        default:
            *outputs[slot] = unitsNotUsed;
            break;
        }
    }
}

} // namespace

// Creates the seven events and hands the same shared list to the base for its thread, so the
// communicator and the thread hold the same events.
FoundationHARTCommunicator::FoundationHARTCommunicator() {
    setItemCount(itemTotal);
    for (int i = 0; i < eventTotal; ++i) {
        events_.push_back(std::make_shared<platform::Event>());
    }
    setThreadEvents(events_);
    setThreadRoutine(&BaseCommunicator::baseThreadRoutine);
}

// The personality (a member) is destroyed after this body and still talks to
// the link then, so the link is released only with the members.
FoundationHARTCommunicator::~FoundationHARTCommunicator() = default;

// The link is built only on the first start that finds the component key; later starts reuse it
// and only rerun the connect. With the key missing, nothing is created and 0 is returned, so every
// operation keeps failing with 0. The progress display lives until return, covering the identity
// read too.
int FoundationHARTCommunicator::start() {
    // The program's progress window while connecting; none in a headless program.
    const std::unique_ptr<ConnectProgress> progress = communicator_hooks::showConnectProgress();
    Registry registry;
    if (link_ == nullptr) {
        // A missing key has already been reported by the registry.
        if (registry.openComponentKey(linkSlot, 1) != 1) {
            platform::report(noLinkText);
            return 0;
        }
        link_ = std::make_unique<HARTDLL_2013Component>();
        link_->readConfig(&registry);
        link_->setComponentID(linkSlot);
        // The program shows how the last exchange went (the status bar's
        // lamp) and names a missing serial device.
        link_->setExchangeObserver([](bool answered) { communicator_hooks::reportLinkState(answered); });
        link_->setPortObserver([](const std::string& text) { communicator_hooks::reportPortStatus(text); });
        link_->init();
        // The port the user may just have picked is the one for the next start;
        // a cancelled choice is stored as 0.
        registry.setValueInt("COMPort", static_cast<std::uint32_t>(link_->getComPort()));
        // Attached only here, together with the link's creation, so the personality is only ever
        // attached to this one link.
        personality_.attach(link_.get());
    }
    const int result = connectWithRetries(progress.get());
    if (result == 1) {
        fillIdentityItems();
    }
    return result;
}

// Makes up to 5 attempts. It stops at the first 1, or when the progress display reports a cancel.
// The result is that of the last attempt made, or 0 if a cancel came before the first. Each failed
// attempt is followed by a 1000 ms pause cut into twenty 50 ms sleeps, each followed by keepAlive;
// five failures spend 5 s pausing.
int FoundationHARTCommunicator::connectWithRetries(ConnectProgress* progress) {
    const auto cancelled = [progress] { return progress != nullptr && progress->cancelled(); };
    int result = 0;
    for (int attempt = 1; attempt <= connectAttempts && !cancelled(); ++attempt) {
        result = personality_.connectDevice();
        if (progress != nullptr) {
            progress->attemptDone(attempt, connectAttempts);
        }
        if (result == 1) {
            break;
        }
        // Also after the last attempt, as the transmitter tool always did; in
        // short slices, so the progress display sees a Cancel at once.
        constexpr std::uint32_t slice = 50;
        for (std::uint32_t waited = 0; waited < attemptPauseMs && !cancelled(); waited += slice) {
            // With these constants every sleep is 50 ms. The min keeps the last sleep within the
            // pause when the pause is no multiple of the slice; for example, 1020 would end with a
            // 20 ms sleep.
            platform::clock().sleepMs(std::min(slice, attemptPauseMs - waited));
            if (progress != nullptr) {
                progress->keepAlive();
            }
        }
    }
    return result;
}

// Identity bytes 0, 1 and 4 go to the manufacturer, device type and revision items.
void FoundationHARTCommunicator::fillIdentityItems() {
    const auto identity = link_->getDeviceIdentity();
    setItemInt(manufacturerItem, identity[0]);
    setItemInt(deviceTypeItem, identity[1]);
    setItemInt(deviceRevisionItem, identity[4]);
}

// Empty without a link, the same as when nothing was refused.
std::string FoundationHARTCommunicator::lastRefusal() const {
    return link_ != nullptr ? link_->getLastRefusal() : std::string();
}

// Appends to `text` rather than replacing it. The English name is used when there is no lookup or
// the lookup has no string 6.
void FoundationHARTCommunicator::getInterfaceName(std::string& text) {
    std::string name;
    if (!communicator_hooks::loadText(interfaceNameStringId, name)) {
        name = "Foundation HART";
    }
    text += name;
}

BasePage* FoundationHARTCommunicator::createPage(int index, int factoryMode) {
    // The pages come from the program's page table, the one its main window
    // lists; the caller creates the page's window and hands it this
    // communicator then.
    return communicator_hooks::makePage(index, factoryMode);
}

// On failure, nothing here is changed, so the previous successful read stays the reference for
// systemConfigToWrite. Example: flags 0xA6 give display units 2, float2 "1", temperature "0",
// display disabled "1" and alarm "1".
int FoundationHARTCommunicator::readSystemConfig() {
    if (link_ == nullptr) {
        return 0;
    }
    std::uint8_t flags = 0;
    std::uint8_t unitCode = 0;
    float gradient = 0.0f;
    float length = 0.0f;
    float headAdder = 0.0f;
    const int result = personality_.readConfiguration(&flags, &gradient, &length, &headAdder, &unitCode);
    if (result != 1) {
        return result;
    }
    // The shown values: a gradient of 0.0000123 becomes "12.30", and a length of 0.05 becomes
    // "5000.000000".
    const float scaledGradient = gradient * 1000000.0f;
    const float scaledLength = length * 100000.0f;
    // The unscaled values are kept, so an untouched item can be written back without going through
    // its rounded text.
    readConfig_ = SystemConfig{flags, gradient, length, headAdder, unitCode};
    readGradientText_ = platform::formatC("%0.2f", static_cast<double>(scaledGradient));
    readLengthText_ = platform::formatC("%f", static_cast<double>(scaledLength));
    readHeadAdderText_ = platform::formatC("%f", static_cast<double>(headAdder));
    haveReadConfig_ = true;
    setItemString(gradientItem, readGradientText_);
    setItemString(lengthItem, readLengthText_);
    setItemString(headAdderItem, readHeadAdderText_);
    setItemInt(displayUnitsItem, flags & 3);
    setItemString(float2Item, flagText(flags, 0x04));
    setItemString(temperatureItem, flagText(flags, 0x08));
    setItemString(displayDisabledItem, flagText(flags, 0x20));
    setItemString(alarmItem, flagText(flags, 0x80));
    setItemString(lengthUnitItem, lengthUnitNameOrError(unitCode));
    return 1;
}

int FoundationHARTCommunicator::writeSystemConfig() {
    if (link_ == nullptr) {
        return 0;
    }
    // Built from the items as they stand now, so whatever a page put into them is what gets sent.
    const SystemConfig config = systemConfigToWrite();
    return personality_.writeTransmitterConfiguration(config.flags, config.gradient, config.length,
                                                      config.headAdder, config.lengthUnits);
}

int FoundationHARTCommunicator::writeSystemConfigValues(const SystemConfig& config) {
    if (link_ == nullptr) {
        return 0;
    }
    // Bypasses the items and the stored read texts entirely.
    return personality_.writeTransmitterConfiguration(config.flags, config.gradient, config.length,
                                                      config.headAdder, config.lengthUnits);
}

int FoundationHARTCommunicator::writeVariableUnits(std::uint8_t variable, std::uint8_t units) {
    if (link_ == nullptr) {
        return 0;
    }
    return personality_.writeVariableUnits(variable, units);
}

// `config` is left untouched when the result is false.
bool FoundationHARTCommunicator::lastSystemConfig(SystemConfig& config) const {
    if (haveReadConfig_) {
        config = readConfig_;
    }
    return haveReadConfig_;
}

FoundationHARTCommunicator::SystemConfig FoundationHARTCommunicator::systemConfigToWrite() {
    std::string text;
    // Every call refills the one shared `text`, so the reference it returns is only good until the
    // next item call.
    auto item = [&](int index) -> const std::string& {
        getItemString(index, text);
        return text;
    };
    // A number nobody changed since it was read goes back exactly as read:
    // its text is rounded (the gradient to two decimals).
    const auto unchanged = [&](int index, const std::string& readText) {
        // Always false before a successful read, so then every number is parsed from its text.
        return haveReadConfig_ && item(index) == readText;
    };
    SystemConfig config;
    // An edited "12.3" becomes 12.3 as a float, then is divided by 1 000 000, giving 0.0000123.
    config.gradient = unchanged(gradientItem, readGradientText_)
                          ? readConfig_.gradient
                          : static_cast<float>(platform::parseLeadingDouble(item(gradientItem))) / 1000000.0f;
    config.length = unchanged(lengthItem, readLengthText_)
                        ? readConfig_.length
                        : static_cast<float>(platform::parseLeadingDouble(item(lengthItem)) / 100000.0);
    config.headAdder = unchanged(headAdderItem, readHeadAdderText_)
                           ? readConfig_.headAdder
                           : static_cast<float>(platform::parseLeadingDouble(item(headAdderItem)));

    // An unknown unit name is sent as inches.
    const int knownUnit = HartCodes::lengthUnitCode(item(lengthUnitItem));
    config.lengthUnits = static_cast<std::uint8_t>(knownUnit >= 0 ? knownUnit : HartCodes::inches);

    // This reference is used up in the comparisons below before the next item call overwrites
    // `text`.
    const std::string& displayUnits = item(displayUnitsItem);
    // Any text other than "0", "1" or "2", empty included, leaves display units 3.
    std::uint8_t flags = 3;
    if (displayUnits == "0") {
        flags = 0;
    } else if (displayUnits == "1") {
        flags = 1;
    } else if (displayUnits == "2") {
        flags = 2;
    }
    if (item(float2Item) == "1") {
        flags |= 0x04;
    }
    if (item(temperatureItem) == "1") {
        flags |= 0x08;
    }
    if (item(displayDisabledItem) == "1") {
        flags |= 0x20;
    }
    if (item(alarmItem) == "1") {
        flags |= 0x80;
    }
    // Example: display units "1" with float2 and alarm "1" and the rest "0" gives 1|0x04|0x80 =
    // 0x85.
    config.flags = flags;
    return config;
}

// Mapping uses the assignments cached by the last readVariableAssignments. On a failed read, the
// outputs are left as readUnits left them.
int FoundationHARTCommunicator::readVariableUnits(std::uint8_t* pvUnits, std::uint8_t* svUnits,
                                                  std::uint8_t* tvUnits) {
    if (link_ == nullptr) {
        return 0;
    }
    const int result = personality_.readUnits(pvUnits, svUnits, tvUnits);
    if (result == 1) {
        unitsBySlot(personality_.cachedAssignments().data(), pvUnits, svUnits, tvUnits);
    }
    return result;
}

int FoundationHARTCommunicator::readVariableAssignments() {
    if (link_ == nullptr) {
        return 0;
    }
    return personality_.cacheAssignments();
}

// The value is returned whether or not the read worked; without a link, nothing is sent and 0 is
// recorded as the result.
double FoundationHARTCommunicator::readDynamicValue(int index) {
    lastDynamicReadResult_ = link_ != nullptr ? personality_.readDynamicValues() : 0;
    return cachedDynamicValue(index);
}

// Non-negative indexes are left to the personality's cache.
double FoundationHARTCommunicator::cachedDynamicValue(int index) const {
    // A negative index is no position at all, like one past the three.
    return index >= 0 ? personality_.cachedValue(static_cast<unsigned>(index)) : 0.0;
}

int FoundationHARTCommunicator::writeVariableSetup(std::uint8_t pvCode, std::uint8_t svCode,
                                                   std::uint8_t tvCode, std::uint8_t pvUnits,
                                                   std::uint8_t svUnits, std::uint8_t tvUnits) {
    if (link_ == nullptr) {
        return 0;
    }
    // Each non-zero units code is written before the assignments. Only a units result of 0 stops
    // early, with the assignments not sent; the return is the assignment write's result.
    const std::uint8_t codes[3] = {pvCode, svCode, tvCode};
    const std::uint8_t units[3] = {pvUnits, svUnits, tvUnits};
    for (int i = 0; i < 3; ++i) {
        // Units code 0 leaves that variable's units as they are.
        if (units[i] != 0 && personality_.writeVariableUnits(codes[i], units[i]) == 0) {
            return 0;
        }
    }
    return personality_.writeAssignments(pvCode, svCode, tvCode);
}

int FoundationHARTCommunicator::readVariableSetup(std::uint8_t* pvCode, std::uint8_t* svCode,
                                                  std::uint8_t* tvCode, std::uint8_t* pvUnits,
                                                  std::uint8_t* svUnits, std::uint8_t* tvUnits) {
    if (link_ == nullptr) {
        return 0;
    }
    // Codes come from this read, not from the cache. If the units read then fails, the codes are
    // already stored in the outputs and the units result is returned.
    const int result = personality_.readAssignments(pvCode, svCode, tvCode);
    if (result != 1) {
        return result;
    }
    const int unitsResult = personality_.readUnits(pvUnits, svUnits, tvUnits);
    if (unitsResult == 1) {
        const std::uint8_t codes[3] = {*pvCode, *svCode, *tvCode};
        unitsBySlot(codes, pvUnits, svUnits, tvUnits);
    }
    return unitsResult;
}

int FoundationHARTCommunicator::writeRange(std::uint8_t variable, float lower, float upper,
                                           std::uint8_t units) {
    if (link_ == nullptr) {
        return 0;
    }
    // Range and offset calls forward unchanged apart from the link check.
    return personality_.writeRangeValues(variable, lower, upper, units);
}

int FoundationHARTCommunicator::readRange(std::uint8_t variable, float* lower, float* upper,
                                          std::uint8_t* units) {
    if (link_ == nullptr) {
        return 0;
    }
    return personality_.readRangeValues(variable, lower, upper, units);
}

int FoundationHARTCommunicator::writeOffset(std::uint8_t variable, std::uint8_t units, float offset) {
    if (link_ == nullptr) {
        return 0;
    }
    // Variable 2 uses selector 1; every other code uses 0.
    return personality_.writeLevelOffset(levelSelector(variable), units, offset);
}

int FoundationHARTCommunicator::readOffset(std::uint8_t variable, std::uint8_t* units, float* offset) {
    if (link_ == nullptr) {
        return 0;
    }
    return personality_.readLevelOffset(levelSelector(variable), units, offset);
}

int FoundationHARTCommunicator::writeEepromField(std::uint8_t field, int intValue, float floatValue) {
    if (link_ == nullptr) {
        return 0;
    }
    // Both values travel in the record; the field's kind decides which one counts.
    EepromFieldRecord record{field, intValue, floatValue};
    return personality_.writeEeprom(&record);
}

int FoundationHARTCommunicator::readEepromField(std::uint8_t field, int* intValue, float* floatValue) {
    if (link_ == nullptr) {
        return 0;
    }
    EepromFieldRecord record{field, 0, 0.0f};
    const int result = personality_.readEeprom(&record);
    // The outputs are written only when the read succeeded, so callers keep their previous values
    // otherwise.
    if (result == 1) {
        *intValue = record.intValue;
        *floatValue = record.floatValue;
    }
    return result;
}
