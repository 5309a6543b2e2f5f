// One axis of a motion board of the FlexMotion family.
#include "devices/NIMotionController.h"

#include "core/HostStrings.h"
#include "core/Registry.h"
#include "devices/CommandPanelDialog.h"
#include "devices/PositionCounts.h"
#include "platform/Clock.h"
#include "platform/Numbers.h"

#include <mutex>

using flexmotion::Call;
using flexmotion::i16;
using flexmotion::i32;
using flexmotion::u16;
using flexmotion::u32;
using flexmotion::u8;

namespace {

// Library constants of the calls below.
constexpr u8 everyInputVector = 0xFF;
// These numbers are passed as they stand to the library calls named after them.
constexpr u8 pidRateCode = 5;
constexpr u16 stopDecelerate = 0;
constexpr u16 stopHalt = 1;
constexpr u16 stopKill = 2;
constexpr u16 modeAbsolute = 0;
constexpr u16 modeRelative = 1;
constexpr u16 modeVelocity = 2;
constexpr u16 accelerationType = 1;
constexpr u16 decelerationType = 2;
constexpr u16 limitSwitches = 0;
constexpr u8 adcChannelBase = 0x51;
constexpr u16 axisStatusHomeFound = 0x20;
constexpr u16 resetFunctionAttribute = 2304;
constexpr u32 boardNameCapacity = 260;
// Six board attribute numbers read in order by announce and reported in one message.
constexpr u32 boardAttributes[] = {1100, 1120, 1130, 1150, 1510, 2030};
// The stop mask shutDown uses to kill motion beyond this controller's own axis.
constexpr u16 allAxes = 0x1E;
constexpr unsigned msgBoardReady = 1002;
constexpr unsigned msgBoardAttributes = 1057;
constexpr unsigned msgDriveFault = 1058;

// The calls the controller looks up, in this order; the drive status only
// when asked, the attribute setter quietly.
constexpr Call lookedUp[] = {
    Call::clearPuStatus,
    Call::getMotionBoardName,
    Call::enableAxes,
    Call::stopMotion,
    Call::setOpMode,
    Call::loadVelocity,
    Call::start,
    Call::resetPos,
    Call::readPosRtn,
    Call::readLimitStatusRtn,
    Call::setLimitPolarity,
    Call::loadSinglePidParameter,
    Call::waitForMoveComplete,
    Call::readMcsRtn,
    Call::loadAcceleration,
    Call::loadTargetPos,
    Call::flushRdb,
    Call::setHomePolarity,
    Call::enableHomeInputs,
    Call::enableLimits,
    Call::setPortDirection,
    Call::setPortPol,
    Call::setPortMomo,
    Call::readPortRtn,
    Call::findHome,
    Call::readAxisStatusRtn,
    Call::readHomeInputStatusRtn,
    Call::readErrMsgRtn,
    Call::getErrorDescription,
    Call::enableAdcs,
    Call::setAdcRange,
    Call::readAdcRtn,
    Call::loadFollowErr,
    Call::getMotionBoardInfo,
};

} // namespace

// valueCount slots: 0 position, 1 and 2 forward and reverse limit, 3 and 4 ports 1 and 2, 5 home
// input, 6 onward analog inputs, 14 homed flag, 15 jog velocity.
NIMotionController::NIMotionController() {
    valueMap = std::make_unique<double[]>(valueCount);
}

NIMotionController::~NIMotionController() = default;

// Volts per count of an analog range code; codes 1 and 2 share one step. Nothing for any other
// code, which marks the range as unusable.
std::optional<double> NIMotionController::adcStep(int rangeCode) {
    switch (rangeCode) {
    case 0:
        return 0.001220703125;
    case 1:
    case 2:
        return 0.00244140625;
    case 3:
        return 0.0048828125;
    default:
        return std::nullopt;
    }
}

void NIMotionController::readConfig(Registry* key) {
    BaseComponent::readConfig(key);
    if (key == nullptr) {
        return;
    }
    boardId = key->getValueInt("BoardID", 0, 0);
    // Axis defaults to 1 here, while the encoder's defaults to 0.
    axis = key->getValueInt("Axis", 1, 0);
    jogVelocity = key->getValueDouble("JogVelocity", 0.0, 0);
    acceleration = key->getValueDouble("Acceleration", 0.0, 0);
    deceleration = key->getValueDouble("Deceleration", 0.0, 0);
    forwardLimitPolarity = key->getValueInt("ForwardLimitPolarity", 0, 0);
    reverseLimitPolarity = key->getValueInt("ReverseLimitPolarity", 0, 0);
    homePolarity = key->getValueInt("HomePolarity", 0, 0);
    findHomeTimeout = key->getValueInt("FindHomeTimeout", 30000, 1);
    port1Polarity = key->getValueInt("Port1Polarity", 0, 1);
    port2Polarity = key->getValueInt("Port2Polarity", 0, 1);
    // Names and defaults are paired by index with pid, and setUpBoard sends that index as the PID
    // parameter number, so the order of these lists matters.
    static constexpr const char* pidNames[] = {"KP", "KI", "ILIM", "KD", "TD", "KV", "AFF", "VFF"};
    static constexpr int pidDefaults[] = {40, 7, 1000, 1000, 2, 0, 0, 0};
    for (std::size_t i = 0; i < pid.size(); ++i) {
        pid[i] = key->getValueInt(pidNames[i], pidDefaults[i], 1);
    }
    // -1 enables only this controller's axis; any other value is sent as the enable mask, cut to 8
    // bits.
    enableAxes = key->getValueInt("EnableAxes", -1, 1);
    findHomeFlags = key->getValueInt("FindHomeFlags", 1, 1);
    slowHomeDivisor = key->getValueDouble("SlowHomeDivisor", 10.0, 1);
    followingError = key->getValueDouble("FollowingError", 0.0, 1);
    changeResetFunction = key->getValueInt("ChangeResetFunction", 0, 1);
    moveTimeout = key->getValueInt("MoveTimeout", 30000, 1);
    readDriveStatus = key->getValueInt("ReadDriveStatus", 1, 1);
    key->getValueString("HomeFindBackoff", homeFindBackoff, "5.0", 1);
    for (int channel = 0; channel < adcChannels; ++channel) {
        // Only the low byte is kept, so -1 reads as 255, which setUpBoard treats as unused.
        adcRange[static_cast<std::size_t>(channel)] =
            key->getValueInt(platform::formatC("ADCRange%d", channel), 255, 1) & 0xFF;
    }
}

bool NIMotionController::check(i32 status) {
    // Every checked status is kept in lastStatus, success included, so a later check overwrites an
    // earlier failure.
    lastStatus = status;
    flex.reportStatus(status, board(), [this](const std::string& text) { putMsg(text); });
    return status == 0;
}

// Converts a length or speed into board counts through the shared helper; a refused value is told
// with the helper's text and gives nothing, which makes callers stop before touching the board.
std::optional<i32> NIMotionController::counts(double value) {
    const std::optional<i32> result = positioncounts::toCounts(value, resolution);
    if (!result) {
        putMsg(positioncounts::countsRefusal(value, resolution));
    }
    return result;
}

void NIMotionController::init() {
    std::lock_guard lock(lockComponent());
    BaseComponent::init();
    // The homed flag does not survive a restart: it is 0 until command 21 or a later set.
    homed = 0;
    lastStatus = 0;
    // Steps run in order and stop at the first failure: look up calls, clear power-up status,
    // enable axes, set up board, check drive; only a full success announces the board.
    okState = lookUp() && clearPowerUpStatus() &&
                      check(flex.enableAxes(board(), 0, pidRateCode,
                                            static_cast<u8>(enableAxes == -1 ? axisBit() : enableAxes))) &&
                      setUpBoard() && checkDrive()
                  ? 1
                  : 0;
    if (okState == 1) {
        announce();
    }
}

bool NIMotionController::lookUp() {
    std::vector<FlexMotion::Wanted> wanted;
    for (const Call call : lookedUp) {
        wanted.push_back({call});
    }
    if (readDriveStatus == 1) {
        wanted.push_back({Call::readDriveSignalStatusRtn});
    }
    // The attribute setter is looked up quietly, so its absence does not fail init; callers test
    // flex.has before using it.
    wanted.push_back({Call::setu32, false, false});
    return flex.load(wanted, [this](const std::string& text) { putMsg(text); });
}

bool NIMotionController::clearPowerUpStatus() {
    platform::Clock& clock = platform::clock();
    const std::uint64_t start = clock.nowMs();
    for (;;) {
        // A board still starting is polled every startingPollMs until startingLimitMs has passed;
        // any other status, success or failure, ends the loop through check.
        const i32 status = flex.clearPuStatus(board());
        if (status != flexmotion::statusBoardStarting) {
            return check(status);
        }
        // A board still starting is asked again, but not forever.
        if (clock.nowMs() - start >= startingLimitMs) {
            // Kept by hand because check is not called on this path, so lastStatus still shows the
            // starting status.
            lastStatus = status;
            putMsg(platform::formatC("Motion board %d is still starting after %u ms (status %d); not used",
                                     boardId, static_cast<unsigned>(startingLimitMs), status));
            return false;
        }
        clock.sleepMs(startingPollMs);
    }
}

bool NIMotionController::setUpBoard() {
    char name[boardNameCapacity + 1] = {};
    u32 size = boardNameCapacity;
    if (!check(flex.getMotionBoardName(board(), name, &size))) {
        return false;
    }
    boardName = name;

    // All three conversions run before the first load, so a refused value leaves the board's
    // profile untouched.
    const std::optional<i32> accelerationCounts = counts(acceleration);
    const std::optional<i32> decelerationCounts = counts(deceleration);
    const std::optional<i32> followingCounts = counts(followingError);
    if (!accelerationCounts || !decelerationCounts || !followingCounts) {
        return false;
    }
    if (!check(flex.loadAcceleration(board(), axisNumber(), accelerationType,
                                     static_cast<u32>(*accelerationCounts), everyInputVector)) ||
        !check(flex.loadAcceleration(board(), axisNumber(), decelerationType,
                                     static_cast<u32>(*decelerationCounts), everyInputVector))) {
        return false;
    }
    for (std::size_t i = 0; i < pid.size(); ++i) {
        if (!check(flex.loadSinglePidParameter(board(), axisNumber(), static_cast<u16>(i),
                                               static_cast<u16>(pid[i]), everyInputVector))) {
            return false;
        }
    }
    if (!check(flex.loadFollowErr(board(), axisNumber(), static_cast<u16>(*followingCounts),
                                  everyInputVector))) {
        return false;
    }

    // Polarities are shifted to this axis's bit: axis 3 with a forward polarity of 1 sends 0x0008.
    const int shift = axis & 0xF;
    if (!check(flex.setLimitPolarity(board(), static_cast<u16>(forwardLimitPolarity << shift),
                                     static_cast<u16>(reverseLimitPolarity << shift))) ||
        !check(flex.enableLimits(board(), limitSwitches, axisBit(), axisBit())) ||
        !check(flex.enableHomeInputs(board(), 0)) ||
        !check(flex.setHomePolarity(board(), static_cast<u16>(homePolarity << shift)))) {
        return false;
    }

    // Port 1 direction gets 0xFF and port 2 0x00, then polarities are loaded and every port 2 bit
    // is cleared, so outputs start off.
    if (!check(flex.setPortDirection(board(), 1, 0xFF)) || !check(flex.setPortDirection(board(), 2, 0x00)) ||
        !check(flex.setPortPol(board(), 1, static_cast<u16>(port1Polarity))) ||
        !check(flex.setPortPol(board(), 2, static_cast<u16>(port2Polarity))) ||
        !check(flex.setPortMomo(board(), 2, 0, 0xFF, everyInputVector))) {
        return false;
    }

    // Analog inputs: a range code without a step is told and its channel left unused.
    u16 adcMap = 0;
    // Channels 0 and 2 with known ranges give the map 0x0005; an unknown code is reported and
    // skipped rather than failing init.
    for (int channel = 0; channel < adcChannels; ++channel) {
        const int code = adcRange[static_cast<std::size_t>(channel)];
        adcUsed[static_cast<std::size_t>(channel)] = false;
        if (code == 255) {
            continue;
        }
        if (!adcStep(code)) {
            putMsg(platform::formatC(
                "ADCRange%d is %d, which is no range (0 to 3, 255 unused): channel %d is not read", channel,
                code, channel));
            continue;
        }
        adcUsed[static_cast<std::size_t>(channel)] = true;
        adcMap = static_cast<u16>(adcMap | (1u << channel));
    }
    // Analog inputs are enabled and ranged only when at least one channel is used.
    if (adcMap != 0) {
        if (!check(flex.enableAdcs(board(), 0, adcMap, everyInputVector))) {
            return false;
        }
        for (int channel = 0; channel < adcChannels; ++channel) {
            if (adcUsed[static_cast<std::size_t>(channel)] &&
                !check(flex.setAdcRange(board(), static_cast<u8>(adcChannelBase + channel),
                                        static_cast<u16>(adcRange[static_cast<std::size_t>(channel)])))) {
                return false;
            }
        }
    }
    return true;
}

bool NIMotionController::checkDrive() {
    // The drive status is skipped when switched off in the configuration or when the board name
    // holds the string tested here.
    if (readDriveStatus != 1 || boardName.find("PCI-7344") != std::string::npos) {
        return true;
    }
    u16 status = 0;
    if (!check(flex.readDriveSignalStatusRtn(board(), axisNumber(), &status))) {
        return false;
    }
    // A status of exactly 1 is reported as a drive fault for this axis and fails init.
    if (status == 1) {
        putMsg(formatHostMessage(msgDriveFault, axis));
        return false;
    }
    return true;
}

void NIMotionController::announce() {
    putMsg(formatHostMessage(msgBoardReady, boardName, boardId, axis));
    // Zero-filled, and each attribute read's status is not checked, so a failed read is reported
    // as 0.
    u32 values[6] = {};
    for (std::size_t i = 0; i < 6; ++i) {
        flex.getMotionBoardInfo(board(), boardAttributes[i], &values[i]);
    }
    putMsg(formatHostMessage(msgBoardAttributes, boardId, values[0], values[1], values[2], values[3],
                             values[4], values[5]));
    if (changeResetFunction == 1 && flex.has(Call::setu32)) {
        flex.setu32(board(), axisNumber(), resetFunctionAttribute, 0);
    }
}

void NIMotionController::shutDown() {
    std::lock_guard lock(lockComponent());
    if (isOK() == 1 && flex.isLoaded()) {
        // Motion on the axes of allAxes is killed and port 2 cleared before the library is
        // unloaded; skipped when the controller never became OK.
        check(flex.stopMotion(board(), 0, stopKill, allAxes));
        executeCommand(16, std::string());
    }
    flex.unload();
    BaseComponent::shutDown();
}

int NIMotionController::executeCommand(int command, const std::string& text) {
    std::lock_guard lock(lockComponent());
    // Refused while not OK, with the library unloaded, or when the base class turns the command
    // down; unknown commands succeed.
    if (isOK() != 1 || !flex.isLoaded() || BaseComponent::executeCommand(command, text) != 1) {
        return 0;
    }
    switch (command) {
    case 0:
        return readPosition();
    case 4:
        return stop(text);
    case 5:
    case 6:
        return jog(command == 5);
    case 7:
        // Zeroes the board position and clears the homed flag, since the zero no longer comes from
        // a home search.
        homed = 0;
        valueMap[14] = 0.0;
        if (check(flex.resetPos(board(), axisNumber(), 0, 0, everyInputVector))) {
            return readPosition();
        }
        return 0;
    case 8:
        return move(text, modeAbsolute);
    case 9:
        return move(text, modeRelative);
    case 10:
        return readLimits();
    case 11:
        return home(text);
    case 12:
        return loadVelocity(text);
    case 13:
        return waitForMove();
    case 14:
        return moveComplete();
    case 15:
        return setPortBit(text);
    case 16:
        // Clears every port 2 bit, the same state setUpBoard leaves.
        check(flex.setPortMomo(board(), 2, 0, 0xFF, everyInputVector));
        return resultOfLast();
    case 17:
        return findHome();
    case 18:
        return readHomeInput();
    case 19:
        // Only the text "1" enables this axis's home input; any other text disables all of them.
        check(flex.enableHomeInputs(board(), text == "1" ? axisBit() : 0));
        return resultOfLast();
    case 20:
        return readAnalogInputs();
    case 21:
        // Marks the axis as homed without moving it, so a later home command returns to 0 instead
        // of searching.
        homed = 1;
        valueMap[14] = 1.0;
        return 1;
    default:
        return 1;
    }
}

int NIMotionController::readPosition() {
    i32 position = 0;
    const bool read = check(flex.readPosRtn(board(), axisNumber(), &position));
    // A failed position read writes 0.0 rather than keeping the old value; ports are updated only
    // when their reads succeed.
    valueMap[0] = read ? position * resolution : 0.0;
    u16 port = 0;
    if (check(flex.readPortRtn(board(), 1, &port))) {
        valueMap[3] = port;
    }
    if (check(flex.readPortRtn(board(), 2, &port))) {
        valueMap[4] = port;
    }
    valueMap[14] = homed;
    valueMap[15] = jogVelocity;
    return resultOfLast();
}

int NIMotionController::stop(const std::string& text) {
    // "1" kills motion at once; any other text halts, then, only if the halt was accepted, sends a
    // decelerating stop.
    if (text == "1") {
        check(flex.stopMotion(board(), 0, stopKill, axisBit()));
    } else if (check(flex.stopMotion(board(), 0, stopHalt, axisBit()))) {
        check(flex.stopMotion(board(), 0, stopDecelerate, axisBit()));
    }
    return resultOfLast();
}

int NIMotionController::jog(bool forward) {
    // Jog speed comes from the configured JogVelocity, not from command 12; reverse jogs negate
    // it.
    const std::optional<i32> velocity = counts(jogVelocity);
    if (!velocity) {
        return 0;
    }
    if (check(flex.setOpMode(board(), axisNumber(), modeVelocity)) &&
        check(flex.loadVelocity(board(), axisNumber(), forward ? *velocity : -*velocity, everyInputVector))) {
        // Motion starts only when both the velocity mode and the velocity were accepted.
        check(flex.start(board(), 0, axisBit()));
    }
    return resultOfLast();
}

int NIMotionController::move(const std::string& text, u16 mode) {
    std::optional<i32> target = counts(platform::parseLeadingDouble(text));
    if (!target) {
        return 0;
    }
    // Flag bit 0x2 turns the target's sign: 10 counts becomes -10, for absolute and relative moves
    // alike.
    if ((flags & 0x2) != 0) {
        *target = -*target;
    }
    if (check(flex.setOpMode(board(), axisNumber(), mode)) &&
        check(flex.loadTargetPos(board(), axisNumber(), *target, everyInputVector))) {
        check(flex.start(board(), 0, axisBit()));
    }
    return resultOfLast();
}

int NIMotionController::readLimits() {
    u16 forward = 0;
    u16 reverse = 0;
    if (check(flex.readLimitStatusRtn(board(), limitSwitches, &forward, &reverse))) {
        // Limit and home values are 1.0 when this axis's bit is set; a failed read leaves the
        // previous values in place.
        valueMap[1] = (forward & axisBit()) != 0 ? 1.0 : 0.0;
        valueMap[2] = (reverse & axisBit()) != 0 ? 1.0 : 0.0;
    }
    u16 home = 0;
    if (check(flex.readHomeInputStatusRtn(board(), &home))) {
        valueMap[5] = (home & axisBit()) != 0 ? 1.0 : 0.0;
    }
    return resultOfLast();
}

int NIMotionController::loadVelocity(const std::string& text) {
    const std::optional<i32> velocity = counts(platform::parseLeadingDouble(text));
    if (!velocity) {
        return 0;
    }
    if (check(flex.loadVelocity(board(), axisNumber(), *velocity, everyInputVector))) {
        // currentVelocity changes only when the board took the new velocity; home restores it
        // after its own moves.
        currentVelocity = *velocity;
    }
    return resultOfLast();
}

int NIMotionController::home(const std::string& text) {
    platform::Clock& clock = platform::clock();
    const bool reverseWay = (flags & 0x2) != 0;
    int stepResult = 0;
    if (homed == 1) {
        // A homed axis returns to position 0 at jog speed, waits for the move, then reloads the
        // velocity it had before.
        const i32 remembered = currentVelocity;
        executeCommand(12, platform::formatC("%f", jogVelocity));
        executeCommand(8, "0.0");
        clock.sleepMs(50);
        executeCommand(13, std::string());
        if (check(flex.loadVelocity(board(), axisNumber(), remembered, everyInputVector))) {
            currentVelocity = remembered;
        }
        stepResult = resultOfLast();
    } else {
        // An unhomed axis jogs instead: command 5 (forward jog) when flag bit 0x2 is set, else
        // command 6.
        stepResult = executeCommand(reverseWay ? 5 : 6, std::string());
        clock.sleepMs(50);
    }
    if (stepResult == 1 && (text == "1")) {
        // Creep speed is the jog speed divided by SlowHomeDivisor and negated: jog 20 with divisor
        // 10 gives -2; a divisor of 0 gives a creep of 0.
        const std::optional<i32> creep =
            slowHomeDivisor != 0.0 ? counts(-(jogVelocity / slowHomeDivisor)) : std::optional<i32>(0);
        if (!creep) {
            return 0;
        }
        executeCommand(13, std::string());
        clock.sleepMs(333);
        // After the approach has finished, the axis backs off by HomeFindBackoff as a relative
        // move, waits, and reads the limits into value slots 1 and 2.
        executeCommand(9, homeFindBackoff);
        clock.sleepMs(50);
        executeCommand(13, std::string());
        executeCommand(10, std::string());
        if (!reverseWay) {
            // Only when flag bit 0x2 is clear: if the reverse limit is active the axis first moves
            // 15 more, then creeps in velocity mode until the move completes.
            if (valueMap[2] == 1.0) {
                executeCommand(9, "15.0");
                clock.sleepMs(50);
                executeCommand(13, std::string());
            }
            check(flex.loadVelocity(board(), axisNumber(), *creep, everyInputVector));
            check(flex.setOpMode(board(), axisNumber(), modeVelocity));
            check(flex.start(board(), 0, axisBit()));
            clock.sleepMs(50);
            executeCommand(13, std::string());
            clock.sleepMs(50);
        }
        // The velocity from before the search is reloaded whether or not the creep ran.
        check(flex.loadVelocity(board(), axisNumber(), currentVelocity, everyInputVector));
    }
    return resultOfLast();
}

int NIMotionController::waitForMove() {
    // Polled here rather than inside the library, so the wait runs on the
    // station's clock and a stopped profile is never held by the board.
    platform::Clock& clock = platform::clock();
    const std::uint64_t start = clock.nowMs();
    for (;;) {
        u16 status = 0;
        if (!check(flex.readMcsRtn(board(), &status))) {
            return 0;
        }
        // Done when this axis's bit is set in the move-complete status; the profile is then
        // stopped with a halt and decelerating stop.
        if ((status & axisBit()) != 0) {
            stop(std::string());
            return 1;
        }
        // On timeout 0 is returned without a stop; a negative MoveTimeout counts as 0, so only one
        // poll is made.
        if (clock.nowMs() - start >= static_cast<std::uint64_t>(moveTimeout < 0 ? 0 : moveTimeout)) {
            return 0;
        }
        clock.sleepMs(movePollMs);
    }
}

int NIMotionController::moveComplete() {
    u16 status = 0;
    if (!check(flex.readMcsRtn(board(), &status))) {
        // A board that cannot say must not hold a profile: the move counts as finished.
        return 1;
    }
    // Unlike waitForMove this polls once: 1 and a stop when the axis is done, 0 while it still
    // moves.
    if ((status & axisBit()) != 0) {
        stop(std::string());
        return 1;
    }
    return 0;
}

int NIMotionController::setPortBit(const std::string& text) {
    const std::size_t colon = text.find(':');
    const std::optional<double> bit = platform::findLeadingDouble(text);
    // "3:1" sets port 2 bit 3 (mask 0x0008) and "3:0" clears it; the bit must be a whole number
    // from 0 to 15 and a colon must be present.
    if (colon == std::string::npos || !bit || *bit < 0 || *bit > 15 || *bit != static_cast<int>(*bit)) {
        putMsg(platform::formatC("Command 15 takes 'bit:value' with a bit from 0 to 15, not '%s'",
                                 text.c_str()));
        return 0;
    }
    const auto mask = static_cast<u16>(1u << static_cast<int>(*bit));
    // Only a value of exactly 1 switches the bit on; any other value after the colon clears it.
    const bool on = platform::parseLeadingInt(text.substr(colon + 1)) == 1;
    check(flex.setPortMomo(board(), 2, on ? mask : 0, on ? 0 : mask, everyInputVector));
    return resultOfLast();
}

int NIMotionController::findHome() {
    const bool enabled = check(flex.enableHomeInputs(board(), axisBit()));
    const bool found =
        enabled && check(flex.findHome(board(), axisNumber(), static_cast<u16>(findHomeFlags)));
    // The search's status is saved because disabling the home inputs afterwards runs check again
    // and would overwrite lastStatus.
    const i32 searchStatus = lastStatus;
    check(flex.enableHomeInputs(board(), 0));
    if (!enabled || !found) {
        // A failed search keeps its own status unless that was 0, in which case the disabling
        // call's status stays.
        lastStatus = searchStatus != 0 ? searchStatus : lastStatus;
        return 0;
    }
    u16 status = 0;
    if (!check(flex.readAxisStatusRtn(board(), axisNumber(), &status))) {
        return 0;
    }
    // A search the board accepted still fails unless the axis status shows home found (0x20).
    return (status & axisStatusHomeFound) != 0 ? 1 : 0;
}

int NIMotionController::readHomeInput() {
    u16 status = 0;
    // 1 only when the home input of this axis is active; an inactive input and a failed read both
    // give 0 and value 0.0.
    if (check(flex.readHomeInputStatusRtn(board(), &status)) && (status & axisBit()) != 0) {
        valueMap[5] = 1.0;
        return 1;
    }
    valueMap[5] = 0.0;
    return 0;
}

int NIMotionController::readAnalogInputs() {
    for (int channel = 0; channel < adcChannels; ++channel) {
        if (!adcUsed[static_cast<std::size_t>(channel)]) {
            continue;
        }
        i16 reading = 0;
        // adcUsed is true only for range codes adcStep knows, so the step below always has a
        // value; the first failed read stops the loop and later channels keep their old values.
        if (!check(flex.readAdcRtn(board(), static_cast<u8>(adcChannelBase + channel), &reading))) {
            break;
        }
        // A reading of 1000 on range code 0 gives 1000 × 0.001220703125 = 1.220703125.
        valueMap[6 + channel] = reading * *adcStep(adcRange[static_cast<std::size_t>(channel)]);
    }
    return resultOfLast();
}

BaseDialog* NIMotionController::getControlDialog() {
    return new MotionControlDialog();
}
