// Stand-in of the USB quadrature interface library "USB4.DLL": devices with
// four unsigned 32-bit counters (preset register and preset), an input and an
// output port byte and an A/D input.
//
// Settings (top-level members of the script): "devices": N found by
// USB4_Initialize [1]; "counts": {"0": n, "1": n} counters at power-on;
// "input": the input port byte; "a2d": the A/D reading.
// Script outputs: USB4_Initialize {"devices"}, USB4_GetCount {"count"},
// USB4_ReadInputPortRegister {"value"}, USB4_GetA2D {"value"}.
#include "electronics/EncoderCardCalls.h"
#include "sim/standin/StandIn.h"

#include <array>
#include <mutex>
#include <type_traits>

namespace {

// A single state serves every device number; deviceNumber arguments are recorded but never select
// a state.
struct Device {
    bool counting = false; // counters are loaded from the settings at the first call after a reset
    // Counters wrap as unsigned 32-bit values.
    std::array<std::uint32_t, 4> counts{};
    // Loaded by USB4_SetPresetValue and copied into counts by USB4_PresetCount.
    std::array<std::uint32_t, 4> presets{};
    // The last byte given to USB4_WriteOutputPortRegister.
    std::uint8_t output = 0;
};

// Guards device. USB4_Shutdown and USB4_SetControlMode do not take it because they touch no state.
std::mutex deviceMutex;
Device device;

// Restoring Device{} clears counting, so the next counting call reloads the "counts" setting.
const bool resetHooked = [] {
    standin::onReset([] {
        std::lock_guard lock(deviceMutex);
        device = Device{};
    });
    return true;
}();

long long settingInt(const char* name, long long fallback) {
    const auto value = standin::setting(name);
    return value && value->is_number() ? value->get<long long>() : fallback;
}

// Loads the configured counters once per reset; callers hold deviceMutex. Only members named
// "0".."3" with numeric values are loaded, and the others keep their value (0 after a reset).
// Example: {"0": 5, "2": -1} gives counters 5, 0, 4294967295, 0.
void startCounting() {
    if (device.counting) {
        return;
    }
    // The flag is set before the load, so a later call never reloads and never overwrites counts
    // changed since.
    device.counting = true;
    const auto counts = standin::setting("counts");
    for (int i = 0; i < 4; ++i) {
        const std::string key = std::to_string(i);
        if (counts && counts->is_object() && counts->contains(key) && (*counts)[key].is_number()) {
            device.counts[static_cast<std::size_t>(i)] =
                static_cast<std::uint32_t>((*counts)[key].get<long long>());
        }
    }
}

// Encoders 0 to 3. Any other encoder reads 0 and ignores preset writes.
bool validEncoder(std::int16_t encoder) {
    return encoder >= 0 && encoder < 4;
}

int result(const std::optional<standin::Reply>& reply) {
    return reply ? static_cast<int>(reply->result(0)) : 0;
}

} // namespace

#define USB4_EXPORT extern "C" __attribute__((visibility("default")))

USB4_EXPORT int USB4_Initialize(std::int16_t* deviceCount) {
    standin::record("USB4_Initialize");
    std::lock_guard lock(deviceMutex);
    const auto reply = standin::reply("USB4_Initialize");
    // Defaults to one device. The cast to 16 bits keeps only the low bits of a larger scripted
    // number.
    const long long found = settingInt("devices", 1);
    if (deviceCount != nullptr) {
        *deviceCount = static_cast<std::int16_t>(reply ? reply->integer("devices", found) : found);
    }
    // Initializing also loads the counters, so later reads start from the configured counts.
    startCounting();
    return result(reply);
}

USB4_EXPORT int USB4_ReadInputPortRegister(std::int16_t deviceNumber, std::uint8_t* value) {
    standin::record("USB4_ReadInputPortRegister", deviceNumber);
    std::lock_guard lock(deviceMutex);
    const auto reply = standin::reply("USB4_ReadInputPortRegister");
    // A missing "input" gives 0; the byte cast keeps the low 8 bits, so 0x1FF reads as 0xFF.
    const long long input = settingInt("input", 0);
    if (value != nullptr) {
        *value = static_cast<std::uint8_t>(reply ? reply->integer("value", input) : input);
    }
    return result(reply);
}

USB4_EXPORT int USB4_WriteOutputPortRegister(std::int16_t deviceNumber, std::uint8_t value) {
    standin::record("USB4_WriteOutputPortRegister", deviceNumber, value);
    std::lock_guard lock(deviceMutex);
    // The byte is stored before the reply is looked at, so even a scripted failure keeps the
    // written value.
    device.output = value;
    return result(standin::reply("USB4_WriteOutputPortRegister"));
}

USB4_EXPORT int USB4_Shutdown() {
    standin::record("USB4_Shutdown");
    return result(standin::reply("USB4_Shutdown"));
}

// The mode is only recorded; counting behaves the same in every mode.
USB4_EXPORT int USB4_SetControlMode(std::int16_t deviceNumber, std::int16_t encoder, std::uint32_t mode) {
    standin::record("USB4_SetControlMode", deviceNumber, encoder, mode);
    return result(standin::reply("USB4_SetControlMode"));
}

USB4_EXPORT int USB4_GetCount(std::int16_t deviceNumber, std::int16_t encoder, std::uint32_t* count) {
    standin::record("USB4_GetCount", deviceNumber, encoder);
    std::lock_guard lock(deviceMutex);
    // Loading first lets a read before USB4_Initialize still see the configured counts.
    startCounting();
    const auto reply = standin::reply("USB4_GetCount");
    const std::uint32_t value = validEncoder(encoder) ? device.counts[static_cast<std::size_t>(encoder)] : 0;
    if (count != nullptr) {
        *count = reply ? static_cast<std::uint32_t>(reply->integer("count", value)) : value;
    }
    return result(reply);
}

USB4_EXPORT int USB4_SetPresetValue(std::int16_t deviceNumber, std::int16_t encoder, std::uint32_t value) {
    standin::record("USB4_SetPresetValue", deviceNumber, encoder, value);
    std::lock_guard lock(deviceMutex);
    const auto reply = standin::reply("USB4_SetPresetValue");
    // The preset is kept only for a valid encoder and a 0 result.
    if (validEncoder(encoder) && result(reply) == 0) {
        device.presets[static_cast<std::size_t>(encoder)] = value;
    }
    return result(reply);
}

USB4_EXPORT int USB4_PresetCount(std::int16_t deviceNumber, std::int16_t encoder) {
    standin::record("USB4_PresetCount", deviceNumber, encoder);
    std::lock_guard lock(deviceMutex);
    // Loading first matters: without it, a later first load would overwrite the preset just copied
    // in. Example: preset 1000 makes the counter read 1000 until the next reset.
    startCounting();
    const auto reply = standin::reply("USB4_PresetCount");
    if (validEncoder(encoder) && result(reply) == 0) {
        device.counts[static_cast<std::size_t>(encoder)] = device.presets[static_cast<std::size_t>(encoder)];
    }
    return result(reply);
}

USB4_EXPORT int USB4_GetA2D(std::int16_t deviceNumber, std::int16_t channel, std::uint16_t* value) {
    standin::record("USB4_GetA2D", deviceNumber, channel);
    std::lock_guard lock(deviceMutex);
    const auto reply = standin::reply("USB4_GetA2D");
    // The channel is only recorded; every channel reads the "a2d" setting narrowed to 16 bits.
    const long long reading = settingInt("a2d", 0);
    if (value != nullptr) {
        *value = static_cast<std::uint16_t>(reply ? reply->integer("value", reading) : reading);
    }
    return result(reply);
}

// Every export must match the usb4:: pointer type the wrapper uses, or the build fails.
static_assert(std::is_same_v<decltype(&USB4_Initialize), usb4::Initialize>);
static_assert(std::is_same_v<decltype(&USB4_ReadInputPortRegister), usb4::ReadInputPortRegister>);
static_assert(std::is_same_v<decltype(&USB4_WriteOutputPortRegister), usb4::WriteOutputPortRegister>);
static_assert(std::is_same_v<decltype(&USB4_Shutdown), usb4::Shutdown>);
static_assert(std::is_same_v<decltype(&USB4_SetControlMode), usb4::SetControlMode>);
static_assert(std::is_same_v<decltype(&USB4_GetCount), usb4::GetCount>);
static_assert(std::is_same_v<decltype(&USB4_SetPresetValue), usb4::SetPresetValue>);
static_assert(std::is_same_v<decltype(&USB4_PresetCount), usb4::PresetCount>);
static_assert(std::is_same_v<decltype(&USB4_GetA2D), usb4::GetA2D>);
