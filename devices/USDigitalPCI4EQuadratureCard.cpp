// PCI quadrature card: counts and presets of one encoder.
#include "devices/USDigitalPCI4EQuadratureCard.h"

#include "core/HostStrings.h"
#include "core/Registry.h"
#include "devices/CommandPanelDialog.h"
#include "devices/PositionCounts.h"
#include "platform/Numbers.h"

#include <mutex>

namespace {

// Host message for a non-zero status from any card call.
constexpr unsigned msgCardStatus = 1044;
// Host message with board, ROM id, slot and control register once the card is ready.
constexpr unsigned msgCardReady = 1045;

} // namespace

USDigitalPCI4EQuadratureCard::USDigitalPCI4EQuadratureCard() {
    // Two values, as getDataCount reports.
    valueMap = std::make_unique<double[]>(2);
}

USDigitalPCI4EQuadratureCard::~USDigitalPCI4EQuadratureCard() = default;

void USDigitalPCI4EQuadratureCard::readConfig(Registry* key) {
    BaseComponent::readConfig(key);
    if (key == nullptr) {
        return;
    }
    boardId = key->getValueInt("BoardID", 0, 0);
    encoder = key->getValueInt("Encoder", 0, 0);
    controlRegister = key->getValueInt("ControlRegister", 0, 0);
}

bool USDigitalPCI4EQuadratureCard::check(int status) {
    if (status != 0) {
        putMsg(formatHostMessage(msgCardStatus, status));
    }
    return status == 0;
}

void USDigitalPCI4EQuadratureCard::init() {
    std::lock_guard lock(lockComponent());
    BaseComponent::init();
    okState = 0;
    // Library and entry-point failures go to putMsg through this report.
    const VendorReport report = [this](const std::string& text) { putMsg(text); };
    library = VendorLibrary::load(standardVendorLibrary(windowsName, {"libusd_pci_4e.so"}), report);
    if (library == nullptr) {
        return;
    }
    static constexpr VendorEntry entries[] = {
        {"PCI4E_Initialize", nullptr, true},     {"PCI4E_Shutdown", nullptr, true},
        {"PCI4E_GetROM_ID", nullptr, true},      {"PCI4E_GetSlotNumber", nullptr, true},
        {"PCI4E_SetControlMode", nullptr, true}, {"PCI4E_SetPresetValue", nullptr, true},
        {"PCI4E_PresetCount", nullptr, true},    {"PCI4E_GetCount", nullptr, true},
    };
    void* a[std::size(entries)] = {};
    // The order of entries is the order of a[]; each cast below takes the pointer of the same
    // index.
    const bool complete = library->resolve(entries, a, report);
    initialize = reinterpret_cast<pci4e::Initialize>(a[0]);
    shutdownCard = reinterpret_cast<pci4e::Shutdown>(a[1]);
    getRomId = reinterpret_cast<pci4e::GetROM_ID>(a[2]);
    getSlotNumber = reinterpret_cast<pci4e::GetSlotNumber>(a[3]);
    setControlMode = reinterpret_cast<pci4e::SetControlMode>(a[4]);
    setPresetValue = reinterpret_cast<pci4e::SetPresetValue>(a[5]);
    presetCount = reinterpret_cast<pci4e::PresetCount>(a[6]);
    getCount = reinterpret_cast<pci4e::GetCount>(a[7]);
    // Pointers are stored before this check, so shutDown can still call Shutdown when it resolved.
    if (!complete) {
        return;
    }
    std::int16_t cards = 0;
    if (!check(initialize(&cards))) {
        return;
    }
    // Initialize can succeed with no card found; that case stays not OK with its own message.
    if (cards < 1) {
        putMsg(platform::formatC("%s found no card", windowsName));
        return;
    }
    // Board and encoder are cut to 16 bits for the card calls.
    const auto board = static_cast<std::int16_t>(boardId);
    if (!check(setControlMode(board, static_cast<std::int16_t>(encoder), controlRegister))) {
        return;
    }
    std::int16_t romId = 0;
    std::int16_t slot = 0;
    // ROM id and slot failures are only reported; the ready message then shows 0 for them.
    check(getRomId(board, &romId));
    check(getSlotNumber(board, &slot));
    putMsg(formatHostMessage(msgCardReady, boardId, static_cast<int>(romId), static_cast<int>(slot),
                             static_cast<unsigned>(controlRegister)));
    // OK only after card, control mode and ready message; any earlier return leaves 0.
    okState = 1;
}

void USDigitalPCI4EQuadratureCard::shutDown() {
    std::lock_guard lock(lockComponent());
    // Shutdown is called whenever it resolved, also after an init that failed later on.
    if (library != nullptr && shutdownCard != nullptr) {
        shutdownCard();
    }
    library.reset();
    BaseComponent::shutDown();
}

int USDigitalPCI4EQuadratureCard::preset(double length) {
    // Signed counts from length and resolution, refused with a message when toCounts gives no
    // value.
    const std::optional<std::int32_t> counts = positioncounts::toCounts(length, resolution);
    if (!counts) {
        putMsg(positioncounts::countsRefusal(length, resolution));
        return 0;
    }
    const auto board = static_cast<std::int16_t>(boardId);
    const auto channel = static_cast<std::int16_t>(encoder);
    // && keeps PresetCount from running when the preset value was refused; either failure answers
    // 0.
    return check(setPresetValue(board, channel, *counts)) && check(presetCount(board, channel)) ? 1 : 0;
}

int USDigitalPCI4EQuadratureCard::executeCommand(int command, const std::string& text) {
    std::lock_guard lock(lockComponent());
    if (isOK() != 1 || library == nullptr || BaseComponent::executeCommand(command, text) != 1) {
        return 0;
    }
    switch (command) {
    case 0: {
        std::int32_t counts = 0;
        if (!check(
                getCount(static_cast<std::int16_t>(boardId), static_cast<std::int16_t>(encoder), &counts))) {
            // A failed read clears the mark but keeps value 0 from the last good read.
            valueMap[1] = 0.0;
            return 0;
        }
        // -2500 counts at resolution 0.0001 give -0.25.
        valueMap[0] = counts * resolution;
        valueMap[1] = 1.0;
        return 1;
    }
    case 5:
        return preset(0.0);
    case 6:
        return preset(platform::parseLeadingDouble(text));
    default:
        // Other commands answer 1 and touch nothing.
        return 1;
    }
}

BaseDialog* USDigitalPCI4EQuadratureCard::getControlDialog() {
    return new StandardControlDialog();
}
