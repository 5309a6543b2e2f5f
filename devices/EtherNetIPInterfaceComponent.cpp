// The EtherNet/IP sensor component: scanner library calls, the command table,
// the response callback, the position poll and the DHCP server's notices.
#include "devices/EtherNetIPInterfaceComponent.h"

#include "devices/FieldbusInterfaceDialog.h"

#include "core/HostStrings.h"
#include "core/Registry.h"
#include "core/VendorLibrary.h"
#include "platform/Clock.h"
#include "platform/Numbers.h"
#include "platform/Report.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <strings.h>

namespace {

// The scanner library's calls as the component uses them.
using SetU16Fn = int (*)(std::uint16_t);
using SetU32Fn = int (*)(std::uint32_t);
using SetNameFn = int (*)(const char*, int);
using AcceptFn = int (*)(const void*);
using NoticeFn = void (*)(const void*);
using ResponseFn = void (*)(std::uint16_t, const void*);
using SetAcceptFn = int (*)(AcceptFn);
using SetNoticeFn = int (*)(NoticeFn);
using SetResponseFn = int (*)(ResponseFn);
using EnableFn = int (*)();
using ConnectFn = std::uint16_t (*)(std::uint32_t);
using DisconnectFn = void (*)(std::uint16_t);
using SendFn = std::uint8_t (*)(std::uint16_t, const void*);

// These indexes address both entryTable and Entries::at, so their order must match the table's
// rows.
enum Entry : std::size_t {
    setVendorId,
    setDeviceType,
    setProductCode,
    setProductName,
    setSerialNumber,
    setCallbackOnAsmObjRead,
    setCallbackOnAsmObjWrite,
    setCallbackOnAppObjReq,
    setCallbackOnError,
    setCallbackOnDebug,
    setCallbackOnIoStateChange,
    setCallbackOnUCMMStateChange,
    setCallbackOnUCMMResponse,
    setCallbackOnNewConsumeData,
    registerAsmObj,
    enableNetwork,
    disableNetwork,
    connectToServer,
    disconnectFromServer,
    openIoConnection,
    closeIoConnection,
    changeToRunMode,
    changeToIdleMode,
    sendUCMMRequest,
    getIoState,
    getUCMMState,
    newProduceData,
    entryCount
};

// Looked up in this order; the calls the component makes are required.
const VendorEntry entryTable[] = {
    {"SetVendorId", nullptr, true},
    {"SetDeviceType", nullptr, true},
    {"SetProductCode", nullptr, true},
    {"SetProductName", nullptr, true},
    {"SetSerialNumber", nullptr, true},
    {"SetCallbackOnAsmObjRead", nullptr, true},
    {"SetCallbackOnAsmObjWrite", nullptr, true},
    {"SetCallbackOnAppObjReq", nullptr, true},
    {"SetCallbackOnError", nullptr, true},
    {"SetCallbackOnDebug", nullptr, true},
    {"SetCallbackOnIoStateChange", nullptr, true},
    {"SetCallbackOnUCMMStateChange", nullptr, true},
    {"SetCallbackOnUCMMResponse", nullptr, true},
    {"SetCallbackOnNewConsumeData", nullptr, true},
    {"RegisterAsmObj", nullptr, false},
    {"EnableNetwork", nullptr, true},
    {"DisableNetwork", nullptr, false},
    {"ConnectToServer", nullptr, true},
    {"DisconnectFromServer", nullptr, true},
    {"OpenIoConnection", nullptr, false},
    {"CloseIoConnection", nullptr, false},
    {"ChangeToRunMode", nullptr, false},
    {"ChangeToIdleMode", nullptr, false},
    {"SendUCMMRequest", nullptr, true},
    {"GetIoState", nullptr, false},
    {"GetUCMMState", nullptr, false},
    {"NewProduceData", nullptr, false},
};
// The assertion checks only the count of rows, not that names and indexes line up.
static_assert(std::size(entryTable) == entryCount);

// Our own scanner library is the default; OSTREL_EIPC_LIBRARY names another.
const VendorLibraryName scannerLibrary{"EIPC_DLL.DLL", "OSTREL_EIPC_LIBRARY", {{"libostreleipc.so", true}}};

// Command number -> sensor parameter for reads and for writes (0: none).
struct CommandRow {
    int command;
    int parameter;
    bool read;
    bool write;
};
// Commands 4 and 28 both read parameter 20, the position. Commands 19 and 38 can only be written.
const CommandRow commandTable[] = {
    {4, 20, true, false},  {28, 20, true, false}, {6, 1, true, false},   {7, 8, true, true},
    {8, 7, true, true},    {9, 29, true, true},   {10, 14, true, false}, {11, 36, true, true},
    {12, 34, true, true},  {13, 35, true, true},  {14, 42, true, true},  {15, 31, true, true},
    {19, 56, false, true}, {20, 22, true, true},  {21, 33, true, true},  {22, 6, true, true},
    {23, 51, true, true},  {24, 30, true, true},  {25, 3, true, true},   {26, 5, true, true},
    {27, 27, true, true},  {31, 52, true, true},  {32, 68, true, true},  {35, 73, true, true},
    {36, 71, true, true},  {37, 72, true, true},  {38, 40, false, true}, {39, 37, true, true},
};

// A linear search that returns the first row with the number, or null when there is none.
const CommandRow* findCommand(int command) {
    for (const CommandRow& row : commandTable) {
        if (row.command == command) {
            return &row;
        }
    }
    return nullptr;
}

// Answers to these commands go to position_ and do not signal the response event.
bool isPositionCommand(int command) {
    return command == 4 || command == 28;
}

// timerPeriodMs sets the data-pump interval. answerWaitMs bounds both a write's confirmation and
// serialRead.
constexpr std::uint32_t timerPeriodMs = 15;
constexpr std::uint32_t answerWaitMs = 500;

// Record offsets of the library's request and response.
constexpr std::size_t requestSize = 522;
// Response layout: the status byte at 1, a 16-bit little-endian length at 10–11, and a 32-bit
// little-endian value from 12.
constexpr std::size_t responseStatus = 1;
constexpr std::size_t responseLength = 10;
constexpr std::size_t responseData = 12;

// The library's C callbacks carry no context, so they reach the component through this pointer.
// The last object constructed replaces any earlier one.
std::atomic<EtherNetIPInterfaceComponent*> theInstance{nullptr};

int acceptAll(const void*) {
    return 1;
}
void ignore(const void*) {}
// The callback does nothing when no instance is registered. The destructor unregisters it before
// clearing the pointer.
void responseArrived(std::uint16_t, const void* record) {
    if (EtherNetIPInterfaceComponent* c = theInstance.load()) {
        c->onResponse(static_cast<const std::uint8_t*>(record));
    }
}

// The text's leading decimal number as a 32-bit value; 0 when there is none.
std::int32_t leadingNumber(const std::string& text) {
    std::optional<double> v = platform::findLeadingDouble(text);
    // The range check comes before the cast, since converting an out-of-range double to int32 is
    // undefined. Example: "3.9 mm" gives 3 and "1e12" gives 0.
    if (!v || !(*v > -2147483649.0 && *v < 2147483648.0)) {
        return 0;
    }
    return static_cast<std::int32_t>(*v);
}

std::string lower(std::string text) {
    // The cast to unsigned char keeps std::tolower defined for bytes above 127. Lower-casing lets
    // the keywords match in any case.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

// Holds the raw addresses resolve() filled in. get() casts one to the function type a call needs.
struct EtherNetIPInterfaceComponent::Entries {
    void* at[entryCount] = {};
    template <typename F> F get(Entry e) const { return reinterpret_cast<F>(at[e]); }
};

EtherNetIPInterfaceComponent::EtherNetIPInterfaceComponent() : dhcpSettings_(dhcp::defaultServerSettings()) {
    valueMap = std::make_unique<double[]>(3);
    theInstance = this;
}

// The order matters. Stopping the timer ends sendRequest calls, clearing the callback stops
// onResponse, and resetting dhcp_ joins the thread that calls onAssigned. Only then is the
// instance pointer cleared, and only if it still points here.
EtherNetIPInterfaceComponent::~EtherNetIPInterfaceComponent() {
    // Nothing of ours may run once we are gone: the poll, the library's
    // callbacks and connection, the DHCP thread.
    timer_.stop();
    if (entries_) {
        entries_->get<SetResponseFn>(setCallbackOnUCMMResponse)(nullptr);
        disconnect();
    }
    dhcp_.reset();
    EtherNetIPInterfaceComponent* self = this;
    theInstance.compare_exchange_strong(self, nullptr);
}

EtherNetIPInterfaceComponent* EtherNetIPInterfaceComponent::instance() {
    return theInstance.load();
}

// The sensor address and the DHCP base address start from the same value, cut to 99 characters.
// Later, a DHCP assignment replaces only sensorAddress_.
void EtherNetIPInterfaceComponent::readConfig(Registry* key) {
    BaseComponent::readConfig(key);
    std::string address;
    key->getValueString("IPAddress", address, "", 1);
    {
        std::lock_guard lock(addressMutex_);
        sensorAddress_ = address.substr(0, 99);
        baseAddressText_ = sensorAddress_;
    }
    dhcpServerOn_ = key->getValueInt("DHCPServer", 1, 1);
    key->getValueString("DHCPInterface", dhcpInterface_, "", 1);
    key->getValueString("SensorMacPrefix", macPrefixText_, eipcomponent::defaultMacPrefix, 1);
    vendorId_ = static_cast<std::uint16_t>(key->getValueInt("VendorId", eipcomponent::defaultVendorId, 1));
    unlockValue_ = key->getValueInt("UnlockValue", eipcomponent::defaultUnlockValue, 1);
}

// Must come before init(), since startDhcp copies these values when it builds the server.
void EtherNetIPInterfaceComponent::setDhcpServerSettings(const dhcp::ServerSettings& settings,
                                                         std::uint32_t broadcastTarget) {
    dhcpSettings_ = settings;
    broadcastTarget_ = broadcastTarget;
}

std::string EtherNetIPInterfaceComponent::sensorAddressText() const {
    std::lock_guard lock(addressMutex_);
    return sensorAddress_;
}

// When loading or resolving fails, okState is 0 and entries_ stays null, so executeCommand returns
// 0 from then on.
void EtherNetIPInterfaceComponent::loadLibrary() {
    const VendorReport toMessages = [this](const std::string& text) { putMsg(text); };
    std::unique_ptr<VendorLibrary> library = VendorLibrary::load(scannerLibrary, toMessages);
    if (!library) {
        okState = 0;
        return;
    }
    auto entries = std::make_unique<Entries>();
    if (!library->resolve(entryTable, entries->at, toMessages)) {
        okState = 0;
        return;
    }
    library_ = std::move(library);
    entries_ = std::move(entries);
    okState = 1;

    response_.reset();
    pending_ = false;
    writeRequest_ = false;
    const Entries& e = *entries_;
    struct Setter {
        const char* failure;
        std::function<int()> call;
    };
    static const char productName[] = "OstrelEtherNetIP";
    const Setter setters[] = {
        {"SetDeviceType() failed", [&] { return e.get<SetU16Fn>(setDeviceType)(34); }},
        {"SetProductCode() failed", [&] { return e.get<SetU16Fn>(setProductCode)(3); }},
        {"SetProductName() failed", [&] { return e.get<SetNameFn>(setProductName)(productName, 13); }},
        {"SetSerialNumber() failed", [&] { return e.get<SetU32Fn>(setSerialNumber)(0x12345678); }},
        {"SetVendorId() failed", [&] { return e.get<SetU16Fn>(setVendorId)(vendorId_); }},
        {"SetCallbackOnDebug() failed", [&] { return e.get<SetAcceptFn>(setCallbackOnDebug)(acceptAll); }},
        {"SetCallbackOnError() failed", [&] { return e.get<SetAcceptFn>(setCallbackOnError)(acceptAll); }},
        {"SetCallbackOnAppObjReq() failed",
         [&] { return e.get<SetAcceptFn>(setCallbackOnAppObjReq)(acceptAll); }},
        {"SetCallbackOnAsmObjRead() failed",
         [&] { return e.get<SetAcceptFn>(setCallbackOnAsmObjRead)(acceptAll); }},
        {"SetCallbackOnAsmObjWrite() failed",
         [&] { return e.get<SetAcceptFn>(setCallbackOnAsmObjWrite)(acceptAll); }},
        {"SetCallbackOnIoStateChange() failed",
         [&] { return e.get<SetNoticeFn>(setCallbackOnIoStateChange)(ignore); }},
        {"SetCallbackOnUCMMStateChange() failed",
         [&] { return e.get<SetNoticeFn>(setCallbackOnUCMMStateChange)(ignore); }},
        {"SetCallbackOnUCMMResponse() failed",
         [&] { return e.get<SetResponseFn>(setCallbackOnUCMMResponse)(responseArrived); }},
        {"SetCallbackOnNewConsumeData() failed",
         [&] { return e.get<SetNoticeFn>(setCallbackOnNewConsumeData)(ignore); }},
    };
    // A failed setter is reported but leaves okState as it is. Only a failed EnableNetwork clears
    // it.
    for (const Setter& s : setters) {
        if (s.call() != 0) {
            platform::report(s.failure);
        }
    }
    // networkEnabled_ is set even after a failed call, so EnableNetwork is called at most once per
    // object.
    if (!networkEnabled_) {
        if (e.get<EnableFn>(enableNetwork)() != 0) {
            platform::report("EtherNetIP: EnableNetwork result.");
            okState = 0;
        }
        networkEnabled_ = true;
    }
}

void EtherNetIPInterfaceComponent::startDhcp() {
    if (dhcpServerOn_ == 0) {
        putMsg("DHCP: the DHCP server is switched off (DHCPServer = 0)");
        return;
    }
    std::string base;
    {
        std::lock_guard lock(addressMutex_);
        base = baseAddressText_;
    }
    // Both the base address and the MAC prefix must parse before a server is built. Each failure
    // logs its own reason.
    std::optional<std::uint32_t> baseAddress = dhcp::parseAddress(base);
    std::optional<std::array<std::uint8_t, 3>> prefix = dhcp::parseMacPrefix(macPrefixText_);
    if (!baseAddress) {
        putMsg("DHCP: IPAddress '" + base + "' is no IPv4 address; the DHCP server does not run");
        return;
    }
    if (!prefix) {
        putMsg("DHCP: SensorMacPrefix '" + macPrefixText_ +
               "' is not three bytes; the DHCP server does not run");
        return;
    }
    dhcp::DhcpSettings settings;
    settings.baseAddress = *baseAddress;
    settings.macPrefix = *prefix;
    // Passing size − 1 leaves the zeroed last byte as the terminator even if the host name is
    // truncated.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    settings.hostName = host;
    settings.broadcastTarget = broadcastTarget_;
    dhcp_ = std::make_unique<dhcp::DhcpServer>(
        settings, [this](const std::string& line) { putMsg(line); },
        [this](std::uint32_t address) { onAssigned(address); });
    dhcp::ServerSettings server = dhcpSettings_;
    server.interfaceName = dhcpInterface_;
    // A failed start drops the server, so a null dhcp_ means no DHCP server is running.
    if (!dhcp_->start(server)) {
        dhcp_.reset();
    }
}

void EtherNetIPInterfaceComponent::init() {
    std::lock_guard lock(lockComponent());
    BaseComponent::init();
    // Later init calls run only the base class's init. The library and the DHCP server are set up
    // once per object.
    if (initialised_) {
        return;
    }
    loadLibrary();
    startDhcp();
    initialised_ = true;
}

bool EtherNetIPInterfaceComponent::requestPending() {
    if (!pending_) {
        return false;
    }
    // An answer that never came stops gating after a while: a lost frame
    // must not lock the component out until the next DHCP assignment.
    if (platform::clock().nowMs() - pendingSince_ >= eipcomponent::pendingExpiryMs) {
        pending_ = false;
        return false;
    }
    return true;
}

int EtherNetIPInterfaceComponent::sendRequest(bool write) {
    // pending_ is set first and cleared again on each failure path below.
    pending_ = true;
    pendingSince_ = platform::clock().nowMs();
    if (!networkEnabled_ || !entries_) {
        pending_ = false;
        platform::report(write ? "EtherNetIP: You must first connect to an adapter."
                               : "ETherNetIP: You must first connect to an adapter.");
        return 0;
    }
    std::uint8_t record[requestSize] = {};
    record[0] = write ? 0x10 : 0x0E;
    record[1] = 0x64;
    record[2] = static_cast<std::uint8_t>(parameterNumber_.load());
    record[3] = 0x01;
    record[4] = 0x01;
    record[6] = 4;
    if (write) {
        // The value is stored little-endian in bytes 8–11. Example: 0x01020304 stores 04 03 02 01.
        std::uint32_t v = static_cast<std::uint32_t>(writeValue_.load());
        record[8] = static_cast<std::uint8_t>(v);
        record[9] = static_cast<std::uint8_t>(v >> 8);
        record[10] = static_cast<std::uint8_t>(v >> 16);
        record[11] = static_cast<std::uint8_t>(v >> 24);
    }
    record[520] = 5;
    // A non-zero code is a failure. It is printed as a signed byte, so 0xFF shows as -1.
    std::uint8_t code = entries_->get<SendFn>(sendUCMMRequest)(connection_, record);
    if (code != 0) {
        pending_ = false;
        sendError_ = true;
        char text[64];
        std::snprintf(text, sizeof text,
                      write ? "Write: SendUCMMRequest() returned --> %d"
                            : "Read: sendUcmmRequest() returned --> %d",
                      static_cast<int>(static_cast<std::int8_t>(code)));
        putMsg(text);
        return 0;
    }
    return 1;
}

// Runs on the library's thread. For a write, status 0 marks success, and the waiting
// executeCommand is released.
void EtherNetIPInterfaceComponent::onResponse(const std::uint8_t* record) {
    pending_ = false;
    if (writeRequest_) {
        writeOk_ = record[responseStatus] == 0;
        response_.set();
        return;
    }
    std::uint16_t length =
        static_cast<std::uint16_t>(record[responseLength] | (record[responseLength + 1] << 8));
    // A read answer with zero length is ignored. pending_ is already clear, and serialRead waits
    // until its deadline.
    if (length == 0) {
        return;
    }
    std::int32_t value = static_cast<std::int32_t>(
        std::uint32_t{record[responseData]} | (std::uint32_t{record[responseData + 1]} << 8) |
        (std::uint32_t{record[responseData + 2]} << 16) | (std::uint32_t{record[responseData + 3]} << 24));
    lastValue_ = value;
    if (isPositionCommand(currentCommand_)) {
        // The position arrives in thousandths. Example: 12345 becomes 12.345.
        position_ = value / 1000.0;
        answered_ = true;
    } else {
        answered_ = true;
        response_.set();
    }
}

// Runs on the DHCP thread. The connection is dropped so the next connect uses the new address.
void EtherNetIPInterfaceComponent::onAssigned(std::uint32_t address) {
    std::string text = dhcp::addressText(address);
    {
        std::lock_guard lock(addressMutex_);
        sensorAddress_ = text;
    }
    putMsg("EtherNetIP: DHCP Assigned IP Address " + text);
    disconnect();
    // The stamp must come after disconnect(), which zeroes it. It is at least 1 because 0 means
    // "no assignment".
    assignmentTime_ = std::max<std::uint64_t>(platform::clock().nowMs(), 1);
}

void EtherNetIPInterfaceComponent::disconnect() {
    std::lock_guard lock(connectionMutex_);
    if (connected_ && entries_) {
        pending_ = false;
        entries_->get<DisconnectFn>(disconnectFromServer)(connection_);
        putMsg("EtherNetIP: Disconnect from adapter");
        connected_ = false;
        connection_ = 0;
    }
    // Zeroed even when nothing was connected, so a later "connect" waits for a fresh assignment.
    assignmentTime_ = 0;
}

int EtherNetIPInterfaceComponent::connect() {
    std::lock_guard lock(connectionMutex_);
    if (connected_) {
        return 1;
    }
    std::optional<std::uint32_t> address = dhcp::parseAddress(sensorAddressText());
    if (!address) {
        putMsg("EtherNetIP: the sensor address '" + sensorAddressText() + "' is no IPv4 address");
        okState = 0;
        return 0;
    }
    char text[96];
    std::snprintf(text, sizeof text, "EtherNetIP: Adapter Address = %u.%u.%u.%u,  tmpIp = %X", *address >> 24,
                  (*address >> 16) & 0xFF, (*address >> 8) & 0xFF, *address & 0xFF, *address);
    putMsg(text);
    // connect waits 1 s before ConnectToServer. A returned handle of 0 means failure.
    platform::clock().sleepMs(1000);
    std::uint16_t handle = entries_->get<ConnectFn>(connectToServer)(*address);
    if (handle == 0) {
        platform::report("EtherNetIP: Connection to the Adapter Failed");
        okState = 0;
        return 0;
    }
    connection_ = handle;
    connected_ = true;
    return 1;
}

int EtherNetIPInterfaceComponent::executeCommand(int command, const std::string& text) {
    std::lock_guard lock(lockComponent());
    if (!entries_) {
        return 0;
    }
    const std::string keyword = lower(text);
    // Closing the connection is always allowed: it is how a stuck request ends.
    if (keyword == "disconnect") {
        disconnect();
        return 1;
    }
    // While a request is outstanding, position commands report 1 (the last position stays
    // readable) and all others report 0.
    if (requestPending()) {
        return isPositionCommand(command) ? 1 : 0;
    }
    sendError_ = false;
    answered_ = false;
    // lastValue_ is kept across position commands, so a polled value survives until the next
    // answer.
    if (!isPositionCommand(command)) {
        lastValue_ = 0;
    }
    currentCommand_ = command;
    writeRequest_ = false;
    const CommandRow* row = findCommand(command);

    // Empty text means a read of the command's parameter. Only readable rows send one.
    if (text.empty()) {
        if (row == nullptr || !row->read) {
            return 0;
        }
        parameterNumber_ = row->parameter;
        response_.reset();
        return sendRequest(false) != 0 ? 1 : 0;
    }
    if (keyword == "connect") {
        platform::Clock& clock = platform::clock();
        clock.sleepMs(100);
        const std::uint64_t start = clock.nowMs();
        // Waits up to 20 s for an assignment, then makes sure 10 s have passed since it. Example:
        // assigned 3000 ms ago, it sleeps 7001 ms.
        while (assignmentTime_ == 0 && clock.nowMs() - start < 20000) {
            clock.sleepMs(100);
        }
        const std::uint64_t assigned = assignmentTime_;
        if (assigned != 0) {
            const std::uint64_t now = clock.nowMs();
            if (now - assigned <= 10000) {
                clock.sleepMs(static_cast<std::uint32_t>(10001 - (now - assigned)));
            }
        }
        int result = connect();
        // Without an assignment the result is 0, even if connect() succeeded with the configured
        // address.
        return assigned != 0 ? result : 0;
    }
    if (keyword == "resetdhcp") {
        if (dhcp_) {
            dhcp_->responder().resetCounter();
        }
        putMsg("Reset DHCP counter back to 1");
        return 1;
    }
    if (keyword == "starttimer") {
        // A timer is started only if none runs. Its callback sends reads only while the data pump
        // is on, and currentCommand_ 4 routes those answers to position_.
        if (!timer_.isRunning() && !timer_.start(timerPeriodMs, [this] {
                if (dataPump_ == 1) {
                    sendRequest(false);
                }
            })) {
            putMsg(formatHostMessage(58, static_cast<int>(timerPeriodMs), 0));
        }
        currentCommand_ = 4;
        return 1;
    }
    if (keyword == "stoptimer") {
        timer_.stop();
        return 1;
    }
    if (keyword == "startdatapump") {
        dataPump_ = 1;
        currentCommand_ = 4;
        // Parameter 20 is the one commands 4 and 28 read.
        parameterNumber_ = 20;
        return 1;
    }
    if (keyword == "stopdatapump") {
        dataPump_ = 0;
        return 1;
    }
    if (keyword == "makeroute") {
        return 1;
    }

    // A write of the text's leading number (the unlock value for command 19).
    writeRequest_ = true;
    // Any other text is a write, allowed only for rows marked writable.
    if (row == nullptr || !row->write) {
        writeRequest_ = false;
        return 0;
    }
    parameterNumber_ = row->parameter;
    // Command 19 always writes the configured unlock value and ignores the text.
    writeValue_ = command == 19 ? unlockValue_ : leadingNumber(text);
    response_.reset();
    writeOk_ = false;
    if (sendRequest(true) == 0) {
        writeConfirmed_ = 0;
        return 0;
    }
    // The write counts as confirmed only when the answer arrives within 500 ms and reports status
    // 0.
    writeConfirmed_ = response_.wait(answerWaitMs) && writeOk_ ? 1 : 0;
    return writeConfirmed_;
}

int EtherNetIPInterfaceComponent::serialRead(std::uint8_t* buffer, int length) {
    if (buffer == nullptr || length <= 0) {
        return 0;
    }
    // A position answer does not signal the event (the poll answers all the
    // time), so the wait also ends when an answer has been noted.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(answerWaitMs);
    // Checks answered_ as well as the event, in 10 ms steps, since position answers do not signal
    // the event.
    bool got = answered_;
    while (!got && !sendError_) {
        got = response_.wait(10) || answered_;
        if (std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        // Without a connection no answer can come, so the wait ends early.
        if (!got && !connected_) {
            break; // nothing can come
        }
    }
    if (sendError_ || !got) {
        return 0;
    }
    // snprintf truncates to `length` bytes including the terminator. Example: length 4 and value
    // 12345 give "123".
    std::snprintf(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(length), "%d", lastValue_.load());
    return 1;
}

double EtherNetIPInterfaceComponent::getDataDouble(int index) {
    // Index 0 is the polled position. Other indexes come from the base class's value map.
    return index == 0 ? position_.load() : BaseComponent::getDataDouble(index);
}

BaseDialog* EtherNetIPInterfaceComponent::getControlDialog() {
    return new FieldbusInterfaceDialog(FieldbusInterfaceDialog::Kind::etherNetIP);
}
