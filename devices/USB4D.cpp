// USB quadrature encoder interface: counts, preset, ports, A/D.
#include "devices/USB4D.h"

#include "core/HostStrings.h"
#include "core/Registry.h"
#include "devices/CommandPanelDialog.h"
#include "devices/PositionCounts.h"
#include "platform/Numbers.h"
#include "platform/Report.h"

#include <mutex>

namespace {

// OR-ed into the control register when CountingDirection is 1: the default 0x44000 becomes
// 0xC4000.
constexpr std::uint32_t countDownBit = 0x80000;
constexpr std::uint32_t encoder1Mode = 0xC4000;
// Encoder 1 counts times this give value 1: 250 counts give 5.0.
constexpr double encoder1Scale = 0.02;
// A/D readings times this give value 4: 1000 gives about 1.22.
constexpr double a2dVolts = 0.0012207;
constexpr int libraryErrorNoEntryCode = 127;

} // namespace

USB4D::USB4D() {
    // Five values, as getDataCount reports.
    valueMap = std::make_unique<double[]>(5);
}

USB4D::~USB4D() = default;

void USB4D::readConfig(Registry* key) {
    BaseComponent::readConfig(key);
    if (key == nullptr) {
        return;
    }
    controlRegister = key->getValueInt("ControlRegister", 0x44000, 0);
    countingDirection = key->getValueInt("CountingDirection", 0, 0);
    laserMeterPercentage = key->getValueInt("LaserMeterPercentage", 0, 0);
}

bool USB4D::loadLibrary() {
    library = VendorLibrary::load(standardVendorLibrary(windowsName, {"libusb4.so"}),
                                  [](const std::string& text) { platform::report(text); });
    if (library == nullptr) {
        return false;
    }
    // The order here is the order of a[] below; moving an entry changes which pointer each cast
    // receives.
    static constexpr VendorEntry entries[] = {
        {"USB4_Initialize", nullptr, true},
        {"USB4_ReadInputPortRegister", nullptr, true},
        {"USB4_WriteOutputPortRegister", nullptr, true},
        {"USB4_Shutdown", nullptr, true},
        {"USB4_SetControlMode", nullptr, true},
        {"USB4_GetCount", nullptr, true},
        {"USB4_SetPresetValue", nullptr, true},
        {"USB4_PresetCount", nullptr, true},
        {"USB4_GetA2D", nullptr, true},
    };
    void* a[std::size(entries)] = {};
    // No report is passed, so missing entries are reported only by the loop below, one message
    // each.
    const bool complete = library->resolve(entries, a, {});
    for (std::size_t i = 0; i < std::size(entries); ++i) {
        if (a[i] == nullptr) {
            platform::report(platform::formatC("Error loading funtion %s from %s, lastError = %d",
                                               entries[i].name, windowsName, libraryErrorNoEntryCode));
        }
    }
    initialize = reinterpret_cast<usb4::Initialize>(a[0]);
    readInputPortRegister = reinterpret_cast<usb4::ReadInputPortRegister>(a[1]);
    writeOutputPortRegister = reinterpret_cast<usb4::WriteOutputPortRegister>(a[2]);
    shutdownDevice = reinterpret_cast<usb4::Shutdown>(a[3]);
    setControlMode = reinterpret_cast<usb4::SetControlMode>(a[4]);
    getCount = reinterpret_cast<usb4::GetCount>(a[5]);
    setPresetValue = reinterpret_cast<usb4::SetPresetValue>(a[6]);
    presetCount = reinterpret_cast<usb4::PresetCount>(a[7]);
    getA2D = reinterpret_cast<usb4::GetA2D>(a[8]);
    // False when any entry is missing, which leaves init with the component not OK.
    return complete;
}

bool USB4D::check(const char* call, int status) {
    if (status != 0) {
        putMsg(platform::formatC("%s failed with status %d", call, status));
    }
    return status == 0;
}

void USB4D::init() {
    std::lock_guard lock(lockComponent());
    BaseComponent::init();
    // Cleared before loading so a repeated init starts with no output bits and not OK.
    outputByte = 0;
    okState = 0;
    if (!loadLibrary()) {
        return;
    }
    std::int16_t devices = 0;
    // A device that does not start leaves the component not OK, so no
    // profile reads counts from it.
    if (!check("USB4_Initialize", initialize(&devices))) {
        return;
    }
    const auto mode =
        static_cast<std::uint32_t>(controlRegister) | (countingDirection == 1 ? countDownBit : 0);
    // A failed control mode is reported but does not stop init; the component still becomes OK.
    check("USB4_SetControlMode", setControlMode(0, 0, mode));
    check("USB4_SetControlMode", setControlMode(0, 1, encoder1Mode));
    okState = 1;
}

void USB4D::shutDown() {
    std::lock_guard lock(lockComponent());
    // The device is shut down before the library is released, since the call was resolved from it.
    if (isOK() == 1 && shutdownDevice != nullptr) {
        shutdownDevice();
    }
    library.reset();
    BaseComponent::shutDown();
}

void USB4D::writeOutput() {
    check("USB4_WriteOutputPortRegister", writeOutputPortRegister(0, outputByte));
}

void USB4D::preset(std::int16_t encoder, double value, double perCount) {
    // Refused with a message when toUnsignedCounts gives no value.
    const std::optional<std::uint32_t> counts = positioncounts::toUnsignedCounts(value, perCount);
    if (!counts) {
        putMsg(positioncounts::countsRefusal(value, perCount));
        return;
    }
    // The count is preset only after the preset value was accepted.
    if (check("USB4_SetPresetValue", setPresetValue(0, encoder, *counts))) {
        check("USB4_PresetCount", presetCount(0, encoder));
    }
}

int USB4D::executeCommand(int command, const std::string& text) {
    std::lock_guard lock(lockComponent());
    // A not-OK component or an unloaded library does nothing and answers 0.
    if (isOK() != 1 || library == nullptr) {
        return 0;
    }
    BaseComponent::executeCommand(command, text);
    switch (command) {
    case 0: {
        std::uint32_t counts = 0;
        if (check("USB4_GetCount", getCount(0, 0, &counts))) {
            // 4000 counts at resolution 0.0005 give 2.0; value 1 is set to 1.0 as the read mark.
            valueMap[0] = counts * resolution; // unsigned: 0xFFFFFFFF is far, not -1
            valueMap[1] = 1.0;
        }
        break;
    }
    case 5:
        preset(0, 0.0, resolution);
        break;
    case 6:
        preset(0, platform::parseLeadingDouble(text), resolution);
        break;
    case 11: {
        std::uint8_t input = 0;
        if (check("USB4_ReadInputPortRegister", readInputPortRegister(0, &input))) {
            valueMap[2] = input;
        }
        break;
    }
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
    case 21:
    case 22: {
        // Commands 12 to 19 drive bits 0 to 7, set by any text but "0"; commands 21 and 22 drive
        // bits 0 and 1 the other way, set by "0". Command 15 with "1" sets 0x08.
        const int bit = command <= 19 ? command - 12 : command - 21;
        const bool set = command <= 19 ? text != "0" : text == "0";
        outputByte = static_cast<std::uint8_t>(set ? outputByte | (1u << bit) : outputByte & ~(1u << bit));
        // Every change writes the whole byte to the output port.
        writeOutput();
        break;
    }
    case 20:
        valueMap[3] = outputByte;
        break;
    case 23:
    case 24:
    case 25: {
        // 23 sets 0x08 and clears 0x04, 24 the reverse, 25 sets both: 0x05 with 23 becomes 0x09.
        const unsigned on = command == 23 ? 0x08 : (command == 24 ? 0x04 : 0x0C);
        const unsigned off = command == 23 ? 0x04 : (command == 24 ? 0x08 : 0x00);
        outputByte = static_cast<std::uint8_t>((outputByte & ~off) | on);
        writeOutput();
        break;
    }
    case 26: {
        std::uint32_t counts = 0;
        if (check("USB4_GetCount", getCount(0, 1, &counts))) {
            // Encoder 1 goes into value 1, overwriting the read mark of command 0.
            valueMap[1] = counts * encoder1Scale;
        }
        break;
    }
    case 27:
        // Encoder 1 takes the text as a count, one count per unit.
        preset(1, platform::parseLeadingDouble(text), 1.0);
        break;
    case 28: {
        std::uint16_t reading = 0;
        if (check("USB4_GetA2D", getA2D(0, 0, &reading))) {
            valueMap[4] = reading * a2dVolts;
        }
        break;
    }
    default:
        break;
    }
    return 0;
}

BaseDialog* USB4D::getControlDialog() {
    return new USB40D_ControlDialog();
}
