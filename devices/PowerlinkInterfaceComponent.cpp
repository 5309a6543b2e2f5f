// The POWERLINK sensor component: the object dictionary map, SDO requests and
// their answers, the position poll and "makeroute".
#include "devices/PowerlinkInterfaceComponent.h"

#include "devices/FieldbusInterfaceDialog.h"

#include "core/HostStrings.h"
#include "core/Registry.h"
#include "core/VendorLibrary.h"
#include "devices/EtherNetIPInterfaceComponent.h"
#include "platform/Clock.h"
#include "platform/Numbers.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

namespace {

using InitFn = int (*)();
using SetNetworkFn = int (*)(std::uint32_t);
using SetSdoToutFn = int (*)(int, int);
using SetCloseToutFn = int (*)(int);
using RegConFn = int (*)(int, void*);
using SdoReadFn = int (*)(std::uint32_t*, int, std::uint16_t, std::uint8_t, int);
using SdoWriteFn = int (*)(std::uint32_t*, int, std::uint16_t, std::uint8_t, int, std::uint32_t);
using WaitSeqFn = int (*)(std::uint32_t);
using CheckFn = int (*)();

// get and has index Entries::at with these values, and resolve fills at from entryTable, so the
// two lists must keep the same order. The static_assert below checks only that their lengths
// match.
enum Entry : std::size_t {
    plservInit,
    plRegConFunc,
    plSdoRead,
    plSdoWrite,
    waitForNewAnswerSeqNr,
    waitForNewAnswerNode,
    checkForNewAnswer,
    plSetNetwork,
    plSetSdoTout,
    plSetSdoCloseTout,
    plservShutdown,
    plSendNmtCmd,
    entryCount
};

// Every entry is optional: a missing one is reported and never called.
const VendorEntry entryTable[] = {
    {"plservInit", nullptr, false},
    {"plRegConFunc", nullptr, false},
    {"plSdoRead", nullptr, false},
    {"plSdoWrite", nullptr, false},
    {"waitForNewAnswerSeqNr", nullptr, false},
    {"waitForNewAnswerNode", nullptr, false},
    {"checkForNewAnswer", nullptr, false},
    {"plSetNetwork", nullptr, false},
    {"plSetSdoTout", nullptr, false},
    {"plSetSdoCloseTout", nullptr, false},
    {"plservShutdown", nullptr, false},
    {"plSendNmtCmd", nullptr, false},
};
// Adding a name to entryTable without adding an enumerator here, or the other way round, stops the
// build. A swapped order is not caught.
static_assert(std::size(entryTable) == entryCount);

// No POWERLINK service library is known on Linux by name: a station names
// its object in OSTREL_PLSERV_LIBRARY, and without it has no library.
const VendorLibraryName serviceLibrary{"plserv_dll.dll", "OSTREL_PLSERV_LIBRARY", {}};

constexpr std::uint32_t powerlinkNetwork = 0xC0A86400; // 192.168.100.0
constexpr std::uint32_t storeSignature = 0x65766173;   // "save"
// The tick period used by "starttimer". If the timer fails to start, host message 58 reports this
// value.
constexpr std::uint32_t timerPeriodMs = 15;

// A command with no text reads readIndex/readSub, and a command with text writes
// writeIndex/writeSub. For example, command 14 reads and writes 0x2101, while command 26 only
// writes 0x2114, so command 26 with empty text returns 0.
struct ObjectRow {
    int command;
    std::uint16_t readIndex;
    std::uint8_t readSub;
    std::uint16_t writeIndex;
    std::uint8_t writeSub;
};
// Command number -> object read and object written (index 0: none).
const ObjectRow objectTable[] = {
    {4, 0x6020, 1, 0, 0},       {5, 0x6030, 1, 0, 0},       {6, 0x6020, 2, 0, 0},
    {7, 0x6030, 2, 0, 0},       {8, 0x6020, 3, 0, 0},       {9, 0x6020, 4, 0, 0},
    {10, 0x6030, 4, 0, 0},      {11, 0x6030, 4, 0, 0},      {12, 0x2006, 0, 0, 0},
    {13, 0x2108, 0, 0x2108, 0}, {14, 0x2101, 0, 0x2101, 0}, {15, 0x2102, 0, 0x2102, 0},
    {16, 0x2007, 0, 0, 0},      {17, 0x2008, 0, 0x2008, 0}, {19, 0x2005, 0, 0x2005, 0},
    {20, 0x210E, 0, 0x210E, 0}, {21, 0x2002, 0, 0x2002, 0}, {22, 0x210D, 0, 0, 0},
    {23, 0x1000, 0, 0, 0},      {26, 0, 0, 0x2114, 0},      {27, 0x2106, 0, 0x2106, 0},
    {28, 0x2105, 0, 0x2105, 0}, {29, 0x2001, 0, 0x2001, 0}, {30, 0x2107, 0, 0x2107, 0},
    {31, 0x210F, 0, 0x210F, 0}, {32, 0x2110, 0, 0x2110, 0}, {33, 0x2111, 0, 0x2111, 0},
    {34, 0x210A, 0, 0x210A, 0}, {35, 0x2103, 0, 0x2103, 0}, {36, 0x2109, 0, 0x2109, 0},
    {37, 0x210C, 0, 0x210C, 0}, {38, 0, 0, 0x1010, 4},      {39, 0x6020, 1, 0, 0},
    {41, 0x2115, 0, 0x2115, 0}, {42, 0x2116, 0, 0x2116, 0}, {43, 0x2117, 0, 0x2117, 0},
    {44, 0x2118, 0, 0x2118, 0}, {45, 0x2119, 0, 0x2119, 0}, {46, 0, 0, 0x2009, 0},
};

// Linear search where the first match wins. An unknown command gives nullptr, which executeCommand
// answers with 0. Commands 4 and 39 both map to 0x6020 sub 1.
const ObjectRow* findObject(int command) {
    for (const ObjectRow& row : objectTable) {
        if (row.command == command) {
            return &row;
        }
    }
    return nullptr;
}

// The library's callbacks are plain functions, so they reach the component through this pointer.
// Each constructor overwrites it, so the newest component wins, and only the component it points
// to clears it again.
std::atomic<PowerlinkInterfaceComponent*> theInstance{nullptr};

// Registered as callback kind 1 in init. Once the destructor has cleared theInstance, a late
// answer is dropped here instead of reaching a destroyed object.
void answerArrived(std::uint32_t sequence, std::uint32_t error, const std::uint32_t* data) {
    if (PowerlinkInterfaceComponent* c = theInstance.load()) {
        c->onAnswer(sequence, error, data);
    }
}
// Registered as callback kind 2. It only forwards the write status to onWriteConfirmed.
void writeConfirmed(std::uint32_t status) {
    if (PowerlinkInterfaceComponent* c = theInstance.load()) {
        c->onWriteConfirmed(status);
    }
}
// Registered as callback kind 3, and it ignores the call.
void nothing() {}

// Lowercases byte by byte through unsigned char, so text such as "StartTimer" matches
// "starttimer". Non-ASCII bytes pass through unchanged.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

// Holds one resolved address per Entry, with null where the library lacks the name. get casts to
// whatever function type the caller names, so that type must match the entry's real signature, and
// every call is guarded by has.
struct PowerlinkInterfaceComponent::Entries {
    void* at[entryCount] = {};
    template <typename F> F get(Entry e) const { return reinterpret_cast<F>(at[e]); }
    bool has(Entry e) const { return at[e] != nullptr; }
};

// valueMap gets three slots. Registering as theInstance replaces any earlier component in the
// callbacks.
PowerlinkInterfaceComponent::PowerlinkInterfaceComponent() : unlockValue_(eipcomponent::defaultUnlockValue) {
    valueMap = std::make_unique<double[]>(3);
    theInstance = this;
}

// The timer stops first so tick cannot run during teardown. theInstance is cleared only if it
// still points here, so a newer component keeps the callbacks. All three callback kinds are then
// deregistered with null while entries_ and the library are still alive.
PowerlinkInterfaceComponent::~PowerlinkInterfaceComponent() {
    timer_.stop();
    PowerlinkInterfaceComponent* self = this;
    theInstance.compare_exchange_strong(self, nullptr);
    if (entries_ && entries_->has(plRegConFunc)) {
        for (int kind = 1; kind <= 3; ++kind) {
            entries_->get<RegConFn>(plRegConFunc)(kind, nullptr);
        }
    }
}

PowerlinkInterfaceComponent* PowerlinkInterfaceComponent::instance() {
    return theInstance.load();
}

// nodeID must be read before init, because init passes node_ to plSetSdoTout. The gateway text is
// capped at 99 characters and stored under addressMutex_ because "makeroute" copies it under the
// same lock.
void PowerlinkInterfaceComponent::readConfig(Registry* key) {
    BaseComponent::readConfig(key);
    node_ = key->getValueInt("nodeID", 0, 1);
    std::string gateway;
    key->getValueString("IPAddress", gateway, "", 1);
    {
        std::lock_guard lock(addressMutex_);
        gateway_ = gateway.substr(0, 99);
    }
    unlockValue_ = key->getValueInt("UnlockValue", eipcomponent::defaultUnlockValue, 1);
}

// After the first successful load, entries_ is set and later calls return early. Without a
// library, okState becomes 0. With one, okState becomes 1 even if plservInit is missing, but then
// no network, timeouts or callbacks are set up. When plservInit is present, the order is: init,
// network, SDO timeout of 5000 for node_, close timeout of 100, then callback kinds 1 to 3.
void PowerlinkInterfaceComponent::init() {
    std::lock_guard lock(lockComponent());
    BaseComponent::init();
    if (entries_) {
        return;
    }
    const VendorReport toMessages = [this](const std::string& text) { putMsg(text); };
    std::unique_ptr<VendorLibrary> library = VendorLibrary::load(serviceLibrary, toMessages);
    if (!library) {
        okState = 0;
        return;
    }
    auto entries = std::make_unique<Entries>();
    library->resolve(entryTable, entries->at, toMessages);
    library_ = std::move(library);
    entries_ = std::move(entries);
    okState = 1;
    const Entries& e = *entries_;
    if (!e.has(plservInit)) {
        return;
    }
    e.get<InitFn>(plservInit)();
    if (e.has(plSetNetwork)) {
        e.get<SetNetworkFn>(plSetNetwork)(powerlinkNetwork);
    }
    if (e.has(plSetSdoTout)) {
        e.get<SetSdoToutFn>(plSetSdoTout)(node_, 5000);
    }
    if (e.has(plSetSdoCloseTout)) {
        e.get<SetCloseToutFn>(plSetSdoCloseTout)(100);
    }
    if (e.has(plRegConFunc)) {
        e.get<RegConFn>(plRegConFunc)(1, reinterpret_cast<void*>(&answerArrived));
        e.get<RegConFn>(plRegConFunc)(2, reinterpret_cast<void*>(&writeConfirmed));
        e.get<RegConFn>(plRegConFunc)(3, reinterpret_cast<void*>(&nothing));
    }
}

// entries_ and the library stay loaded after shutdown, so a later init returns early and does not
// call plservInit again.
void PowerlinkInterfaceComponent::shutDown() {
    std::lock_guard lock(lockComponent());
    timer_.stop();
    if (entries_ && entries_->has(plservShutdown)) {
        entries_->get<InitFn>(plservShutdown)();
    }
}

// The library writes the request's sequence number into sequence. If plSdoRead is missing it stays
// 0, and expect(0) then never marks an answer as fresh.
std::uint32_t PowerlinkInterfaceComponent::startRead(std::uint16_t index, std::uint8_t subindex) {
    std::uint32_t sequence = 0;
    if (entries_->has(plSdoRead)) {
        entries_->get<SdoReadFn>(plSdoRead)(&sequence, node_, index, subindex, 4);
    }
    return sequence;
}

// errorCount_ and valueFresh_ are reset for each command, so serialRead reports only this
// command's answer. Command 39, the position poll, leaves busy_ and positionAnswer_ as they were.
int PowerlinkInterfaceComponent::executeCommand(int command, const std::string& text) {
    std::lock_guard lock(lockComponent());
    if (!entries_) {
        return 0;
    }
    const Entries& e = *entries_;
    errorCount_ = 0;
    {
        std::lock_guard answerLock(answerMutex_);
        valueFresh_ = false;
    }
    currentCommand_ = command;
    if (command != 39) {
        positionAnswer_ = 0;
        busy_ = 1;
    }
    auto setCloseTimeout = [&](int ms) {
        if (e.has(plSetSdoCloseTout)) {
            e.get<SetCloseToutFn>(plSetSdoCloseTout)(ms);
        }
    };
    auto setSdoTimeout = [&](int ms) {
        if (e.has(plSetSdoTout)) {
            e.get<SetSdoToutFn>(plSetSdoTout)(node_, ms);
        }
    };
    auto waitFor = [&](std::uint32_t sequence) {
        if (e.has(waitForNewAnswerSeqNr)) {
            e.get<WaitSeqFn>(waitForNewAnswerSeqNr)(sequence);
        }
    };
    const ObjectRow* row = findObject(command);

    if (text.empty()) {
        // A new read of 0x6020 sub 1 starts only when none is outstanding; onAnswer clears the
        // flag for commands 4 and 39. This branch does not wait, and returns 1 whether or not an
        // answer has come.
        if (command == 39) {
            if (positionReadOutstanding_ == 0) {
                positionReadOutstanding_ = 1;
                expect(startRead(0x6020, 1));
            }
            if (positionAnswer_ != 0 && e.has(checkForNewAnswer)) {
                e.get<CheckFn>(checkForNewAnswer)();
            }
            return 1;
        }
        // Returns 0 when the command has no read object or the library has no plSdoRead.
        if (row == nullptr || row->readIndex == 0 || !e.has(plSdoRead)) {
            return 0;
        }
        // Kept for tick, which reads index_/subindex_ in data-pump mode.
        index_ = row->readIndex;
        subindex_ = row->readSub;
        // The first answer after a pause may be stale: read twice, keep the second.
        for (int round = 0; round < 2 && positionAnswer_ == 0; ++round) {
            setCloseTimeout(0);
            platform::clock().sleepMs(100);
            {
                // Clearing valueFresh_ each round makes only the current round's answer count.
                std::lock_guard answerLock(answerMutex_);
                valueFresh_ = false;
            }
            const std::uint32_t sequence = startRead(row->readIndex, row->readSub);
            // expect runs before waitFor. An answer that already arrived is matched through
            // lastAnswerSequence_, and one arriving later is matched through expectedSequence_.
            expect(sequence);
            waitFor(sequence);
        }
        return 1;
    }

    // Known keywords are matched case-insensitively. Any other text is parsed as the value to
    // write.
    const std::string keyword = lower(text);
    // Sets the SDO timeout to 0 and then 10000, and the close timeout to 0 and then 100. The SDO
    // value differs from the 5000 that init sets.
    if (keyword == "reset") {
        setSdoTimeout(0);
        setSdoTimeout(10000);
        setCloseTimeout(0);
        setCloseTimeout(100);
        return 1;
    }
    // The timer is started only if it is not already running. The state is then set as if command
    // 4 had been answered, so tick can poll. tick still does nothing until "startdatapump" sets
    // dataPump_.
    if (keyword == "starttimer") {
        if (!timer_.isRunning() && !timer_.start(timerPeriodMs, [this] { tick(); })) {
            putMsg(formatHostMessage(58, static_cast<int>(timerPeriodMs), 0));
        }
        currentCommand_ = 4;
        busy_ = 0;
        positionAnswer_ = 1;
        return 1;
    }
    // dataPump_ stays set, so a later "starttimer" resumes polling at once.
    if (keyword == "stoptimer") {
        timer_.stop();
        return 1;
    }
    // Points tick at 0x6020 sub 1 with busy_ 0, so the next tick starts a read. The timer must be
    // running separately.
    if (keyword == "startdatapump") {
        dataPump_ = 1;
        currentCommand_ = 4;
        busy_ = 0;
        index_ = 0x6020;
        subindex_ = 1;
        positionAnswer_ = 1;
        return 1;
    }
    if (keyword == "stopdatapump") {
        dataPump_ = 0;
        return 1;
    }
    // The gateway is copied under the lock and the route runs outside it, so readConfig is not
    // held up while the route program runs.
    if (keyword == "makeroute") {
        std::string gateway;
        {
            std::lock_guard addressLock(addressMutex_);
            gateway = gateway_;
        }
        sensorroute::replaceRoute(gateway, runRoute_, [this](const std::string& m) { putMsg(m); });
        return 1;
    }

    // Text for a command without a write object, or without plSdoWrite, gives 0.
    if (row == nullptr || row->writeIndex == 0 || !e.has(plSdoWrite)) {
        return 0;
    }
    // The text is truncated to 32 bits as a signed number, then sent as unsigned. For example,
    // "-1" goes out as 0xFFFFFFFF.
    std::uint32_t value =
        static_cast<std::uint32_t>(static_cast<std::int32_t>(platform::parseLeadingLong(text)));
    // Command 26 ignores its text and writes unlockValue_. Command 38 writes storeSignature after
    // setting the close timeout to 0 and the SDO timeout to 12000; those timeouts stay until
    // "reset" or a fresh init.
    if (command == 26) {
        value = static_cast<std::uint32_t>(unlockValue_);
    } else if (command == 38) {
        setCloseTimeout(0);
        setSdoTimeout(12000);
        value = storeSignature;
    }
    // writeResult_ is cleared first, so the command returns 1 only if onWriteConfirmed reported
    // status 0 before waitFor returned. Without waitForNewAnswerSeqNr there is no wait, and the
    // result depends on timing.
    positionAnswer_ = 0;
    writeResult_ = 0;
    std::uint32_t sequence = 0;
    e.get<SdoWriteFn>(plSdoWrite)(&sequence, node_, row->writeIndex, row->writeSub, 4, value);
    expect(sequence);
    waitFor(sequence);
    return writeResult_;
}

// Called on the library's thread. An error or missing data only counts an error, which makes
// serialRead return 0 until the next command resets errorCount_.
void PowerlinkInterfaceComponent::onAnswer(std::uint32_t sequence, std::uint32_t error,
                                           const std::uint32_t* data) {
    positionAnswer_ = 0;
    if (data == nullptr || error != 0) {
        ++errorCount_;
        return;
    }
    {
        std::lock_guard lock(answerMutex_);
        // Every good answer is remembered, so expect can catch one that beat it. Only the awaited
        // sequence marks the value fresh.
        lastAnswerSequence_ = sequence;
        lastAnswerValue_ = static_cast<std::int32_t>(*data);
        if (expectedSequence_ != 0 && sequence == expectedSequence_) {
            lastValue_ = lastAnswerValue_;
            valueFresh_ = true;
            expectedSequence_ = 0;
        }
    }
    const int command = currentCommand_;
    // Only commands 4 and 39 move the position. Tick and timer modes set the command to 4. For
    // example, a raw value of 12345 gives a position of 12.345.
    if (command == 4 || command == 39) {
        position_ = *data / 1000.0;
        busy_ = 0;
        positionReadOutstanding_ = 0;
        positionAnswer_ = 1;
    }
}

// Status 0 becomes 1. Any other status becomes 0.
void PowerlinkInterfaceComponent::onWriteConfirmed(std::uint32_t status) {
    writeResult_ = status == 0 ? 1 : 0;
}

// Runs on the timer only in data-pump mode. busy_ stays 1 until onAnswer clears it, so at most one
// read is in flight at a time.
void PowerlinkInterfaceComponent::tick() {
    if (dataPump_ != 1 || !entries_) {
        return;
    }
    if (busy_ == 0) {
        busy_ = 1;
        expect(startRead(index_, subindex_));
    }
    if (positionAnswer_ != 0 && entries_->has(checkForNewAnswer)) {
        entries_->get<CheckFn>(checkForNewAnswer)();
    }
}

// Sequence 0 never matches here, and storing 0 as expectedSequence_ makes onAnswer ignore every
// answer.
void PowerlinkInterfaceComponent::expect(std::uint32_t sequence) {
    std::lock_guard lock(answerMutex_);
    if (sequence != 0 && sequence == lastAnswerSequence_) {
        lastValue_ = lastAnswerValue_; // it came already
        valueFresh_ = true;
        expectedSequence_ = 0;
        return;
    }
    expectedSequence_ = sequence;
}

// snprintf truncates to length - 1 characters plus the terminator. For example, length 4 and value
// 12345 give "123", and the result is still 1.
int PowerlinkInterfaceComponent::serialRead(std::uint8_t* buffer, int length) {
    std::lock_guard lock(answerMutex_);
    if (buffer == nullptr || length <= 0 || errorCount_ != 0 || !valueFresh_) {
        return 0;
    }
    std::snprintf(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(length), "%d", lastValue_);
    return 1;
}

// Only data index 0 is answered here, with the position from onAnswer. Other indices go to the
// base class.
double PowerlinkInterfaceComponent::getDataDouble(int index) {
    return index == 0 ? position_.load() : BaseComponent::getDataDouble(index);
}

BaseDialog* PowerlinkInterfaceComponent::getControlDialog() {
    return new FieldbusInterfaceDialog(FieldbusInterfaceDialog::Kind::powerlink);
}
