/*
 * Answers HART commands for the simulated transmitter through a fixed table that gives each
 * command number its minimum request size, its handler and whether a successful answer counts as a
 * configuration write. handle() finds the entry, rejects unknown commands and short requests,
 * calls the handler and sets the ConfigurationChanged bit after a successful write. Readings start
 * from fixed base values in millimetres or degrees Celsius, add a sine drift over elapsed time and
 * any offsets or calibration, then convert to each variable's units. The loop current and the live
 * status bits are derived from the PV's reading and range each time they are asked for. A 128-byte
 * EEPROM image is filled at construction and can be read and written through commands 125 and 126.
 */
#include "sim/transmitter/TransmitterModel.h"

#include "sim/transmitter/HartBytes.h"
#include "sim/transmitter/Units.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace {

// The RTD calibration factor (EEPROM float at 58) moves the temperature reading
// linearly: this many degrees Celsius per unit of factor, zero at the factory value.
constexpr double rtdDegreesPerFactor = 200.0;
// At this factor the calibration term is zero; a factor of 0.03 adds about (0.03 - 0.025) * 200 =
// 1.0 degree Celsius.
constexpr float factoryRtdFactor = 0.025f;
constexpr std::uint8_t rtdFactorAddress = 58;
constexpr std::uint8_t idAddress = 92;

// Slow drift: amplitude (base units) and period (seconds) per measured value.
struct Drift {
    double amplitude;
    double periodSeconds;
};
constexpr Drift level1Drift{25.4, 600.0};
constexpr Drift level2Drift{12.7, 900.0};
constexpr Drift temperatureDrift{0.5, 1800.0};

double driftAt(const Drift& drift, double seconds) {
    return drift.amplitude * std::sin(2.0 * std::numbers::pi * seconds / drift.periodSeconds);
}

// Flags of the system configuration that switch a reading on.
constexpr std::uint8_t float2EnabledFlag = 0x04;
constexpr std::uint8_t temperatureEnabledFlag = 0x08;
// These bits are cleared from the flags that command 128 writes, so command 129 never reads them
// back.
constexpr std::uint8_t unusedConfigFlags = 0x50;

// The units code reported for variables that carry no units: volumes, "no variable" and any
// unknown code.
constexpr std::uint8_t unitsNotUsed = 250;

bool isLevel(std::uint8_t variable) {
    return variable == TransmitterModel::Level1 || variable == TransmitterModel::Level2;
}

// Accepts codes 0 to 4 (the two levels, temperature and both volumes) and 255; codes 5 to 254 are
// rejected.
bool isAssignable(std::uint8_t variable) {
    return variable <= TransmitterModel::Volume2 || variable == TransmitterModel::NoVariable;
}

HartReply fail(std::uint8_t code) {
    return HartReply{code, {}};
}

// Returns the first `count` request bytes as the success data. Callers keep `count` within the
// request size, either through handle()'s minimum size check or through their own check.
HartReply echo(const std::vector<std::uint8_t>& request, std::size_t count) {
    return HartReply{HartResponse::Success, {request.begin(), request.begin() + static_cast<long>(count)}};
}

// One row per command: how many request bytes it needs at least, and who answers.
using Handler = HartReply (*)(TransmitterModel&, const std::vector<std::uint8_t>&);

} // namespace

// Has friend access to the private handlers, so the table can call them directly.
struct TransmitterModelCommands {
    struct Entry {
        std::uint8_t command;
        std::size_t minimumRequestBytes;
        Handler handler;
        bool writes; // a successful answer changed the configuration
    };

    // Returns null for a command that is not in the table.
    static const Entry* find(std::uint8_t command);
};

const TransmitterModelCommands::Entry* TransmitterModelCommands::find(std::uint8_t command) {
    using M = TransmitterModel;
    using R = const std::vector<std::uint8_t>&;
    // Built once on first use. handle() checks each minimumRequestBytes before calling the
    // handler, so handlers can index fixed request positions up to that size without checking
    // again.
    static const Entry table[] = {
        {0, 0, [](M& m, R) { return m.readIdentity(); }, false},
        {3, 0, [](M& m, R) { return m.readDynamicVariables(); }, false},
        {13, 0, [](M& m, R) { return m.readTagDescriptorDate(); }, false},
        {38, 0, [](M& m, R) { return m.resetConfigurationChanged(); }, false},
        {50, 0, [](M& m, R) { return m.readAssignments(); }, false},
        {51, 1, [](M& m, R r) { return m.writeAssignments(r); }, true},
        {53, 2, [](M& m, R r) { return m.writeVariableUnits(r); }, true},
        {125, 4, [](M& m, R r) { return m.writeEepromField(r); }, true},
        {126, 4, [](M& m, R r) { return m.readEepromField(r); }, false},
        {128, 15, [](M& m, R r) { return m.writeSystemConfiguration(r); }, true},
        {129, 0, [](M& m, R) { return m.readSystemConfiguration(); }, false},
        {130, 6, [](M& m, R r) { return m.writeLevelOffset(r); }, true},
        {131, 1, [](M& m, R r) { return m.readLevelOffset(r); }, false},
        {134, 10, [](M& m, R r) { return m.writeRangeValues(r); }, true},
        {135, 1, [](M& m, R r) { return m.readRangeValues(r); }, false},
    };
    // Linear scan; each command number appears once, so the first match is the only one.
    for (const Entry& entry : table) {
        if (entry.command == command) {
            return &entry;
        }
    }
    return nullptr;
}

// The EEPROM is filled from the identity held at construction. setIdentity() does not rewrite the
// hardware revision or device id bytes afterwards.
TransmitterModel::TransmitterModel() {
    writeDefaultEeprom();
}

void TransmitterModel::writeDefaultEeprom() {
    // Cells that no default is written to keep 0xFF.
    eeprom_.fill(0xFF); // erased cells
    auto putFloat = [this](std::size_t address, float value) {
        std::vector<std::uint8_t> bytes;
        hartbytes::appendFloat(bytes, value);
        // Stores the bytes in the order appendFloat produces them, so floatAt reads the same value
        // back.
        std::copy(bytes.begin(), bytes.end(), eeprom_.begin() + static_cast<long>(address));
    };
    auto putInt16 = [this](std::size_t address, std::int16_t value) {
        // Low byte first: 820 (0x0334) puts 0x34 at 64 and 0x03 at 65.
        eeprom_[address] = static_cast<std::uint8_t>(value & 0xFF);
        eeprom_[address + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
    };
    putFloat(26, 1.0f); // auto trim ratio
    eeprom_[30] = 200;  // alarm threshold
    eeprom_[31] = 12;   // drive pulse width
    putFloat(rtdFactorAddress, factoryRtdFactor);
    putInt16(62, 150); // SARA HNR window
    putInt16(64, 820); // loop 1 DAC zero / span, loop 2 DAC zero / span
    putInt16(66, 4020);
    putInt16(68, 815);
    putInt16(70, 4030);
    putFloat(83, 6.0f); // RTD position
    eeprom_[87] = identity_.hardwareRevision;
    eeprom_[88] = 40; // amplifier gain
    eeprom_[89] = 18; // LCD contrast
    // The device id is stored low byte first at 92 to 94, the reverse of the order command 0 sends
    // it in.
    eeprom_[idAddress] = static_cast<std::uint8_t>(identity_.deviceId & 0xFF);
    eeprom_[idAddress + 1] = static_cast<std::uint8_t>((identity_.deviceId >> 8) & 0xFF);
    eeprom_[idAddress + 2] = static_cast<std::uint8_t>((identity_.deviceId >> 16) & 0xFF);
}

HartReply TransmitterModel::handle(std::uint8_t command, const std::vector<std::uint8_t>& requestData) {
    // Cold start is reported in the first answer after power-up only.
    if (answeredOnce_) {
        // The bit is cleared at the start of the next call, so status_ still holds ColdStart after
        // the first call returns.
        status_ &= static_cast<std::uint8_t>(~FieldDeviceStatus::ColdStart);
    }
    answeredOnce_ = true;

    const TransmitterModelCommands::Entry* entry = TransmitterModelCommands::find(command);
    if (entry == nullptr) {
        return fail(HartResponse::CommandNotImplemented);
    }
    // Handlers rely on this check for their fixed-position reads.
    if (requestData.size() < entry->minimumRequestBytes) {
        return fail(HartResponse::TooFewDataBytes);
    }
    HartReply reply = entry->handler(*this, requestData);
    // Reads and failed writes leave the flag unchanged; only command 38 clears it.
    if (entry->writes && reply.responseCode == HartResponse::Success) {
        status_ |= FieldDeviceStatus::ConfigurationChanged;
    }
    return reply;
}

std::uint8_t TransmitterModel::pollingAddress() const {
    return pollingAddress_;
}
std::uint8_t TransmitterModel::manufacturerId() const {
    return identity_.manufacturerId;
}
std::uint8_t TransmitterModel::deviceType() const {
    return identity_.deviceType;
}
std::uint32_t TransmitterModel::deviceId() const {
    return identity_.deviceId;
}
std::uint8_t TransmitterModel::requestPreambles() const {
    return identity_.requestPreambles;
}
void TransmitterModel::setPollingAddress(std::uint8_t address) {
    pollingAddress_ = address;
}

void TransmitterModel::setIdentity(const Identity& identity) {
    identity_ = identity;
    // The masks keep each field within its packed width. A hardware revision of 0x25, for example,
    // becomes 0x05, so it cannot spill into command 0's combined byte or its three id bytes.
    identity_.deviceId &= 0xFFFFFF;
    identity_.hardwareRevision &= 0x1F;
    identity_.signallingCode &= 0x07;
}

std::uint8_t TransmitterModel::fieldDeviceStatus() const {
    // The out-of-limits and saturation bits are recomputed on every call and never stored, so they
    // drop on their own once the value is back in range.
    std::uint8_t status = status_;
    if (outOfLimits(assignments_[0])) {
        status |= FieldDeviceStatus::PrimaryVariableOutOfLimits;
    }
    if (outOfLimits(assignments_[1]) || outOfLimits(assignments_[2])) {
        status |= FieldDeviceStatus::NonPrimaryVariableOutOfLimits;
    }
    const double current = loopCurrent();
    // loopCurrent() clamps to exactly these bounds, so this test is true only when the current was
    // clamped. A missing PV reading gives 4.0 mA, which does not count as saturated.
    if (current <= 3.8 || current >= 20.5) {
        status |= FieldDeviceStatus::LoopCurrentSaturated;
    }
    return status;
}

void TransmitterModel::advanceTime(double seconds) {
    // Non-finite and non-positive steps are ignored, so the drift clock never runs backwards.
    if (std::isfinite(seconds) && seconds > 0.0) {
        elapsedSeconds_ += seconds;
    }
}

// ---- measured values ----

double TransmitterModel::baseValue(std::uint8_t variable) const {
    switch (variable) {
    case Level1:
        // The offset written by command 130 is applied after the drift, in millimetres.
        return level1BaseMm_ + driftAt(level1Drift, elapsedSeconds_) + level1OffsetMm_;
    case Level2:
        // Level 2 gives no reading unless the float 2 flag is set; the default flags 0x8C have it
        // set.
        if ((configFlags_ & float2EnabledFlag) == 0) {
            return std::nan("");
        }
        return level2BaseMm_ + driftAt(level2Drift, elapsedSeconds_) + level2OffsetMm_;
    case Temperature: {
        if ((configFlags_ & temperatureEnabledFlag) == 0) {
            return std::nan("");
        }
        const float factor = hartbytes::floatAt(eeprom_.data() + rtdFactorAddress);
        // The calibration factor is read live from EEPROM address 58, so a command 125 write there
        // shifts the temperature at once.
        return temperatureBaseC_ + driftAt(temperatureDrift, elapsedSeconds_) +
               (static_cast<double>(factor) - static_cast<double>(factoryRtdFactor)) * rtdDegreesPerFactor;
    }
    default:
        return std::nan(""); // volumes are not measured, 255 is no variable
    }
}

std::uint8_t TransmitterModel::variableUnits(std::uint8_t variable) const {
    switch (variable) {
    case Level1:
        return level1Units_;
    case Level2:
        return level2Units_;
    case Temperature:
        return temperatureUnits_;
    default:
        return unitsNotUsed;
    }
}

double TransmitterModel::variableValue(std::uint8_t variable) const {
    return units::fromBase(variableUnits(variable), baseValue(variable));
}

const TransmitterModel::Range* TransmitterModel::rangeOf(std::uint8_t variable) const {
    switch (variable) {
    case Level1:
        return &level1Range_;
    case Level2:
        return &level2Range_;
    case Temperature:
        return &temperatureRange_;
    default:
        return nullptr;
    }
}

TransmitterModel::Range* TransmitterModel::rangeOf(std::uint8_t variable) {
    // The const_cast only removes the const that as_const added, since the returned pointer points
    // into this object's own ranges.
    return const_cast<Range*>(std::as_const(*this).rangeOf(variable));
}

bool TransmitterModel::outOfLimits(std::uint8_t variable) const {
    const Range* range = rangeOf(variable);
    const double value = baseValue(variable);
    if (range == nullptr || std::isnan(value)) {
        return false;
    }
    // min and max keep the test correct for a range written with its upper value below its lower
    // one.
    return value < std::min(range->lower, range->upper) || value > std::max(range->lower, range->upper);
}

double TransmitterModel::loopCurrent() const {
    const Range* range = rangeOf(assignments_[0]);
    // For a level of 1524 mm on a 0 to 3048 mm range, the current is 4 + 16 * 0.5 = 12 mA. A
    // volume or 255 as PV has no range and gives 4.0 mA.
    const double value = baseValue(assignments_[0]);
    if (range == nullptr || std::isnan(value)) {
        return 4.0;
    }
    // An inverted range gives a current that falls as the value rises. Command 134 refuses a zero
    // span, so the division is never by zero through that path.
    const double current = 4.0 + 16.0 * (value - range->lower) / (range->upper - range->lower);
    return std::clamp(current, 3.8, 20.5);
}

// ---- commands ----

HartReply TransmitterModel::readIdentity() const {
    const Identity& id = identity_;
    // Byte 7 packs the hardware revision into the top five bits and the signalling code into the
    // bottom three (revision 1 with code 0 gives 0x08). The id goes high byte first: 0x00A1B2 is
    // sent as 0x00, 0xA1, 0xB2.
    return HartReply{HartResponse::Success,
                     {254, id.manufacturerId, id.deviceType, id.requestPreambles, id.universalRevision,
                      id.deviceRevision, id.softwareRevision,
                      static_cast<std::uint8_t>((id.hardwareRevision << 3) | (id.signallingCode & 0x07)),
                      id.flags, static_cast<std::uint8_t>((id.deviceId >> 16) & 0xFF),
                      static_cast<std::uint8_t>((id.deviceId >> 8) & 0xFF),
                      static_cast<std::uint8_t>(id.deviceId & 0xFF)}};
}

HartReply TransmitterModel::readDynamicVariables() const {
    HartReply reply;
    // A default HartReply has response code 0, which is Success.
    hartbytes::appendFloat(reply.data, static_cast<float>(loopCurrent()));
    // This transmitter's command 3 has a fixed layout: level 1 in the PV field,
    // level 2 in the SV field, the temperature in the TV field, whatever the
    // assignments say (only the loop current follows the PV's variable).
    for (std::uint8_t variable : {Level1, Level2, Temperature}) {
        reply.data.push_back(variableUnits(variable));
        // The data is 19 bytes: 4 for the current, then a units byte and a 4-byte float for each
        // of the three variables.
        hartbytes::appendFloat(reply.data, static_cast<float>(variableValue(variable)));
    }
    return reply;
}

HartReply TransmitterModel::readTagDescriptorDate() const {
    HartReply reply;
    // Tag and descriptor are packed into 8 and 16 characters, followed by day, month and the year
    // counted from 1900.
    hartbytes::appendPackedAscii(reply.data, tag_, 8);
    hartbytes::appendPackedAscii(reply.data, descriptor_, 16);
    reply.data.push_back(day_);
    reply.data.push_back(month_);
    reply.data.push_back(yearSince1900_);
    return reply;
}

HartReply TransmitterModel::resetConfigurationChanged() {
    // Answers with success and no data.
    status_ &= static_cast<std::uint8_t>(~FieldDeviceStatus::ConfigurationChanged);
    return HartReply{};
}

HartReply TransmitterModel::readAssignments() const {
    // The fourth slot is always 255, the only value writeAssignments accepts there.
    return HartReply{HartResponse::Success, {assignments_[0], assignments_[1], assignments_[2], NoVariable}};
}

HartReply TransmitterModel::writeAssignments(const std::vector<std::uint8_t>& request) {
    // PV, SV, TV and, when sent, QV: the transmitter has no fourth slot, so only 255 fits there.
    const std::size_t count = std::min<std::size_t>(request.size(), 4);
    for (std::size_t slot = 0; slot < count; ++slot) {
        // Every slot is checked before any is written, so one bad byte leaves all assignments
        // unchanged.
        const bool valid = slot < 3 ? isAssignable(request[slot]) : request[slot] == NoVariable;
        if (!valid) {
            return fail(HartResponse::InvalidSelection);
        }
    }
    for (std::size_t slot = 0; slot < std::min<std::size_t>(count, 3); ++slot) {
        assignments_[slot] = request[slot];
    }
    return echo(request, count);
}

HartReply TransmitterModel::writeVariableUnits(const std::vector<std::uint8_t>& request) {
    // handle() has already guaranteed these two bytes.
    const std::uint8_t variable = request[0];
    const std::uint8_t unitsCode = request[1];
    std::uint8_t* target = nullptr;
    units::Kind kind = units::Kind::Length;
    switch (variable) {
    case Level1:
        target = &level1Units_;
        break;
    case Level2:
        target = &level2Units_;
        break;
    case Temperature:
        target = &temperatureUnits_;
        kind = units::Kind::Temperature;
        break;
    default:
        return fail(HartResponse::InvalidSelection);
    }
    // The units must suit the variable: a length unit for the levels, a temperature unit for
    // Temperature.
    if (!units::isKind(unitsCode, kind)) {
        return fail(HartResponse::InvalidUnitsCode);
    }
    *target = unitsCode;
    return echo(request, 2);
}

HartReply TransmitterModel::writeEepromField(const std::vector<std::uint8_t>& request) {
    // Request bytes 0 and 1 are not used; the address is byte 2 and the size byte 3.
    const std::size_t address = request[2];
    const std::size_t size = request[3];
    // The table only guarantees the four header bytes, so the payload length is checked here.
    if (request.size() < 4 + size) {
        return fail(HartResponse::TooFewDataBytes);
    }
    // Address 120 with size 8 reaches exactly 128 and is accepted; size 9 is refused.
    if (address + size > EepromSize) {
        return fail(HartResponse::InvalidSelection);
    }
    // A write at 58 changes the temperature reading; writes at 92 to 94 do not change the identity
    // that command 0 reports.
    std::copy_n(request.begin() + 4, size, eeprom_.begin() + static_cast<long>(address));
    return echo(request, 4 + size);
}

HartReply TransmitterModel::readEepromField(const std::vector<std::uint8_t>& request) const {
    const std::size_t address = request[2];
    const std::size_t size = request[3];
    if (address + size > EepromSize) {
        return fail(HartResponse::InvalidSelection);
    }
    HartReply reply;
    // The answer is the address followed by the bytes read; size 0 gives the address alone.
    reply.data.push_back(static_cast<std::uint8_t>(address));
    reply.data.insert(reply.data.end(), eeprom_.begin() + static_cast<long>(address),
                      eeprom_.begin() + static_cast<long>(address + size));
    return reply;
}

HartReply TransmitterModel::writeSystemConfiguration(const std::vector<std::uint8_t>& request) {
    // The floats sit at bytes 2, 7 and 11 and the units at 6; byte 1 is ignored. The table's
    // minimum of 15 covers the last float.
    const float gradient = hartbytes::floatAt(&request[2]);
    const std::uint8_t unitsCode = request[6];
    const float length = hartbytes::floatAt(&request[7]);
    const float headAdder = hartbytes::floatAt(&request[11]);
    // All fields are checked before any is stored, so a refused request leaves the configuration
    // as it was.
    if (!std::isfinite(gradient) || !std::isfinite(length) || !std::isfinite(headAdder)) {
        return fail(HartResponse::InvalidSelection);
    }
    if (!units::isKind(unitsCode, units::Kind::Length)) {
        return fail(HartResponse::InvalidUnitsCode);
    }
    // Clearing flag 0x04 or 0x08 makes level 2 or the temperature read as NaN from the next
    // reading on.
    configFlags_ = static_cast<std::uint8_t>(request[0] & ~unusedConfigFlags);
    gradient_ = gradient;
    lengthUnits_ = unitsCode;
    length_ = length;
    headAdder_ = headAdder;
    return echo(request, 15);
}

HartReply TransmitterModel::readSystemConfiguration() const {
    HartReply reply;
    reply.data.push_back(configFlags_);
    // Always zero on read, whatever byte 1 of the last write held.
    reply.data.push_back(0);
    hartbytes::appendFloat(reply.data, gradient_);
    reply.data.push_back(lengthUnits_);
    hartbytes::appendFloat(reply.data, length_);
    hartbytes::appendFloat(reply.data, headAdder_);
    return reply;
}

HartReply TransmitterModel::writeLevelOffset(const std::vector<std::uint8_t>& request) {
    const std::uint8_t selector = request[0];
    const std::uint8_t unitsCode = request[1];
    const float offset = hartbytes::floatAt(&request[2]);
    // Selector 0 is level 1 and selector 1 is level 2.
    if (selector > 1 || !std::isfinite(offset)) {
        return fail(HartResponse::InvalidSelection);
    }
    if (!units::isKind(unitsCode, units::Kind::Length)) {
        return fail(HartResponse::InvalidUnitsCode);
    }
    (selector == 0 ? level1OffsetMm_ : level2OffsetMm_) = units::toBase(unitsCode, offset);
    return echo(request, 6);
}

HartReply TransmitterModel::readLevelOffset(const std::vector<std::uint8_t>& request) const {
    const std::uint8_t selector = request[0];
    if (selector > 1) {
        return fail(HartResponse::InvalidSelection);
    }
    // The offset is read back in the level's current units, not in the units it was written in.
    const std::uint8_t unitsCode = selector == 0 ? level1Units_ : level2Units_;
    const double offsetMm = selector == 0 ? level1OffsetMm_ : level2OffsetMm_;
    HartReply reply;
    reply.data.push_back(selector);
    reply.data.push_back(unitsCode);
    hartbytes::appendFloat(reply.data, static_cast<float>(units::fromBase(unitsCode, offsetMm)));
    return reply;
}

HartReply TransmitterModel::writeRangeValues(const std::vector<std::uint8_t>& request) {
    const std::uint8_t variable = request[0];
    const std::uint8_t unitsCode = request[1];
    // The request gives the upper value before the lower one.
    const float upper = hartbytes::floatAt(&request[2]);
    const float lower = hartbytes::floatAt(&request[6]);
    Range* range = rangeOf(variable);
    // A range of zero span would make the loop current undefined.
    if (range == nullptr || !std::isfinite(upper) || !std::isfinite(lower) || upper == lower) {
        return fail(HartResponse::InvalidSelection);
    }
    // rangeOf() is non-null only for the two levels and Temperature, so anything that is not a
    // level here is the temperature.
    const units::Kind kind = isLevel(variable) ? units::Kind::Length : units::Kind::Temperature;
    if (!units::isKind(unitsCode, kind)) {
        return fail(HartResponse::InvalidUnitsCode);
    }
    // Both bounds are stored in base units, so they keep their meaning when the variable's units
    // change later.
    range->upper = units::toBase(unitsCode, upper);
    range->lower = units::toBase(unitsCode, lower);
    return echo(request, 10);
}

HartReply TransmitterModel::readRangeValues(const std::vector<std::uint8_t>& request) const {
    const std::uint8_t variable = request[0];
    const Range* range = rangeOf(variable);
    if (range == nullptr) {
        return fail(HartResponse::InvalidSelection);
    }
    const std::uint8_t unitsCode = variableUnits(variable);
    HartReply reply;
    reply.data.push_back(variable);
    reply.data.push_back(unitsCode);
    // Upper then lower, in the order command 134 takes them, converted to the variable's current
    // units.
    hartbytes::appendFloat(reply.data, static_cast<float>(units::fromBase(unitsCode, range->upper)));
    hartbytes::appendFloat(reply.data, static_cast<float>(units::fromBase(unitsCode, range->lower)));
    return reply;
}
