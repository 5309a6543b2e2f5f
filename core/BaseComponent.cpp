/*
 * Base of every station component: readConfig fills the common fields from an open registry key,
 * executeCommand applies a few built-in commands under the component lock, and getDataDouble reads
 * measured values by index. Text for the operator and communication log lines are appended by
 * putMsg and putLog and taken by getMessages and getComLog, all under queueMutex, so device
 * threads and the reader may run at once. postUIComponentEvent asks the main window's thread to
 * act for the component and may poll for the result it sets.
 */
#include "core/BaseComponent.h"

#include "core/ComponentSlots.h"
#include "core/Registry.h"
#include "core/StationMessages.h"
#include "platform/Clock.h"
#include "platform/MessageTarget.h"
#include "platform/Numbers.h"
#include "platform/Trace.h"

#include <algorithm>

BaseComponent::BaseComponent() = default;

BaseComponent::~BaseComponent() {
    std::lock_guard<std::mutex> lock(queueMutex);
    messages.clear();
    comLog.clear();
}

// The queue is swapped out under the lock, so the caller receives every pending message at once
// and the component's queue is left empty.
void BaseComponent::getMessages(CStringArray* out) {
    if (out == nullptr) {
        return;
    }
    out->clear();
    std::lock_guard<std::mutex> lock(queueMutex);
    out->swap(messages);
}

void BaseComponent::readConfig(Registry* key) {
    if (key == nullptr) {
        return;
    }
    enabled = key->getValueInt("Enabled", 0, 0);
    key->getValueString("ClassName", className, "", 0);
    key->getValueString("BrickName", brickName, "", 0);
    // Flags, Resolution and InitInUIContext are read with a last argument of 1, unlike the three
    // values above.
    flags = static_cast<std::uint32_t>(key->getValueInt("Flags", 0, 1));
    resolution = key->getValueDouble("Resolution", 0.0, 1);
    initInUIContextFlag = key->getValueInt("InitInUIContext", 0, 1);
}

void BaseComponent::init() {}

// Command 2 sets the resolution and command 3 stores an integer, each from the leading number of
// the argument; any other command changes nothing. The result is always okState.
int BaseComponent::executeCommand(int command, const std::string& argument) {
    std::lock_guard lock(lockComponent());
    switch (command) {
    case 2:
        resolution = platform::parseLeadingDouble(argument);
        break;
    case 3:
        command3Value = platform::parseLeadingInt(argument);
        break;
    default:
        break;
    }
    return okState;
}

void BaseComponent::shutDown() {}

int BaseComponent::getDataCount() {
    return 0;
}

BaseDialog* BaseComponent::getControlDialog() {
    return nullptr;
}

void BaseComponent::resetComLog() {
    std::lock_guard<std::mutex> lock(queueMutex);
    comLog.clear();
}

void BaseComponent::componentUIEvent(int /*parameter*/) {}

// Base getDataCount is 0, so the base answers -1.0 for every index; only a derived component that
// reports a count and provides valueMap returns values.
double BaseComponent::getDataDouble(int index) {
    if (index < 0 || index >= getDataCount() || !valueMap) {
        return -1.0;
    }
    return valueMap[static_cast<std::size_t>(index)];
}

void BaseComponent::serialWrite(const std::uint8_t* /*data*/, int /*length*/, int /*purgeFirst*/) {}

int BaseComponent::serialRead(std::uint8_t* /*buffer*/, int /*length*/) {
    return 0;
}

int BaseComponent::serialReadToByte(std::uint8_t* /*buffer*/, int /*maxLength*/,
                                    std::uint8_t /*terminator*/) {
    return 0;
}

// A component that is not enabled counts as OK, so it never holds up the station.
int BaseComponent::isOK() const {
    if (enabled != 1) {
        return 1;
    }
    return okState;
}

// With disabled == 1 the component is forced OK and the message names the slot; otherwise a
// dummy-mode warning is queued.
void BaseComponent::setDummyMode(int slot, int disabled) {
    if (disabled == 1) {
        okState = 1;
        messageBuffer =
            platform::formatC("Component at index %d is %s", slot, componentSlotDisplayName(slot).c_str());
    } else {
        messageBuffer =
            platform::formatC("**** Warning! Component at index %d operating in dummy mode!", slot);
    }
    putMsg();
}

// Returns the component's own block without copying; the pointer stays valid only while dataBlock
// is not replaced.
double* BaseComponent::getDataDoubleArray(int& count) {
    count = dataBlockCount;
    return dataBlock.get();
}

void BaseComponent::resetDataMap() {
    const int count = getDataCount();
    if (valueMap && count > 0) {
        std::fill(valueMap.get(), valueMap.get() + count, 0.0);
    }
}

CStringArray BaseComponent::getComLog() const {
    std::lock_guard<std::mutex> lock(queueMutex);
    return comLog;
}

// On an empty log the output string is left as the caller passed it.
void BaseComponent::getLastComLog(std::string& out) const {
    std::lock_guard<std::mutex> lock(queueMutex);
    if (!comLog.empty()) {
        out = comLog.back();
    }
}

void BaseComponent::putMsg(const std::string& text) {
    std::lock_guard<std::mutex> lock(queueMutex);
    messages.push_back(text);
}

void BaseComponent::putMsg() {
    putMsg(messageBuffer);
}

void BaseComponent::putLog(const std::string& text) {
    std::lock_guard<std::mutex> lock(queueMutex);
    comLog.push_back(text);
}

void BaseComponent::putLog() {
    putLog(logBuffer);
}

int BaseComponent::postUIComponentEvent(int wait, int parameter) {
    // Reset before posting, so a result left over from an earlier request is not taken as this
    // one's answer.
    uiEventResult.store(-1);
    platform::MessageTarget* window = platform::mainWindow();
    if (window == nullptr) {
        // Headless: there is no UI thread to carry the request out, and waiting
        // for one would never end.
        platform::trace(
            platform::formatC("Component %d: UI request %d dropped, no main window", componentID, parameter));
        return -1;
    }
    if (!window->post(msgComponentUIEvent, reinterpret_cast<std::uintptr_t>(this), parameter)) {
        platform::trace(
            platform::formatC("Component %d: UI request %d could not be posted", componentID, parameter));
        return -1;
    }
    if (wait == 1) {
        // A main window taken away while we wait (the program is closing) will never answer.
        while (uiEventResult.load() == -1 && platform::mainWindow() == window) {
            platform::clock().sleepMs(100);
        }
    }
    return uiEventResult.load();
}

void BaseComponent::stripCharFromString(std::string& text, char character) {
    // Erase-remove drops every occurrence of the character in one pass.
    text.erase(std::remove(text.begin(), text.end(), character), text.end());
}
