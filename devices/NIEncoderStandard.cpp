// Position reference encoder on a FlexMotion board.
#include "devices/NIEncoderStandard.h"

#include "core/HostStrings.h"
#include "core/Registry.h"
#include "devices/CommandPanelDialog.h"
#include "devices/PositionCounts.h"
#include "platform/Clock.h"
#include "platform/Numbers.h"

#include <mutex>

using flexmotion::Call;
using flexmotion::i32;
using flexmotion::u16;
using flexmotion::u32;
using flexmotion::u8;

namespace {

constexpr u8 everyInputVector = 0xFF;
constexpr u8 pidRateCode = 5;
constexpr u16 resetFunctionAttribute = 2304;
constexpr u32 boardNameCapacity = 260;
constexpr unsigned msgEncoderReady = 1030;

} // namespace

NIEncoderStandard::NIEncoderStandard() {
    // Two values: slot 0 holds the position, slot 1 the status input.
    valueMap = std::make_unique<double[]>(2);
}

NIEncoderStandard::~NIEncoderStandard() = default;

void NIEncoderStandard::readConfig(Registry* key) {
    BaseComponent::readConfig(key);
    if (key == nullptr) {
        return;
    }
    // Negative ResetDigitalOutput, AtReferenceDigitalOutput or StatusDigitalInputBit (default -1)
    // turn that handshake or input off; the wait times are milliseconds.
    boardId = key->getValueInt("BoardID", 0, 0);
    axis = key->getValueInt("Axis", 0, 0);
    doEnableAxis = key->getValueInt("DoEnableAxis", 0, 1);
    encoderFilter = key->getValueInt("EncoderFilter", 4, 1);
    statusDigitalInputBit = key->getValueInt("StatusDigitalInputBit", -1, 1);
    resetDigitalOutput = key->getValueInt("ResetDigitalOutput", -1, 1);
    atReferenceDigitalOutput = key->getValueInt("AtReferenceDigitalOutput", -1, 1);
    resetWaitTime = key->getValueInt("ResetWaitTime", 0, 1);
    atReferenceWaitTime = key->getValueInt("AtReferenceWaitTime", 0, 1);
    afterResetWaitTime = key->getValueInt("AfterResetWaitTime", 0, 1);
    changeResetPosition = key->getValueInt("ChangeResetPosition", 0, 1);
    countsOffsetForPreset = key->getValueInt("CountsOffsetForPreset", 0, 0);
    statusDigitalInputBitInverted = key->getValueInt("StatusDigitalInputBitInverted", 0, 0);
}

// Unlike the motion controller, no status is kept here; every caller decides from the returned
// bool alone.
bool NIEncoderStandard::check(i32 status) {
    flex.reportStatus(status, board(), [this](const std::string& text) { putMsg(text); });
    return status == 0;
}

void NIEncoderStandard::init() {
    std::lock_guard lock(lockComponent());
    BaseComponent::init();
    // The error reading calls are looked up quietly: without them a status
    // is still reported, only without the board's description.
    static constexpr FlexMotion::Wanted wanted[] = {
        {Call::clearPuStatus},
        {Call::getMotionBoardName},
        {Call::flushRdb},
        {Call::enableAxes},
        {Call::resetPos},
        {Call::readPosRtn},
        {Call::configureEncoderFilter},
        {Call::setPortMomo},
        {Call::readPortRtn},
        {Call::setu32, false, false},
        {Call::readErrMsgRtn, false, false},
        {Call::getErrorDescription, false, false},
    };
    // Each later step runs only while all earlier ones succeeded, so one failed call leaves
    // okState 0.
    bool good = flex.load(wanted, [this](const std::string& text) { putMsg(text); });
    if (good && doEnableAxis == 1) {
        // Axis enabling sends an 8-bit mask with only this axis's bit: axis 3 gives 0x08; the
        // power-up status is cleared first.
        good = check(flex.clearPuStatus(board())) &&
               check(flex.enableAxes(board(), 0, pidRateCode, static_cast<u8>(1u << (axis & 0x7))));
    }
    good = good && check(flex.configureEncoderFilter(board(), axisNumber(), static_cast<u16>(encoderFilter)));
    if (good) {
        // One byte more than the size passed in and zero-filled, so a name filling the whole
        // capacity still ends in a terminator.
        char name[boardNameCapacity + 1] = {};
        u32 size = boardNameCapacity;
        good = check(flex.getMotionBoardName(board(), name, &size));
        boardName = name;
    }
    if (good) {
        putMsg(formatHostMessage(msgEncoderReady, boardName, boardId, axis));
        // The reset attribute is changed only when the quietly looked-up setter was found; its
        // failure is reported but does not clear okState.
        if (changeResetPosition == 1 && flex.has(Call::setu32)) {
            check(flex.setu32(board(), axisNumber(), resetFunctionAttribute, 0));
        }
    }
    okState = good ? 1 : 0;
}

void NIEncoderStandard::shutDown() {
    std::lock_guard lock(lockComponent());
    flex.unload();
    BaseComponent::shutDown();
}

int NIEncoderStandard::executeCommand(int command, const std::string& text) {
    std::lock_guard lock(lockComponent());
    // Commands are refused while the encoder is not OK, the library is unloaded, or the base class
    // turns the command down; commands without a case here succeed.
    if (isOK() != 1 || !flex.isLoaded() || BaseComponent::executeCommand(command, text) != 1) {
        return 0;
    }
    switch (command) {
    case 0:
        return readPosition();
    case 4:
        return readStatusInput();
    case 5:
        return resetWithHandshakes();
    case 6:
        return preset(text);
    default:
        return 1;
    }
}

int NIEncoderStandard::readPosition() {
    i32 position = 0;
    if (!check(flex.readPosRtn(board(), axisNumber(), &position))) {
        return 0;
    }
    // Counts are scaled by resolution: 1000 counts at a resolution of 0.01 give 10.0.
    valueMap[0] = position * resolution;
    return 1;
}

int NIEncoderStandard::readStatusInput() {
    if (statusDigitalInputBit == -1) {
        valueMap[1] = 1.0;
        return 1;
    }
    u16 data = 0;
    if (!check(flex.readPortRtn(board(), 1, &data))) {
        return 0;
    }
    // The configured value is used as a mask on port 1: 4 tests bit 2, 6 tests bits 1 and 2, and
    // any of them set counts.
    const bool anySet = (data & static_cast<u16>(statusDigitalInputBit)) != 0;
    // With StatusDigitalInputBitInverted 1 the status reads 1.0 when a masked bit is set; with any
    // other value it reads 1.0 when none is.
    valueMap[1] = (statusDigitalInputBitInverted == 1 ? anySet : !anySet) ? 1.0 : 0.0;
    return 1;
}

bool NIEncoderStandard::pulse(int mask, int waitMs) {
    const auto bits = static_cast<u16>(mask);
    // The mask's bits are set on port 2, held for the wait, then cleared with the same bits; a
    // negative wait is treated as 0.
    if (!check(flex.setPortMomo(board(), 2, bits, 0, everyInputVector))) {
        return false;
    }
    platform::clock().sleepMs(static_cast<std::uint32_t>(waitMs < 0 ? 0 : waitMs));
    return check(flex.setPortMomo(board(), 2, 0, bits, everyInputVector));
}

int NIEncoderStandard::resetWithHandshakes() {
    // The position is zeroed on the board before any handshake; a failure here skips every later
    // step.
    bool good = check(flex.resetPos(board(), axisNumber(), 0, 0, everyInputVector));
    if (good && resetDigitalOutput != -1) {
        // The status input is refreshed into value slot 1 before the reset pulse; its own result
        // is not checked.
        readStatusInput();
        good = pulse(resetDigitalOutput, resetWaitTime);
        platform::clock().sleepMs(
            static_cast<std::uint32_t>(afterResetWaitTime < 0 ? 0 : afterResetWaitTime));
    }
    if (good && atReferenceDigitalOutput != -1) {
        good = pulse(atReferenceDigitalOutput, atReferenceWaitTime);
    }
    // With an offset of 100 the position is set to -100 counts and read back, so the value map
    // shows the offset position.
    if (good && countsOffsetForPreset > 0) {
        good = check(flex.resetPos(board(), axisNumber(), -countsOffsetForPreset, -countsOffsetForPreset,
                                   everyInputVector)) &&
               readPosition() == 1;
    }
    return good ? 1 : 0;
}

int NIEncoderStandard::preset(const std::string& text) {
    const double length = platform::parseLeadingDouble(text);
    const std::optional<i32> counts = positioncounts::toCounts(length, resolution);
    // The offset is taken from the converted counts in 64-bit arithmetic so the range test can see
    // an overflow: 5000 counts with offset 100 presets the board to 4900.
    const long long position = counts ? static_cast<long long>(*counts) - countsOffsetForPreset : 0;
    // A length the conversion refuses, or a result outside the 32-bit range, is told with the same
    // refusal text and changes nothing on the board.
    if (!counts || position < INT32_MIN || position > INT32_MAX) {
        putMsg(positioncounts::countsRefusal(length, resolution));
        return 0;
    }
    const auto target = static_cast<i32>(position);
    if (!check(flex.resetPos(board(), axisNumber(), target, target, everyInputVector))) {
        return 0;
    }
    // The new position is read back so value slot 0 reflects the preset.
    return readPosition();
}

BaseDialog* NIEncoderStandard::getControlDialog() {
    return new StandardControlDialog();
}
