/*
 * Declares the motion board library's entry points once, as an X-macro table, and expands it into
 * everything that must agree about them: an enum numbering the calls, a function-pointer type per
 * call and the library's exported name per call. Each row carries the member name, the exported
 * name and parenthesised parameter and argument lists, so one expansion can paste the parameters
 * after a return type and another can paste the arguments after a callee. Every expansion walks
 * the same rows in the same order, so a Call value indexes callNames and any array sized by
 * Call::count alike. FlexMotion expands the same table into one member function per row, so adding
 * a call means adding one row.
 */
#pragma once
// The calls of the motion board library "FlexMotion32.DLL" as this system
// uses them: one row per entry point (our name, the library's name, the
// parameter list). The wrapper (electronics/FlexMotion.h) looks them up by
// name and the stand-in library (sim/flexmotion/) defines them, both from
// this one table. Every call returns the board's status, 0 for success.
#include <cstdint>

namespace flexmotion {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using i16 = std::int16_t;
using i32 = std::int32_t;

// Statuses with a meaning of their own.
constexpr i32 statusBoardStarting = -70119;   // power-up status clear: still starting
// FlexMotion::reportStatus handles this status alone by flushing the board's read-back buffer and
// reporting nothing; statusBoardStarting gets no such treatment there.
constexpr i32 statusReadBackPending = -70025; // read-back buffer holds stale data
// The wrapper's status for a call whose entry point the library lacks.
constexpr i32 statusNoEntryPoint = -1;

// X(member, "library name", (parameters), (argument names))
#define OSTREL_FLEXMOTION_CALLS(X)                                                                           \
    X(clearPuStatus, "flex_clear_pu_status", (u8 board), (board))                                            \
    X(getMotionBoardName, "flex_get_motion_board_name", (u8 board, char* name, u32* size),                   \
      (board, name, size))                                                                                   \
    X(enableAxes, "flex_enable_axes", (u8 board, u8 reserved, u8 pidRate, u8 axisMap),                       \
      (board, reserved, pidRate, axisMap))                                                                   \
    X(stopMotion, "flex_stop_motion", (u8 board, u8 axisOrVector, u16 stopType, u16 axisMap),                \
      (board, axisOrVector, stopType, axisMap))                                                              \
    X(setOpMode, "flex_set_op_mode", (u8 board, u8 axis, u16 mode), (board, axis, mode))                     \
    X(loadVelocity, "flex_load_velocity", (u8 board, u8 axis, i32 velocity, u8 inputVector),                 \
      (board, axis, velocity, inputVector))                                                                  \
    X(start, "flex_start", (u8 board, u8 axisOrVector, u16 axisMap), (board, axisOrVector, axisMap))         \
    X(resetPos, "flex_reset_pos", (u8 board, u8 axis, i32 position1, i32 position2, u8 inputVector),         \
      (board, axis, position1, position2, inputVector))                                                      \
    X(readPosRtn, "flex_read_pos_rtn", (u8 board, u8 axis, i32 * position), (board, axis, position))         \
    X(readLimitStatusRtn, "flex_read_limit_status_rtn",                                                      \
      (u8 board, u16 limitType, u16 * forward, u16 * reverse), (board, limitType, forward, reverse))         \
    X(setLimitPolarity, "flex_set_limit_polarity", (u8 board, u16 forwardMap, u16 reverseMap),               \
      (board, forwardMap, reverseMap))                                                                       \
    X(loadSinglePidParameter, "flex_load_single_pid_parameter",                                              \
      (u8 board, u8 axis, u16 parameter, u16 value, u8 inputVector),                                         \
      (board, axis, parameter, value, inputVector))                                                          \
    X(waitForMoveComplete, "flex_wait_for_move_complete",                                                    \
      (u8 board, u8 axisOrVector, u16 axisMap, u32 timeoutMs, i32 pollMs, u16 * complete),                   \
      (board, axisOrVector, axisMap, timeoutMs, pollMs, complete))                                           \
    X(readMcsRtn, "flex_read_mcs_rtn", (u8 board, u16 * status), (board, status))                            \
    X(loadAcceleration, "flex_load_acceleration", (u8 board, u8 axis, u16 type, u32 value, u8 inputVector),  \
      (board, axis, type, value, inputVector))                                                               \
    X(loadTargetPos, "flex_load_target_pos", (u8 board, u8 axis, i32 target, u8 inputVector),                \
      (board, axis, target, inputVector))                                                                    \
    X(flushRdb, "flex_flush_rdb", (u8 board), (board))                                                       \
    X(setHomePolarity, "flex_set_home_polarity", (u8 board, u16 polarityMap), (board, polarityMap))          \
    X(enableHomeInputs, "flex_enable_home_inputs", (u8 board, u16 map), (board, map))                        \
    X(enableLimits, "flex_enable_limits", (u8 board, u16 limitType, u16 forwardMap, u16 reverseMap),         \
      (board, limitType, forwardMap, reverseMap))                                                            \
    X(setPortDirection, "flex_set_port_direction", (u8 board, u8 port, u16 directionMap),                    \
      (board, port, directionMap))                                                                           \
    X(setPortPol, "flex_set_port_pol", (u8 board, u8 port, u16 polarityMap), (board, port, polarityMap))     \
    X(setPortMomo, "flex_set_port_momo", (u8 board, u8 port, u16 mustOn, u16 mustOff, u8 inputVector),       \
      (board, port, mustOn, mustOff, inputVector))                                                           \
    X(readPortRtn, "flex_read_port_rtn", (u8 board, u8 port, u16 * data), (board, port, data))               \
    X(findHome, "flex_find_home", (u8 board, u8 axis, u16 flags), (board, axis, flags))                      \
    X(readAxisStatusRtn, "flex_read_axis_status_rtn", (u8 board, u8 axis, u16 * status),                     \
      (board, axis, status))                                                                                 \
    X(readHomeInputStatusRtn, "flex_read_home_input_status_rtn", (u8 board, u16 * status), (board, status))  \
    X(readErrMsgRtn, "flex_read_err_msg_rtn",                                                                \
      (u8 board, u16 * commandId, u16 * resourceId, i32 * errorCode),                                        \
      (board, commandId, resourceId, errorCode))                                                             \
    X(getErrorDescription, "flex_get_error_description",                                                     \
      (u16 kind, i32 errorCode, u16 commandId, u16 resourceId, char* text, u32* size),                       \
      (kind, errorCode, commandId, resourceId, text, size))                                                  \
    X(enableAdcs, "flex_enable_adcs", (u8 board, u8 reserved, u16 map, u8 inputVector),                      \
      (board, reserved, map, inputVector))                                                                   \
    X(setAdcRange, "flex_set_adc_range", (u8 board, u8 channel, u16 range), (board, channel, range))         \
    X(readAdcRtn, "flex_read_adc_rtn", (u8 board, u8 channel, i16 * reading), (board, channel, reading))     \
    X(loadFollowErr, "flex_load_follow_err", (u8 board, u8 axis, u16 limit, u8 inputVector),                 \
      (board, axis, limit, inputVector))                                                                     \
    X(getMotionBoardInfo, "flex_get_motion_board_info", (u8 board, u32 attribute, u32 * value),              \
      (board, attribute, value))                                                                             \
    X(readDriveSignalStatusRtn, "flex_read_drive_signal_status_rtn", (u8 board, u8 axis, u16 * status),      \
      (board, axis, status))                                                                                 \
    X(configureEncoderFilter, "flex_configure_encoder_filter", (u8 board, u8 axis, u16 frequency),           \
      (board, axis, frequency))                                                                              \
    X(setu32, "flex_setu32", (u8 board, u8 resource, u16 attribute, u32 value),                              \
      (board, resource, attribute, value))

// The entry points, in table order.
enum class Call {
// Each row contributes only its member name and a comma, so the enumerators run 0, 1, 2 in row
// order (clearPuStatus 0, getMotionBoardName 1, enableAxes 2), and the trailing count equals the
// number of rows, which sizes FlexMotion's address array.
#define OSTREL_FLEXMOTION_ENUM(member, name, parameters, arguments) member,
    // The expansion must stay before count so that count lands one past the last call; undefining
    // the helper right after keeps its name from leaking into every file that includes this
    // header.
    OSTREL_FLEXMOTION_CALLS(OSTREL_FLEXMOTION_ENUM)
#undef OSTREL_FLEXMOTION_ENUM
        count
};

// A function pointer type per call: flexmotion::fn::start, ...
namespace fn {
// The parameters group arrives with its own parentheses, so the start row becomes using start =
// i32(*)(u8 board, u8 axisOrVector, u16 axisMap); the argument list is ignored here, and
// FlexMotion casts each looked-up address to the type of the same name.
#define OSTREL_FLEXMOTION_TYPE(member, name, parameters, arguments) using member = i32(*) parameters;
// Because each pointer type carries the row's exact parameter list, calling it with the same row's
// arguments passes every value with the type the row declares.
OSTREL_FLEXMOTION_CALLS(OSTREL_FLEXMOTION_TYPE)
#undef OSTREL_FLEXMOTION_TYPE
} // namespace fn

// The library's name of each call, in table order.
inline constexpr const char* callNames[] = {
#define OSTREL_FLEXMOTION_NAME(member, name, parameters, arguments) name,
    OSTREL_FLEXMOTION_CALLS(OSTREL_FLEXMOTION_NAME)
#undef OSTREL_FLEXMOTION_NAME
};
// Both this array and the enum expand the same rows, so the check fails only if one expansion is
// edited apart from the other; FlexMotion::load indexes callNames by Call, so a shorter array
// would be read past its end.
static_assert(sizeof callNames / sizeof callNames[0] == static_cast<int>(Call::count));

} // namespace flexmotion
