// The PROFINET sensor component over the access library's interface object.
#include "devices/ProfiNetInterfaceComponent.h"

#include "devices/FieldbusInterfaceDialog.h"

#include "core/HostStrings.h"
#include "core/Registry.h"
#include "core/VendorLibrary.h"
#include "devices/DhcpResponder.h"
#include "devices/EtherNetIPInterfaceComponent.h"
#include "electronics/PnioInterface.h"
#include "platform/Clock.h"
#include "platform/Numbers.h"

#include <cctype>
#include <cstdio>

namespace {

// No Linux build of the access library is known by name: a station names its
// object in OSTREL_PNIO_LIBRARY, and without it has no library.
const VendorLibraryName accessLibrary{"OstrelPnioCom.dll", "OSTREL_PNIO_LIBRARY", {}};
// Unlike the POWERLINK table, the single entry here is marked true. init goes on only when resolve
// reports success.
const VendorEntry entryTable[] = {{"getOstrelPnioInterface", nullptr, true}};

// Set by each constructor and cleared only by the component it points to. instance() hands it out
// to other code.
std::atomic<ProfiNetInterfaceComponent*> theInstance{nullptr};

// Returns 0 to 15 for a hex digit of either case, for example 'b' gives 11, and -1 for anything
// else.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

} // namespace

// The sensor address starts with the parsed EtherNet/IP default prefix. If parsing fails it stays
// all zero. Command 5 sets bytes 3 to 5.
ProfiNetInterfaceComponent::ProfiNetInterfaceComponent() {
    valueMap = std::make_unique<double[]>(1);
    auto prefix = dhcp::parseMacPrefix(eipcomponent::defaultMacPrefix);
    if (prefix) {
        std::copy(prefix->begin(), prefix->end(), sensorMac_.begin());
    }
    theInstance = this;
}

ProfiNetInterfaceComponent::~ProfiNetInterfaceComponent() {
    ProfiNetInterfaceComponent* self = this;
    theInstance.compare_exchange_strong(self, nullptr);
}

ProfiNetInterfaceComponent* ProfiNetInterfaceComponent::instance() {
    return theInstance.load();
}

// Capped at 99 characters and stored under mutex_, which also guards the address arrays.
void ProfiNetInterfaceComponent::readConfig(Registry* key) {
    BaseComponent::readConfig(key);
    std::string text;
    key->getValueString("IPAddress", text, "", 1);
    std::lock_guard lock(mutex_);
    addressText_ = text.substr(0, 99);
}

// A second call keeps the existing interface and only reports okState 1. When the getter returns
// null, both messages are posted. The library is kept only when an interface was obtained;
// otherwise it is released on return.
void ProfiNetInterfaceComponent::init() {
    std::lock_guard lock(lockComponent());
    BaseComponent::init();
    if (interface_ != nullptr) {
        okState = 1;
        return;
    }
    const VendorReport toMessages = [this](const std::string& text) { putMsg(text); };
    std::unique_ptr<VendorLibrary> library = VendorLibrary::load(accessLibrary, toMessages);
    void* entry[1] = {nullptr};
    if (library && library->resolve(entryTable, entry, toMessages)) {
        interface_ = reinterpret_cast<GetPnioInterfaceFn>(entry[0])();
        if (interface_ == nullptr) {
            putMsg(formatHostMessage(8, "OstrelPnioCom.DLL", 0));
        }
    }
    if (interface_ == nullptr) {
        putMsg("Error loading OstrelPnioCom.dll");
        okState = 0;
        return;
    }
    library_ = std::move(library);
    okState = 1;
}

// Stores the raw value for serialRead and the value divided by 1000 for data 0. For example, 2500
// gives 2.5. It always returns 1.
int ProfiNetInterfaceComponent::readPosition() {
    const std::int32_t value = interface_->readPosition();
    lastPosition_ = value;
    position_ = value / 1000.0;
    positionRead_ = true;
    return 1;
}

int ProfiNetInterfaceComponent::executeCommand(int command, const std::string& text) {
    std::lock_guard lock(lockComponent());
    if (interface_ == nullptr) {
        return 0;
    }
    errorCount_ = 0;
    currentCommand_ = command;
    if (text.empty()) {
        // Empty text reads the position only for command 4. Every other command with no text
        // returns 1 without acting.
        return command == 4 ? readPosition() : 1;
    }
    switch (command) {
    // Puts the low 24 bits of the number into bytes 3 to 5, high byte first. For example, 1193046
    // (0x123456) gives 12 34 56.
    case 5: {
        const long number = platform::parseLeadingLong(text);
        std::lock_guard addressLock(mutex_);
        sensorMac_[3] = static_cast<std::uint8_t>(number >> 16);
        sensorMac_[4] = static_cast<std::uint8_t>(number >> 8);
        sensorMac_[5] = static_cast<std::uint8_t>(number);
        return 1;
    }
    // Connects at most once: it waits 5 s, hands all addresses to configure under the lock, then
    // connects with the number parsed from the text. A nonzero code is reported and leaves the
    // component unconnected.
    case 6: {
        if (connected_) {
            return 1;
        }
        putMsg("Connecting to PNIO interface...");
        platform::clock().sleepMs(5000);
        {
            std::lock_guard addressLock(mutex_);
            interface_->configure(sensorMac_.data(), stationMac_.data(), stationAddress_.data(),
                                  sensorAddress_.data(), mask_.data(), 1);
        }
        const int code = interface_->connect(platform::parseLeadingInt(text), 15);
        if (code != 0) {
            char message[48];
            std::snprintf(message, sizeof message, "Connection error = %d", code);
            putMsg(message);
            return 0;
        }
        readPosition();
        putMsg("Successfully connected to PNIO device");
        connected_ = true;
        return 1;
    }
    // Disconnects only when connected. It returns 1 either way.
    case 7:
        if (connected_) {
            interface_->disconnect();
            putMsg("PNIO interface disconnected");
            connected_ = false;
        }
        return 1;
    // Command 8 sets the station address and command 9 the sensor address. The top byte of the
    // parsed value goes into element 0.
    case 8:
    case 9: {
        std::optional<std::uint32_t> address = dhcp::parseAddress(text);
        if (!address) {
            return 0; // never the all-ones address a failed conversion would give
        }
        std::array<std::uint8_t, 4> bytes{
            static_cast<std::uint8_t>(*address >> 24), static_cast<std::uint8_t>(*address >> 16),
            static_cast<std::uint8_t>(*address >> 8), static_cast<std::uint8_t>(*address)};
        std::lock_guard addressLock(mutex_);
        (command == 8 ? stationAddress_ : sensorAddress_) = bytes;
        return 1;
    }
    // Only the first 17 characters are checked, and text after them is ignored. For example,
    // "0a:1B:..." gives 0x0A and 0x1B as the first two bytes.
    case 10: {
        // "XX:XX:XX:XX:XX:XX": digits at 0, 3, 6, 9, 12 and 15.
        if (text.size() < 17) {
            return 0;
        }
        std::array<std::uint8_t, 6> mac{};
        for (std::size_t i = 0; i < 6; ++i) {
            const int high = hexDigit(text[3 * i]);
            const int low = hexDigit(text[3 * i + 1]);
            if (high < 0 || low < 0 || (i < 5 && text[3 * i + 2] != ':')) {
                return 0;
            }
            mac[i] = static_cast<std::uint8_t>(high * 16 + low);
        }
        std::lock_guard addressLock(mutex_);
        stationMac_ = mac;
        return 1;
    }
    // Unknown commands with text are accepted with 1 and do nothing.
    default:
        return 1;
    }
}

// positionRead_ stays set after the first read, so this reports the last position read even when
// the current command read none.
int ProfiNetInterfaceComponent::serialRead(std::uint8_t* buffer, int length) {
    if (buffer == nullptr || length <= 0 || errorCount_ != 0 || !positionRead_) {
        return 0;
    }
    std::snprintf(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(length), "%d",
                  lastPosition_.load());
    return 1;
}

double ProfiNetInterfaceComponent::getDataDouble(int index) {
    return index == 0 ? position_.load() : BaseComponent::getDataDouble(index);
}

// Each accessor copies under mutex_, so a caller never sees an address half-written by
// executeCommand.
std::array<std::uint8_t, 6> ProfiNetInterfaceComponent::sensorMac() const {
    std::lock_guard lock(mutex_);
    return sensorMac_;
}
std::array<std::uint8_t, 6> ProfiNetInterfaceComponent::stationMac() const {
    std::lock_guard lock(mutex_);
    return stationMac_;
}
std::array<std::uint8_t, 4> ProfiNetInterfaceComponent::sensorAddress() const {
    std::lock_guard lock(mutex_);
    return sensorAddress_;
}
std::array<std::uint8_t, 4> ProfiNetInterfaceComponent::stationAddress() const {
    std::lock_guard lock(mutex_);
    return stationAddress_;
}

BaseDialog* ProfiNetInterfaceComponent::getControlDialog() {
    return new FieldbusInterfaceDialog(FieldbusInterfaceDialog::Kind::profinet);
}
