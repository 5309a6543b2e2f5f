// Stand-in of the motion board library "FlexMotion32.DLL": one simulated board
// of four axes with positions, targets, velocities, moves that complete after
// a number of move-complete polls, limit and home inputs, two digital ports,
// eight analog inputs and a drive status. An encoder axis may follow a motor
// axis, so a reader on the same board sees the carriage move.
//
// Settings (top-level members of the script):
//   "board_name": text [PCI-7342]          "move_polls": N [0] polls until a move ends
//   "forward_limits", "reverse_limits": axis maps that are active
//   "home_inputs": axis map                "drive_status": the drive signal status [0]
//   "ports": {"1": v, "2": v}              "adc": {"0": reading, ..} signed 16-bit
//   "follow": {"2": 1}: axis 2's encoder reads axis 1's position
//   "info": {"1100": v, ..} board attributes
//   "travel": counts a velocity move runs before it stops at a limit [100000]
// Script outputs by entry: flex_read_pos_rtn {"position"}, flex_read_port_rtn
// {"data"}, flex_read_mcs_rtn {"status"}, flex_read_adc_rtn {"reading"},
// flex_read_drive_signal_status_rtn {"status"}, flex_read_axis_status_rtn
// {"status"}, flex_read_home_input_status_rtn {"status"},
// flex_read_limit_status_rtn {"forward", "reverse"}, flex_get_motion_board_name
// {"name"}, flex_read_err_msg_rtn {"command", "resource", "error"},
// flex_get_error_description {"text"}. A scripted non-zero return is also the
// board's last error (flex_read_err_msg_rtn).
//
// Built without the analog calls (OSTREL_FLEX_WITHOUT_ADC) it stands for an older library.
#include "electronics/FlexMotionCalls.h"
#include "sim/standin/StandIn.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

using namespace flexmotion;

namespace {

// One axis of the simulated board. A position changes only when a move ends, or through
// flex_reset_pos or flex_find_home.
struct Axis {
    i32 position = 0;
    // Loaded by flex_load_target_pos and used only at the next flex_start.
    i32 pendingTarget = 0;
    // Where the current or last move ends.
    i32 target = 0;
    // In velocity mode only its sign matters: 0 or above runs forward.
    i32 velocity = 0;
    // Set by flex_set_op_mode. 1 moves by pendingTarget from the current position, 2 runs toward a
    // limit, and any other value moves to pendingTarget.
    u16 mode = 0;
    int pollsLeft = 0; // a move in progress ends at this many more polls
    bool moving = false;
    // Set by flex_find_home and reported as 0x20 by flex_read_axis_status_rtn.
    bool homeFound = false;
};

// Index 0 of axes and ports is unused, so axis n and port n index directly. In the limit maps, bit
// n stands for axis n.
struct Board {
    std::array<Axis, 5> axes{}; // 1 to 4
    std::array<u16, 3> ports{}; // 1 and 2
    // A bit is cleared when flex_start starts that axis again.
    u16 limitsForward = 0;      // reached by velocity moves
    u16 limitsReverse = 0;
    // Written by outcome on a non-zero return and cleared by flex_read_err_msg_rtn.
    i32 lastError = 0;
    u16 lastErrorCommand = 0;
    u16 lastErrorResource = 0;
};

// Guards board. Every export takes it before outcome or any board access.
std::mutex boardMutex;
Board board;

// Restores a board with all axes at 0, no limits reached and no last error.
const bool resetHooked = [] {
    standin::onReset([] {
        std::lock_guard lock(boardMutex);
        board = Board{};
    });
    return true;
}();

long long settingInt(const char* name, long long fallback) {
    const std::optional<nlohmann::json> value = standin::setting(name);
    return value && value->is_number() ? value->get<long long>() : fallback;
}

// Members are keyed by decimal strings: settingMember("ports", 2, 0) reads "ports"."2". The
// fallback is used when the setting, the member or its number is missing.
long long settingMember(const char* name, int key, long long fallback) {
    const std::optional<nlohmann::json> value = standin::setting(name);
    const std::string member = std::to_string(key);
    if (!value || !value->is_object() || !value->contains(member) || !(*value)[member].is_number()) {
        return fallback;
    }
    return (*value)[member].get<long long>();
}

std::string boardName() {
    const std::optional<nlohmann::json> value = standin::setting("board_name");
    // Falls back to "PCI-7342" when the setting is missing or not a string.
    return value && value->is_string() ? value->get<std::string>() : "PCI-7342";
}

// The scripted return of a call (0 when unscripted); a non-zero one is kept
// as the board's last error.
i32 outcome(const std::optional<standin::Reply>& reply, Call call, u16 resource) {
    // Callers hold boardMutex.
    const i32 status = reply ? static_cast<i32>(reply->result(0)) : 0;
    // Only non-zero results overwrite the error, so an earlier error stays readable through later
    // successful calls.
    if (status != 0) {
        board.lastError = status;
        board.lastErrorCommand = static_cast<u16>(call);
        board.lastErrorResource = resource;
    }
    return status;
}

// Valid axes are 1 to 4; 0 and anything above 4 give null, and callers then skip the axis.
Axis* axisOf(u8 number) {
    return number >= 1 && number <= 4 ? &board.axes[number] : nullptr;
}

// Axes a call addresses: the map when the axis is 0, else the axis alone.
u16 addressed(u8 axisOrVector, u16 map) {
    // Axis 3 gives 0x08, matching maps where bit n is axis n.
    return axisOrVector == 0 ? map : static_cast<u16>(1u << (axisOrVector & 0xF));
}

// move_polls is read on every start. A value of 0 or less finishes the move at once. Example: mode
// 1, position 500 and pendingTarget 200 give target 700; with move_polls 3 the position stays 500
// until the third poll.
void startMove(Axis& a, int number) {
    const i32 travel = static_cast<i32>(settingInt("travel", 100000));
    switch (a.mode) {
    case 1:
        a.target = a.position + a.pendingTarget;
        break;
    case 2: // velocity: runs into the limit on its side
        // The target is ±travel whatever the current position, so every velocity move ends exactly
        // at a limit.
        a.target = a.velocity >= 0 ? travel : -travel;
        break;
    default:
        a.target = a.pendingTarget;
        break;
    }
    a.pollsLeft = static_cast<int>(settingInt("move_polls", 0));
    a.moving = true;
    if (a.pollsLeft <= 0) {
        a.position = a.target;
        a.moving = false;
    }
    (void)number;
}

// One move-complete poll: moves in progress come one poll nearer their end.
u16 pollMoves() {
    // Each call takes one poll off every moving axis. Example: pollsLeft 3 ends on the third call.
    u16 complete = 0;
    const i32 travel = static_cast<i32>(settingInt("travel", 100000));
    for (int n = 1; n <= 4; ++n) {
        Axis& a = board.axes[static_cast<std::size_t>(n)];
        if (a.moving && --a.pollsLeft <= 0) {
            a.moving = false;
            a.position = a.target;
            // A velocity move that ended at or beyond ±travel sets that axis's limit bit, which
            // flex_read_limit_status_rtn then reports.
            if (a.mode == 2) {
                const u16 bit = static_cast<u16>(1u << n);
                if (a.target >= travel) {
                    board.limitsForward |= bit;
                } else if (a.target <= -travel) {
                    board.limitsReverse |= bit;
                }
            }
        }
        // Axes that are not moving, including stopped or never-started ones, count as complete;
        // bit 0 is never set.
        if (!a.moving) {
            complete = static_cast<u16>(complete | (1u << n));
        }
    }
    return complete;
}

} // namespace

#define FLEX_EXPORT extern "C" __attribute__((visibility("default")))

// Only records and returns the scripted outcome; the board is unchanged.
FLEX_EXPORT i32 flex_clear_pu_status(u8 boardId) {
    standin::record("flex_clear_pu_status", boardId);
    std::lock_guard lock(boardMutex);
    return outcome(standin::reply("flex_clear_pu_status"), Call::clearPuStatus, 0);
}

FLEX_EXPORT i32 flex_get_motion_board_name(u8 boardId, char* name, u32* size) {
    standin::record("flex_get_motion_board_name", boardId);
    std::lock_guard lock(boardMutex);
    const auto reply = standin::reply("flex_get_motion_board_name");
    const std::string text = reply ? reply->text("name", boardName()) : boardName();
    if (name != nullptr && size != nullptr && *size > 0) {
        // *size gives the buffer's room and comes back as the characters copied, not counting the
        // zero. Example: "PCI-7342" with *size 5 gives "PCI-" and 4.
        const std::size_t n = std::min<std::size_t>(text.size(), *size - 1);
        std::memcpy(name, text.data(), n);
        name[n] = '\0';
        *size = static_cast<u32>(n);
    }
    return outcome(reply, Call::getMotionBoardName, 0);
}

// pidRate and axisMap are only recorded; all four axes exist whether enabled or not.
FLEX_EXPORT i32 flex_enable_axes(u8 boardId, u8 reserved, u8 pidRate, u8 axisMap) {
    standin::record("flex_enable_axes", boardId, reserved, pidRate, axisMap);
    std::lock_guard lock(boardMutex);
    return outcome(standin::reply("flex_enable_axes"), Call::enableAxes, 0);
}

FLEX_EXPORT i32 flex_stop_motion(u8 boardId, u8 axisOrVector, u16 stopType, u16 axisMap) {
    standin::record("flex_stop_motion", boardId, axisOrVector, stopType, axisMap);
    std::lock_guard lock(boardMutex);
    // The stop happens before the reply is looked at, so it applies even when a failure is
    // scripted. A stopped axis keeps the position it had when the move started, since positions
    // change only when a move ends.
    const u16 map = addressed(axisOrVector, axisMap);
    for (int n = 1; n <= 4; ++n) {
        if ((map & (1u << n)) != 0) {
            board.axes[static_cast<std::size_t>(n)].moving = false;
        }
    }
    return outcome(standin::reply("flex_stop_motion"), Call::stopMotion, axisOrVector);
}

FLEX_EXPORT i32 flex_set_op_mode(u8 boardId, u8 axis, u16 mode) {
    standin::record("flex_set_op_mode", boardId, axis, mode);
    std::lock_guard lock(boardMutex);
    // The mode is stored before the outcome, so a scripted failure still changes it; an invalid
    // axis is ignored.
    if (Axis* a = axisOf(axis)) {
        a->mode = mode;
    }
    return outcome(standin::reply("flex_set_op_mode"), Call::setOpMode, axis);
}

FLEX_EXPORT i32 flex_load_velocity(u8 boardId, u8 axis, i32 velocity, u8 inputVector) {
    standin::record("flex_load_velocity", boardId, axis, velocity, inputVector);
    std::lock_guard lock(boardMutex);
    if (Axis* a = axisOf(axis)) {
        a->velocity = velocity;
    }
    return outcome(standin::reply("flex_load_velocity"), Call::loadVelocity, axis);
}

FLEX_EXPORT i32 flex_start(u8 boardId, u8 axisOrVector, u16 axisMap) {
    standin::record("flex_start", boardId, axisOrVector, axisMap);
    std::lock_guard lock(boardMutex);
    // The outcome is checked first, so a scripted failure starts nothing and clears no limit.
    const i32 status = outcome(standin::reply("flex_start"), Call::start, axisOrVector);
    if (status == 0) {
        const u16 map = addressed(axisOrVector, axisMap);
        for (int n = 1; n <= 4; ++n) {
            if ((map & (1u << n)) != 0) {
                Axis& a = board.axes[static_cast<std::size_t>(n)];
                // Leaving a limit clears it.
                board.limitsForward = static_cast<u16>(board.limitsForward & ~(1u << n));
                board.limitsReverse = static_cast<u16>(board.limitsReverse & ~(1u << n));
                // The limit bits are cleared before the move is computed, so a move that finishes
                // at once can set them again.
                startMove(a, n);
            }
        }
    }
    return status;
}

FLEX_EXPORT i32 flex_reset_pos(u8 boardId, u8 axis, i32 position1, i32 position2, u8 inputVector) {
    standin::record("flex_reset_pos", boardId, axis, position1, position2, inputVector);
    std::lock_guard lock(boardMutex);
    const i32 status = outcome(standin::reply("flex_reset_pos"), Call::resetPos, axis);
    // Only position1 is applied. A move in progress keeps running but now ends at position1,
    // because target is overwritten too.
    if (Axis* a = axisOf(axis); a != nullptr && status == 0) {
        a->position = position1;
        a->target = position1;
    }
    return status;
}

FLEX_EXPORT i32 flex_read_pos_rtn(u8 boardId, u8 axis, i32* position) {
    standin::record("flex_read_pos_rtn", boardId, axis);
    std::lock_guard lock(boardMutex);
    const auto reply = standin::reply("flex_read_pos_rtn");
    // Unless "follow" maps this axis elsewhere, the axis reads its own position. Example: with
    // {"2": 1}, axis 1 at 5000 and axis 2 reset to -200, axis 2 reads 4800.
    const long long followed = settingMember("follow", axis, axis);
    const Axis* a = axisOf(static_cast<u8>(followed));
    // An invalid axis, or a follow entry naming one, reads 0.
    i32 value = a != nullptr ? a->position : 0;
    if (followed != axis && a != nullptr) {
        // The encoder counts from its own zero (reset) on the followed carriage.
        if (const Axis* own = axisOf(axis)) {
            value = a->position + own->position;
        }
    }
    if (position != nullptr) {
        *position = reply ? static_cast<i32>(reply->integer("position", value)) : value;
    }
    return outcome(reply, Call::readPosRtn, axis);
}

FLEX_EXPORT i32 flex_read_limit_status_rtn(u8 boardId, u16 limitType, u16* forward, u16* reverse) {
    standin::record("flex_read_limit_status_rtn", boardId, limitType);
    std::lock_guard lock(boardMutex);
    const auto reply = standin::reply("flex_read_limit_status_rtn");
    // Settings force limits on top of those reached by moves; flex_start cannot clear the forced
    // ones.
    const auto f = static_cast<u16>(settingInt("forward_limits", 0) | board.limitsForward);
    const auto r = static_cast<u16>(settingInt("reverse_limits", 0) | board.limitsReverse);
    if (forward != nullptr) {
        *forward = reply ? static_cast<u16>(reply->integer("forward", f)) : f;
    }
    if (reverse != nullptr) {
        *reverse = reply ? static_cast<u16>(reply->integer("reverse", r)) : r;
    }
    return outcome(reply, Call::readLimitStatusRtn, 0);
}

FLEX_EXPORT i32 flex_set_limit_polarity(u8 boardId, u16 forwardMap, u16 reverseMap) {
    standin::record("flex_set_limit_polarity", boardId, forwardMap, reverseMap);
    std::lock_guard lock(boardMutex);
    // The polarity maps are only recorded and do not change how limits are reported.
    return outcome(standin::reply("flex_set_limit_polarity"), Call::setLimitPolarity, 0);
}

FLEX_EXPORT i32 flex_load_single_pid_parameter(u8 boardId, u8 axis, u16 parameter, u16 value,
                                               u8 inputVector) {
    standin::record("flex_load_single_pid_parameter", boardId, axis, parameter, value, inputVector);
    std::lock_guard lock(boardMutex);
    // PID values are only recorded; moves follow move_polls alone.
    return outcome(standin::reply("flex_load_single_pid_parameter"), Call::loadSinglePidParameter, axis);
}

FLEX_EXPORT i32 flex_wait_for_move_complete(u8 boardId, u8 axisOrVector, u16 axisMap, u32 timeoutMs,
                                            i32 pollMs, u16* complete) {
    standin::record("flex_wait_for_move_complete", boardId, axisOrVector, axisMap, timeoutMs, pollMs);
    std::lock_guard lock(boardMutex);
    // Nothing waits: each call is one poll, so callers polling in a loop drive moves to their end.
    // The time-out and poll interval are only recorded.
    const u16 map = addressed(axisOrVector, axisMap);
    const u16 done = pollMoves();
    if (complete != nullptr) {
        *complete = (done & map) == map ? 1 : 0;
    }
    return outcome(standin::reply("flex_wait_for_move_complete"), Call::waitForMoveComplete, axisOrVector);
}

FLEX_EXPORT i32 flex_read_mcs_rtn(u8 boardId, u16* status) {
    standin::record("flex_read_mcs_rtn", boardId);
    std::lock_guard lock(boardMutex);
    const auto reply = standin::reply("flex_read_mcs_rtn");
    // Reading the status also polls, so this call and flex_wait_for_move_complete both count
    // toward move_polls.
    const u16 done = pollMoves();
    if (status != nullptr) {
        *status = reply ? static_cast<u16>(reply->integer("status", done)) : done;
    }
    return outcome(reply, Call::readMcsRtn, 0);
}

FLEX_EXPORT i32 flex_load_acceleration(u8 boardId, u8 axis, u16 type, u32 value, u8 inputVector) {
    standin::record("flex_load_acceleration", boardId, axis, type, value, inputVector);
    std::lock_guard lock(boardMutex);
    // Accelerations are only recorded; moves take the same number of polls.
    return outcome(standin::reply("flex_load_acceleration"), Call::loadAcceleration, axis);
}

FLEX_EXPORT i32 flex_load_target_pos(u8 boardId, u8 axis, i32 target, u8 inputVector) {
    standin::record("flex_load_target_pos", boardId, axis, target, inputVector);
    std::lock_guard lock(boardMutex);
    if (Axis* a = axisOf(axis)) {
        // Takes effect at the next flex_start, and is added to the position there in mode 1.
        a->pendingTarget = target;
    }
    return outcome(standin::reply("flex_load_target_pos"), Call::loadTargetPos, axis);
}

FLEX_EXPORT i32 flex_flush_rdb(u8 boardId) {
    standin::record("flex_flush_rdb", boardId);
    std::lock_guard lock(boardMutex);
    return outcome(standin::reply("flex_flush_rdb"), Call::flushRdb, 0);
}

FLEX_EXPORT i32 flex_set_home_polarity(u8 boardId, u16 polarityMap) {
    standin::record("flex_set_home_polarity", boardId, polarityMap);
    std::lock_guard lock(boardMutex);
    return outcome(standin::reply("flex_set_home_polarity"), Call::setHomePolarity, 0);
}

FLEX_EXPORT i32 flex_enable_home_inputs(u8 boardId, u16 map) {
    standin::record("flex_enable_home_inputs", boardId, map);
    std::lock_guard lock(boardMutex);
    // Home inputs are reported from the "home_inputs" setting only; enabling them changes nothing.
    return outcome(standin::reply("flex_enable_home_inputs"), Call::enableHomeInputs, 0);
}

FLEX_EXPORT i32 flex_enable_limits(u8 boardId, u16 limitType, u16 forwardMap, u16 reverseMap) {
    standin::record("flex_enable_limits", boardId, limitType, forwardMap, reverseMap);
    std::lock_guard lock(boardMutex);
    // Limit enabling is only recorded; reached and forced limits are reported either way.
    return outcome(standin::reply("flex_enable_limits"), Call::enableLimits, 0);
}

FLEX_EXPORT i32 flex_set_port_direction(u8 boardId, u8 port, u16 directionMap) {
    standin::record("flex_set_port_direction", boardId, port, directionMap);
    std::lock_guard lock(boardMutex);
    // The port is passed as the resource, so a scripted failure names it in flex_read_err_msg_rtn.
    return outcome(standin::reply("flex_set_port_direction"), Call::setPortDirection, port);
}

FLEX_EXPORT i32 flex_set_port_pol(u8 boardId, u8 port, u16 polarityMap) {
    standin::record("flex_set_port_pol", boardId, port, polarityMap);
    std::lock_guard lock(boardMutex);
    return outcome(standin::reply("flex_set_port_pol"), Call::setPortPol, port);
}

FLEX_EXPORT i32 flex_set_port_momo(u8 boardId, u8 port, u16 mustOn, u16 mustOff, u8 inputVector) {
    standin::record("flex_set_port_momo", boardId, port, mustOn, mustOff, inputVector);
    std::lock_guard lock(boardMutex);
    const i32 status = outcome(standin::reply("flex_set_port_momo"), Call::setPortMomo, port);
    // Example: port value 0x0F with mustOn 0x30 and mustOff 0x03 becomes 0x3C; mustOff wins where
    // both name a bit.
    if (status == 0 && port >= 1 && port <= 2) {
        board.ports[port] = static_cast<u16>((board.ports[port] | mustOn) & ~mustOff);
    }
    return status;
}

FLEX_EXPORT i32 flex_read_port_rtn(u8 boardId, u8 port, u16* data) {
    standin::record("flex_read_port_rtn", boardId, port);
    std::lock_guard lock(boardMutex);
    const auto reply = standin::reply("flex_read_port_rtn");
    // A "ports" setting member takes precedence over the written state. Ports other than 1 and 2
    // read 0.
    const u16 value =
        port >= 1 && port <= 2 ? static_cast<u16>(settingMember("ports", port, board.ports[port])) : 0;
    if (data != nullptr) {
        *data = reply ? static_cast<u16>(reply->integer("data", value)) : value;
    }
    return outcome(reply, Call::readPortRtn, port);
}

FLEX_EXPORT i32 flex_find_home(u8 boardId, u8 axis, u16 flags) {
    standin::record("flex_find_home", boardId, axis, flags);
    std::lock_guard lock(boardMutex);
    const i32 status = outcome(standin::reply("flex_find_home"), Call::findHome, axis);
    // Finding home puts the axis at 0 and ends any move there.
    if (Axis* a = axisOf(axis); a != nullptr && status == 0) {
        a->homeFound = true;
        a->position = 0;
        a->target = 0;
    }
    return status;
}

FLEX_EXPORT i32 flex_read_axis_status_rtn(u8 boardId, u8 axis, u16* status) {
    standin::record("flex_read_axis_status_rtn", boardId, axis);
    std::lock_guard lock(boardMutex);
    const auto reply = standin::reply("flex_read_axis_status_rtn");
    const Axis* a = axisOf(axis);
    // 0x20 is the only status bit modelled.
    const u16 value = a != nullptr && a->homeFound ? 0x20 : 0;
    if (status != nullptr) {
        *status = reply ? static_cast<u16>(reply->integer("status", value)) : value;
    }
    return outcome(reply, Call::readAxisStatusRtn, axis);
}

FLEX_EXPORT i32 flex_read_home_input_status_rtn(u8 boardId, u16* status) {
    standin::record("flex_read_home_input_status_rtn", boardId);
    std::lock_guard lock(boardMutex);
    const auto reply = standin::reply("flex_read_home_input_status_rtn");
    const auto value = static_cast<u16>(settingInt("home_inputs", 0));
    if (status != nullptr) {
        *status = reply ? static_cast<u16>(reply->integer("status", value)) : value;
    }
    return outcome(reply, Call::readHomeInputStatusRtn, 0);
}

FLEX_EXPORT i32 flex_read_err_msg_rtn(u8 boardId, u16* commandId, u16* resourceId, i32* errorCode) {
    standin::record("flex_read_err_msg_rtn", boardId);
    std::lock_guard lock(boardMutex);
    const auto reply = standin::reply("flex_read_err_msg_rtn");
    // Reports the last error's command, resource and code; a scripted reply can replace each one.
    if (commandId != nullptr) {
        *commandId = reply ? static_cast<u16>(reply->integer("command", board.lastErrorCommand))
                           : board.lastErrorCommand;
    }
    if (resourceId != nullptr) {
        *resourceId = reply ? static_cast<u16>(reply->integer("resource", board.lastErrorResource))
                            : board.lastErrorResource;
    }
    if (errorCode != nullptr) {
        *errorCode = reply ? static_cast<i32>(reply->integer("error", board.lastError)) : board.lastError;
    }
    // This call does not go through outcome, so its own scripted failure is not kept as an error.
    // The code is cleared even then, while command and resource keep their old values.
    const i32 status = reply ? static_cast<i32>(reply->result(0)) : 0;
    board.lastError = 0;
    return status;
}

FLEX_EXPORT i32 flex_get_error_description(u16 kind, i32 errorCode, u16 commandId, u16 resourceId, char* text,
                                           u32* size) {
    standin::record("flex_get_error_description", kind, errorCode, commandId, resourceId);
    std::lock_guard lock(boardMutex);
    const auto reply = standin::reply("flex_get_error_description");
    char made[128];
    // Built from the arguments alone, so any code can be described. Copying follows the same size
    // rules as flex_get_motion_board_name.
    std::snprintf(made, sizeof made, "Simulated board error %d (call %u, resource %u)", errorCode,
                  static_cast<unsigned>(commandId), static_cast<unsigned>(resourceId));
    const std::string description = reply ? reply->text("text", made) : made;
    if (text != nullptr && size != nullptr && *size > 0) {
        const std::size_t n = std::min<std::size_t>(description.size(), *size - 1);
        std::memcpy(text, description.data(), n);
        text[n] = '\0';
        *size = static_cast<u32>(n);
    }
    // Not passed through outcome, so a scripted failure here leaves the last error unchanged.
    return reply ? static_cast<i32>(reply->result(0)) : 0;
}

#ifndef OSTREL_FLEX_WITHOUT_ADC
FLEX_EXPORT i32 flex_enable_adcs(u8 boardId, u8 reserved, u16 map, u8 inputVector) {
    standin::record("flex_enable_adcs", boardId, reserved, map, inputVector);
    std::lock_guard lock(boardMutex);
    // ADC enabling is only recorded; readings come from the "adc" setting in any case.
    return outcome(standin::reply("flex_enable_adcs"), Call::enableAdcs, 0);
}

FLEX_EXPORT i32 flex_set_adc_range(u8 boardId, u8 channel, u16 range) {
    standin::record("flex_set_adc_range", boardId, channel, range);
    std::lock_guard lock(boardMutex);
    return outcome(standin::reply("flex_set_adc_range"), Call::setAdcRange, channel);
}

FLEX_EXPORT i32 flex_read_adc_rtn(u8 boardId, u8 channel, i16* reading) {
    standin::record("flex_read_adc_rtn", boardId, channel);
    std::lock_guard lock(boardMutex);
    const auto reply = standin::reply("flex_read_adc_rtn");
    // Setting keys count from channel 0x51, so channel 0x52 reads "adc"."1". A lower channel gives
    // a negative key, such as "-81" for channel 0, and reads 0. The narrowing to 16 bits turns
    // 40000 into -25536.
    const auto value = static_cast<i16>(settingMember("adc", channel - 0x51, 0));
    if (reading != nullptr) {
        *reading = reply ? static_cast<i16>(reply->integer("reading", value)) : value;
    }
    return outcome(reply, Call::readAdcRtn, channel);
}
#endif

FLEX_EXPORT i32 flex_load_follow_err(u8 boardId, u8 axis, u16 limit, u8 inputVector) {
    standin::record("flex_load_follow_err", boardId, axis, limit, inputVector);
    std::lock_guard lock(boardMutex);
    // The following-error limit is only recorded.
    return outcome(standin::reply("flex_load_follow_err"), Call::loadFollowErr, axis);
}

FLEX_EXPORT i32 flex_get_motion_board_info(u8 boardId, u32 attribute, u32* value) {
    standin::record("flex_get_motion_board_info", boardId, attribute);
    std::lock_guard lock(boardMutex);
    const auto reply = standin::reply("flex_get_motion_board_info");
    const auto made =
        static_cast<u32>(settingMember("info", static_cast<int>(attribute), attribute == 1100 ? 4 : 0));
    if (value != nullptr) {
        *value = reply ? static_cast<u32>(reply->integer("value", made)) : made;
    }
    return outcome(reply, Call::getMotionBoardInfo, 0);
}

FLEX_EXPORT i32 flex_read_drive_signal_status_rtn(u8 boardId, u8 axis, u16* status) {
    standin::record("flex_read_drive_signal_status_rtn", boardId, axis);
    std::lock_guard lock(boardMutex);
    const auto reply = standin::reply("flex_read_drive_signal_status_rtn");
    // Every axis reports the same "drive_status" value.
    const auto value = static_cast<u16>(settingInt("drive_status", 0));
    if (status != nullptr) {
        *status = reply ? static_cast<u16>(reply->integer("status", value)) : value;
    }
    return outcome(reply, Call::readDriveSignalStatusRtn, axis);
}

FLEX_EXPORT i32 flex_configure_encoder_filter(u8 boardId, u8 axis, u16 frequency) {
    standin::record("flex_configure_encoder_filter", boardId, axis, frequency);
    std::lock_guard lock(boardMutex);
    // The filter frequency is only recorded; positions are unaffected.
    return outcome(standin::reply("flex_configure_encoder_filter"), Call::configureEncoderFilter, axis);
}

FLEX_EXPORT i32 flex_setu32(u8 boardId, u8 resource, u16 attribute, u32 value) {
    standin::record("flex_setu32", boardId, resource, attribute, value);
    std::lock_guard lock(boardMutex);
    // Only recorded; the resource is passed to outcome so it appears with a scripted error.
    return outcome(standin::reply("flex_setu32"), Call::setu32, resource);
}

// Every call keeps the parameter list of the table the wrapper calls it by.
#define OSTREL_FLEX_SAME(function, member) static_assert(std::is_same_v<decltype(&function), fn::member>);
// The three analog checks below are compiled only together with the analog calls, so both builds
// check the exports they contain.
OSTREL_FLEX_SAME(flex_clear_pu_status, clearPuStatus)
OSTREL_FLEX_SAME(flex_get_motion_board_name, getMotionBoardName)
OSTREL_FLEX_SAME(flex_enable_axes, enableAxes)
OSTREL_FLEX_SAME(flex_stop_motion, stopMotion)
OSTREL_FLEX_SAME(flex_set_op_mode, setOpMode)
OSTREL_FLEX_SAME(flex_load_velocity, loadVelocity)
OSTREL_FLEX_SAME(flex_start, start)
OSTREL_FLEX_SAME(flex_reset_pos, resetPos)
OSTREL_FLEX_SAME(flex_read_pos_rtn, readPosRtn)
OSTREL_FLEX_SAME(flex_read_limit_status_rtn, readLimitStatusRtn)
OSTREL_FLEX_SAME(flex_set_limit_polarity, setLimitPolarity)
OSTREL_FLEX_SAME(flex_load_single_pid_parameter, loadSinglePidParameter)
OSTREL_FLEX_SAME(flex_wait_for_move_complete, waitForMoveComplete)
OSTREL_FLEX_SAME(flex_read_mcs_rtn, readMcsRtn)
OSTREL_FLEX_SAME(flex_load_acceleration, loadAcceleration)
OSTREL_FLEX_SAME(flex_load_target_pos, loadTargetPos)
OSTREL_FLEX_SAME(flex_flush_rdb, flushRdb)
OSTREL_FLEX_SAME(flex_set_home_polarity, setHomePolarity)
OSTREL_FLEX_SAME(flex_enable_home_inputs, enableHomeInputs)
OSTREL_FLEX_SAME(flex_enable_limits, enableLimits)
OSTREL_FLEX_SAME(flex_set_port_direction, setPortDirection)
OSTREL_FLEX_SAME(flex_set_port_pol, setPortPol)
OSTREL_FLEX_SAME(flex_set_port_momo, setPortMomo)
OSTREL_FLEX_SAME(flex_read_port_rtn, readPortRtn)
OSTREL_FLEX_SAME(flex_find_home, findHome)
OSTREL_FLEX_SAME(flex_read_axis_status_rtn, readAxisStatusRtn)
OSTREL_FLEX_SAME(flex_read_home_input_status_rtn, readHomeInputStatusRtn)
OSTREL_FLEX_SAME(flex_read_err_msg_rtn, readErrMsgRtn)
OSTREL_FLEX_SAME(flex_get_error_description, getErrorDescription)
#ifndef OSTREL_FLEX_WITHOUT_ADC
OSTREL_FLEX_SAME(flex_enable_adcs, enableAdcs)
#endif
#ifndef OSTREL_FLEX_WITHOUT_ADC
OSTREL_FLEX_SAME(flex_set_adc_range, setAdcRange)
#endif
#ifndef OSTREL_FLEX_WITHOUT_ADC
OSTREL_FLEX_SAME(flex_read_adc_rtn, readAdcRtn)
#endif
OSTREL_FLEX_SAME(flex_load_follow_err, loadFollowErr)
OSTREL_FLEX_SAME(flex_get_motion_board_info, getMotionBoardInfo)
OSTREL_FLEX_SAME(flex_read_drive_signal_status_rtn, readDriveSignalStatusRtn)
OSTREL_FLEX_SAME(flex_configure_encoder_filter, configureEncoderFilter)
OSTREL_FLEX_SAME(flex_setu32, setu32)
#undef OSTREL_FLEX_SAME
