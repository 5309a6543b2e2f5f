// Stand-in of the laser interferometer axis library "PMC85DVR.DLL": one axis
// whose carriage stands at a position; a reset makes that place the zero.
//
// Settings (top-level members of the script): "position": where the carriage
// stands [0.0]; "status": the axis status word [0].
// Script outputs: AxisOpen {"handle"}, AxisGetData {"value"}, AxisStatus_r {"status"}.
#include "electronics/EncoderCardCalls.h"
#include "sim/standin/StandIn.h"

#include <mutex>
#include <type_traits>

namespace {

// Handle written by AxisOpen when no scripted reply supplies a "handle" member.
constexpr int openedHandle = 7;

// Guards zero and opened; AxisStatus_r does not take it because it touches neither.
std::mutex axisMutex;
// Carriage position at the last successful AxisReset_w. Readings are the "position" setting minus
// this value.
double zero = 0.0;
bool opened = false;

// The lambda runs once, while this library's statics are initialized, so the reset hook is in
// place before any export can run.
const bool resetHooked = [] {
    standin::onReset([] {
        std::lock_guard lock(axisMutex);
        zero = 0.0;
        opened = false;
    });
    return true;
}();

// Reads the setting anew on every call, so a script change shows at the next read; a missing or
// non-numeric setting counts as 0.0.
double position() {
    const auto value = standin::setting("position");
    return value && value->is_number() ? value->get<double>() : 0.0;
}

// The call's scripted return code, or 0 when nothing is scripted for it.
int result(const std::optional<standin::Reply>& reply) {
    return reply ? static_cast<int>(reply->result(0)) : 0;
}

} // namespace

#define PMC85_EXPORT extern "C" __attribute__((visibility("default")))

PMC85_EXPORT int AxisOpen(const char* deviceName, int* handle, int reserved1, int reserved2) {
    standin::record("AxisOpen", deviceName, reserved1, reserved2);
    std::lock_guard lock(axisMutex);
    const auto reply = standin::reply("AxisOpen");
    if (handle != nullptr) {
        *handle = static_cast<int>(reply ? reply->integer("handle", openedHandle) : openedHandle);
    }
    // The axis counts as opened only when the scripted result is 0, so a scripted failure leaves
    // it closed.
    opened = result(reply) == 0;
    return result(reply);
}

PMC85_EXPORT int AxisClose(int handle) {
    standin::record("AxisClose", handle);
    std::lock_guard lock(axisMutex);
    opened = false;
    return result(standin::reply("AxisClose"));
}

PMC85_EXPORT int AxisGetData(int handle, int first, int count, double* values) {
    standin::record("AxisGetData", handle, first, count);
    std::lock_guard lock(axisMutex);
    const auto reply = standin::reply("AxisGetData");
    // Example: position 12.5 after a reset taken at 10.0 gives a reading of 2.5.
    const double reading = position() - zero;
    // Only element 0 exists, so the value is written only when the request starts at 0 and asks
    // for at least one value. A scripted "value" replaces the reading but leaves zero unchanged.
    if (values != nullptr && count > 0 && first == 0) {
        values[0] = reply ? reply->number("value", reading) : reading;
    }
    return result(reply);
}

PMC85_EXPORT int AxisStatus_r(int handle, std::uint32_t* status) {
    standin::record("AxisStatus_r", handle);
    const auto reply = standin::reply("AxisStatus_r");
    const auto setting = standin::setting("status");
    // A missing or non-numeric "status" gives 0. The cast below keeps the low 32 bits, so -1
    // becomes 0xFFFFFFFF.
    const long long word = setting && setting->is_number() ? setting->get<long long>() : 0;
    if (status != nullptr) {
        *status = static_cast<std::uint32_t>(reply ? reply->integer("status", word) : word);
    }
    return result(reply);
}

// The mask is only recorded. The zero moves only on a 0 result, so after a scripted failure
// readings keep their old origin.
PMC85_EXPORT int AxisReset_w(int handle, std::uint32_t mask) {
    standin::record("AxisReset_w", handle, mask);
    std::lock_guard lock(axisMutex);
    const auto reply = standin::reply("AxisReset_w");
    if (result(reply) == 0) {
        zero = position();
    }
    return result(reply);
}

// Each export must match the pointer type the wrapper calls it through, so any signature change
// fails the build.
static_assert(std::is_same_v<decltype(&AxisOpen), pmc85::AxisOpen>);
static_assert(std::is_same_v<decltype(&AxisClose), pmc85::AxisClose>);
static_assert(std::is_same_v<decltype(&AxisGetData), pmc85::AxisGetData>);
static_assert(std::is_same_v<decltype(&AxisStatus_r), pmc85::AxisStatus_r>);
static_assert(std::is_same_v<decltype(&AxisReset_w), pmc85::AxisReset_w>);
