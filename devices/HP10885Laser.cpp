// Laser interferometer axis: readings, beam status, zero and preset.
#include "devices/HP10885Laser.h"

#include "core/HostStrings.h"
#include "core/Registry.h"
#include "devices/CommandPanelDialog.h"
#include "platform/Numbers.h"
#include "platform/Report.h"

#include <mutex>

namespace {

// Message numbers given to formatHostMessage.
constexpr unsigned msgAxisOpened = 1018;
constexpr unsigned msgAxisStatus = 1019;
constexpr unsigned msgBeamLost = 1020;

} // namespace

// Two slots: 0 for the position and 1 for the beam status.
HP10885Laser::HP10885Laser() {
    valueMap = std::make_unique<double[]>(2);
}

HP10885Laser::~HP10885Laser() = default;

void HP10885Laser::readConfig(Registry* key) {
    BaseComponent::readConfig(key);
    if (key != nullptr) {
        key->getValueString("DeviceName", deviceName, "", 0);
    }
}

bool HP10885Laser::check(int status) {
    if (status == pmc85::statusBeamLost) {
        putMsg(formatHostMessage(msgBeamLost));
    } else if (status != 0) {
        putMsg(formatHostMessage(msgAxisStatus, className, status));
    }
    return status == 0;
}

// The component lock is held for the whole sequence. okState is set to 0 first, so every early
// return leaves the component not OK.
void HP10885Laser::init() {
    std::lock_guard lock(lockComponent());
    BaseComponent::init();
    okState = 0;
    presetOffset = 0.0;
    const VendorReport box = [](const std::string& text) { platform::report(text); };
    library = VendorLibrary::load(standardVendorLibrary(windowsName, {"libpmc85dvr.so"}), box);
    if (library == nullptr) {
        return;
    }
    static constexpr VendorEntry entries[] = {
        {"AxisOpen", nullptr, true},     {"AxisClose", nullptr, true},   {"AxisGetData", nullptr, true},
        {"AxisStatus_r", nullptr, true}, {"AxisReset_w", nullptr, true},
    };
    // resolve() fills a in the same order as entries, so a[0] to a[4] are the five functions.
    // Their pointers are stored even when resolution was incomplete; the return that follows then
    // stops init.
    void* a[std::size(entries)] = {};
    const bool complete = library->resolve(entries, a, box);
    axisOpen = reinterpret_cast<pmc85::AxisOpen>(a[0]);
    axisClose = reinterpret_cast<pmc85::AxisClose>(a[1]);
    axisGetData = reinterpret_cast<pmc85::AxisGetData>(a[2]);
    axisStatus = reinterpret_cast<pmc85::AxisStatus_r>(a[3]);
    axisReset = reinterpret_cast<pmc85::AxisReset_w>(a[4]);
    if (!complete) {
        return;
    }
    // handle is set to -1 before the open, so an open that returns 0 but gives no handle is caught
    // below.
    handle = -1;
    if (!check(axisOpen(deviceName.c_str(), &handle, 0, 0))) {
        return;
    }
    if (handle == -1) {
        putMsg(platform::formatC("%s: laser axis %s gave no handle", className.c_str(), deviceName.c_str()));
        return;
    }
    if (!check(axisReset(handle, resetMask))) {
        return;
    }
    putMsg(formatHostMessage(msgAxisOpened, className, deviceName));
    // The component is marked OK before the first reading and status, so valueMap holds both once
    // init succeeds.
    okState = 1;
    read();
    readStatus();
}

// The axis is closed before library.reset(), because axisClose comes from that library.
void HP10885Laser::shutDown() {
    std::lock_guard lock(lockComponent());
    if (isOK() == 1 && axisClose != nullptr && handle != -1) {
        axisClose(handle);
    }
    handle = -1;
    library.reset();
    BaseComponent::shutDown();
}

int HP10885Laser::read() {
    double values[1] = {};
    if (!check(axisGetData(handle, 0, 1, values))) {
        return 0;
    }
    valueMap[0] = values[0] + presetOffset;
    return 1;
}

int HP10885Laser::readStatus() {
    std::uint32_t status = 0;
    if (!check(axisStatus(handle, &status))) {
        return 0;
    }
    // Any of the low three status bits set gives 0.0. For example, 0x10 gives 1.0 and 0x04 gives
    // 0.0.
    valueMap[1] = (status & 0x7) == 0 ? 1.0 : 0.0;
    return 1;
}

int HP10885Laser::zero() {
    // The offset goes with the zero, so a later preset starts from the board's own reading.
    presetOffset = 0.0;
    return check(axisReset(handle, resetMask)) ? 1 : 0;
}

// Runs only when the component is OK, the library is loaded and the base class accepts the
// command. Unknown commands return 1.
int HP10885Laser::executeCommand(int command, const std::string& text) {
    std::lock_guard lock(lockComponent());
    if (isOK() != 1 || library == nullptr || BaseComponent::executeCommand(command, text) != 1) {
        return 0;
    }
    switch (command) {
    case 0:
        return read();
    case 4:
        return readStatus();
    case 5:
        return zero();
    case 6:
        if (zero() != 1 || read() != 1) {
            return 0;
        }
        // Example: text "25.0" and a reading of 0.002 after the zero give an offset of 24.998, so
        // position 0 becomes 25.0. Later reads keep adding that offset.
        presetOffset = platform::parseLeadingDouble(text) - valueMap[0];
        valueMap[0] += presetOffset;
        return 1;
    default:
        return 1;
    }
}

BaseDialog* HP10885Laser::getControlDialog() {
    return new StandardControlDialog();
}
