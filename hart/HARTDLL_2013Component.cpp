/*
 * Drives one HART master channel of the driver kit. readConfig takes the COM port and retry count,
 * and init opens and configures the channel, asking the installed chooser when no port is set.
 * executeCommand routes read, write and connect to transaction, which runs one command and checks
 * both the kit's service result and the device's response code. connect must succeed before read
 * or write, because transaction addresses the device by the long address that connect stores. A
 * resource error marks the port lost; the next exchange then closes every channel and reopens the
 * port, and the observers hear of each exchange and of the port's state.
 */
#include "hart/HARTDLL_2013Component.h"

#include "core/Registry.h"
#include "hartkit/DaVadiDod72.h"
#include "hartkit/HartResponseCodes.h"
#include "platform/Numbers.h"
#include "platform/Trace.h"

#include <algorithm>
#include <mutex>

namespace {

// Both the connection record's result byte and the confirmation's result byte are compared against
// this value.
constexpr std::uint8_t serviceSucceeded = BHDRV_RESULT_SUCCESS;
constexpr std::size_t traceBufferSize = 100;

// Operator texts for the kit's service results; success adds nothing.
const char* serviceResultText(std::uint8_t code) {
    // Only the five failure results have a text; success and any other code give nullptr, which
    // putServiceResult treats as no new text.
    switch (code) {
    case BHDRV_RESULT_RESOURCE_ERROR:
        return "HART Resource Error!";
    case BHDRV_RESULT_NO_RESPONSE:
        return "HART No Device Response!";
    case BHDRV_RESULT_COMM_ERROR:
        return "Communication Error!";
    case BHDRV_RESULT_INVALID_HANDLE:
        return "Invalid Handle!";
    case BHDRV_RESULT_UNEXPECTED:
        return "Unexpected Error!";
    default:
        return nullptr;
    }
}

// Debug traces are kept to the size of the buffer they were always formatted into.
void traceLine(std::string text) {
    // traceBufferSize - 1 is 99, so a 150-character text keeps only its first 99 characters.
    if (text.size() > traceBufferSize - 1) {
        text.resize(traceBufferSize - 1);
    }
    platform::trace(text);
}

// Eight characters, most significant bit first: 5 gives "00000101". It is used to trace the device
// status byte.
std::string bitsOf(std::uint8_t value) {
    std::string bits;
    for (int bit = 7; bit >= 0; --bit) {
        bits += ((value >> bit) & 1) != 0 ? '1' : '0';
    }
    return bits;
}

// Connect runs only for the exact argument "1"; "0", "10" or an empty text do nothing.
bool isOne(const std::string& argument) {
    return argument.size() == 1 && argument[0] == '1';
}

// Guards the one chooser that every link shares.
std::mutex chooserMutex;
HARTDLL_2013Component::ComPortChooser installedChooser;

} // namespace

// The swap happens under the lock, and the old chooser is returned, so a caller such as a test can
// restore it afterwards.
HARTDLL_2013Component::ComPortChooser HARTDLL_2013Component::setComPortChooser(ComPortChooser chooser) {
    std::lock_guard lock(chooserMutex);
    ComPortChooser previous = std::move(installedChooser);
    installedChooser = std::move(chooser);
    return previous;
}

HARTDLL_2013Component::HARTDLL_2013Component() {
    // The record is cleared before it is published as the generic pointer, and the three zeroed
    // values match the count that getDataCount reports.
    record.clear();
    genericPointer = &record;
    valueMap = std::make_unique<double[]>(3);
    std::fill(valueMap.get(), valueMap.get() + 3, 0.0);
}

// The program never destroys its link; a test or a tool that does gets every
// channel it opened back to the kit (each init opens one), so the port is free.
HARTDLL_2013Component::~HARTDLL_2013Component() {
    for (int opened : openedChannels) {
        BHDrv_CloseChannel(opened);
    }
}

void HARTDLL_2013Component::readConfig(Registry* key) {
    BaseComponent::readConfig(key);
    // A null key leaves comPort and retries as they were after the base has read its own settings.
    if (key == nullptr) {
        return;
    }
    comPort = key->getValueInt("COMPort", 0, 0);
    retries = key->getValueInt("Retries", 5, 0);
}

bool HARTDLL_2013Component::chooseComPort(int& port) {
    // The chooser is copied under the lock and called outside it, so a dialog it shows does not
    // hold the mutex while the operator decides.
    ComPortChooser chooser;
    {
        std::lock_guard lock(chooserMutex);
        chooser = installedChooser;
    }
    // Nobody to ask (a headless program) counts as cancelled.
    return chooser ? chooser(port) : false;
}

void HARTDLL_2013Component::init() {
    okState = 1;
    channel = -1;
    // Port 0 means none is configured, so the chooser is asked; a cancelled choice leaves the port
    // at 0.
    if (comPort == 0) {
        int chosen = 0;
        comPort = chooseComPort(chosen) ? chosen : 0;
    }
    // The kit takes a 16-bit port number; anything outside it names no port.
    if (comPort >= 0 && comPort <= 0xFFFF) {
        channel = BHDrv_OpenChannel(static_cast<std::uint16_t>(comPort));
    }
    // Each successful open is recorded so that reopenPort and the destructor can hand the channel
    // back to the kit.
    if (channel != -1) {
        openedChannels.push_back(channel);
    }
    if (channel == -1) {
        // A configured port that is missing now (an adapter not plugged in
        // yet) is tried again at each operation.
        portLost = comPort > 0;
        putText(platform::formatC("Could not register HART COM%d", comPort));
        return;
    }
    // The kit's configuration is applied only to a channel that opened.
    configureChannel();
}

void HARTDLL_2013Component::configureChannel() {
    // The kit's current configuration is read first so only the retries and master bytes change;
    // retries is cut to its low byte, so 300 becomes 44.
    std::uint8_t configuration[BHDRV_CONFIG_SIZE] = {};
    BHDrv_GetConfiguration(channel, configuration);
    configuration[BHDRV_CONFIG_RETRIES] = static_cast<std::uint8_t>(retries & 0xFF);
    configuration[BHDRV_CONFIG_MASTER] = 0; // primary master
    BHDrv_SetConfiguration(channel, configuration);
}

bool HARTDLL_2013Component::reopenPort() {
    // Every channel this link opened shares the dead device: all go back, so
    // the kit lets go of it and the open below finds the device anew.
    for (int opened : openedChannels) {
        BHDrv_CloseChannel(opened);
    }
    openedChannels.clear();
    channel = -1;
    // Unlike init, port 0 is never opened here.
    if (comPort > 0 && comPort <= 0xFFFF) {
        channel = BHDrv_OpenChannel(static_cast<std::uint16_t>(comPort));
    }
    if (channel == -1) {
        if (portObserver) {
            portObserver(
                platform::formatC("COM%d is missing. Plug the HART modem in again; it is opened at the "
                                  "next operation.",
                                  comPort));
        }
        return false;
    }
    openedChannels.push_back(channel);
    configureChannel();
    portLost = false;
    if (portObserver) {
        // An empty text tells the observer that the port is back.
        portObserver(std::string());
    }
    return true;
}

void HARTDLL_2013Component::afterExchange(bool answered, std::uint8_t serviceResult) {
    // A failure of the port itself (a USB adapter pulled out) is no silent
    // transmitter: the device is opened again before the next exchange.
    if (serviceResult == BHDRV_RESULT_RESOURCE_ERROR && !portLost) {
        portLost = true;
        if (portObserver) {
            portObserver(
                platform::formatC("COM%d failed. It is opened again at the next operation.", comPort));
        }
    }
    if (exchangeObserver) {
        exchangeObserver(answered);
    }
}

int HARTDLL_2013Component::executeCommand(int command, const std::string& argument) {
    // The base handles its own commands first; any result other than 1 is returned without
    // touching the channel.
    const int result = BaseComponent::executeCommand(command, argument);
    if (result != 1) {
        return result;
    }
    // Only a read, a write or a connect with argument "1" reaches the transmitter, so only these
    // may reopen a lost port.
    const bool exchange =
        command == commandRead || command == commandWrite || (command == commandConnect && isOne(argument));
    // While the port stays missing, the exchange counts as failed: lastResult becomes 0 and the
    // observer is told false, with no transaction tried.
    if (exchange && portLost && !reopenPort()) {
        lastResult = 0;
        if (exchangeObserver) {
            exchangeObserver(false);
        }
        return lastResult;
    }
    if (command == commandRead) {
        lastResult = read();
    } else if (command == commandWrite) {
        lastResult = write();
    } else if (command == commandConnect && isOne(argument)) {
        lastResult = connect();
    }
    // Any other command returns the previous exchange's result unchanged.
    return lastResult;
}

void HARTDLL_2013Component::shutDown() {
    // The closed channel leaves openedChannels, so the destructor does not close it a second time.
    if (channel != -1) {
        BHDrv_CloseChannel(channel);
        std::erase(openedChannels, channel);
        channel = -1;
    }
}

int HARTDLL_2013Component::getDataCount() {
    return 3;
}

BaseDialog* HARTDLL_2013Component::getControlDialog() {
    return nullptr;
}

HARTDLL_2013Component::DeviceIdentity HARTDLL_2013Component::getDeviceIdentity() const {
    return connection;
}

void HARTDLL_2013Component::putText(const std::string& text) {
    messageBuffer = text;
    putMsg();
}

void HARTDLL_2013Component::putServiceResult(std::uint8_t code) {
    // A success shows the operator nothing.
    if (code == serviceSucceeded) {
        return;
    }
    const char* text = serviceResultText(code);
    if (text != nullptr) {
        messageBuffer = text;
    }
    // An unknown code repeats whatever the buffer last held.
    putMsg();
}

int HARTDLL_2013Component::connect() {
    bool connected = false;
    // Address 0 is the polling address, and the retry count is passed as its low byte.
    const int service = BHDrv_ConnectByAddr(channel, 0, 1, static_cast<std::uint8_t>(retries & 0xFF));
    // A service of -1 means the kit started nothing, so there is no connection record to fetch.
    if (service == -1) {
        putText("Resource Error connecting to HART Device");
    } else {
        BHDrv_FetchConnection(service, connection.data());
        putServiceResult(connection[BHDRV_CONN_RESULT]);
        connected = connection[BHDRV_CONN_RESULT] == serviceSucceeded;
        // Only a failed connect reports the exchange here; on success, the command 13 transaction
        // below reports it itself.
        if (!connected) {
            afterExchange(false, connection[BHDRV_CONN_RESULT]);
        }
    }
    if (!connected) {
        putText(platform::formatC("Failure reading HART Device on COM%d", comPort));
        return 0;
    }
    putText("Successfully Connected to HART Device at address 0");
    putText(platform::formatC("Manufacturer ID: %d", connection[BHDRV_CONN_MANUFACTURER]));
    putText(platform::formatC("Device ID: %d", connection[BHDRV_CONN_DEVICE_TYPE]));
    // Command 13 proves that the device answers at its long address too.
    if (transaction(13, nullptr, 0, nullptr) != 1) {
        putText("Failure reading HART Device");
        return 0;
    }
    return 1;
}

int HARTDLL_2013Component::transaction(std::uint8_t command, const std::uint8_t* request, std::uint8_t length,
                                       std::vector<std::uint8_t>* response) {
    // The last-answer state is reset first, so any failure before the device answers leaves the
    // code and status at 0 and the refusal empty.
    lastRefusal.clear();
    lastResponseCode = 0;
    lastDeviceStatus = 0;
    // With no channel (init failed), no exchange runs and no observer is told.
    if (channel == -1) {
        return 0;
    }
    // The device is addressed by the long address that connect stored in bytes 16 to 20 of the
    // connection record, so connect must have succeeded first.
    const int service =
        BHDrv_DoCommand(channel, command, 1, request, length, 0, connection.data() + BHDRV_CONN_LONG_ADDRESS);
    if (service == -1) {
        traceLine("\nResource Error!");
        // A service that did not start is reported as unexpected rather than as a resource error,
        // so it does not mark the port lost.
        afterExchange(false, BHDRV_RESULT_UNEXPECTED);
        return 0;
    }
    std::vector<std::uint8_t> confirmation(BHDRV_CONFIRMATION_SIZE, 0);
    BHDrv_FetchConfirmation(service, confirmation.data());
    const std::uint8_t result = confirmation[BHDRV_CONF_RESULT];
    putServiceResult(result);
    // The observer is told before the response code is checked, so a refused command still counts
    // as answered.
    afterExchange(result == serviceSucceeded, result);
    if (result != serviceSucceeded) {
        return 0;
    }
    const std::uint8_t count = confirmation[BHDRV_CONF_DATA_COUNT];
    lastResponseCode = confirmation[BHDRV_CONF_RESPONSE_CODE];
    lastDeviceStatus = confirmation[BHDRV_CONF_DEVICE_STATUS];
    traceLine(platform::formatC("\n  Response Code 1: %d", lastResponseCode));
    traceLine("\n  Response Code 2: " + bitsOf(lastDeviceStatus));
    traceLine(platform::formatC("\nResponse Data Len: %d", count));
    // An answer is not yet a success: the device may have refused the command.
    const hartkit::ResponseCodeInfo info = hartkit::responseCodeInfo(lastResponseCode);
    if (info.kind == hartkit::ResponseClass::error) {
        lastRefusal = platform::formatC("The transmitter refused command %d: ", command) +
                      hartkit::describeResponseCode(lastResponseCode) + ".";
        traceLine("\n" + lastRefusal);
        putText(lastRefusal);
        return 0;
    }
    // A warning is only traced; the data are still returned and the result is 1.
    if (info.kind == hartkit::ResponseClass::warning) {
        traceLine(platform::formatC("\nCommand %d done with a warning: ", command) +
                  hartkit::describeResponseCode(lastResponseCode));
    }
    if (response != nullptr) {
        // The data count comes from the device's confirmation and is capped at
        // BHDRV_CONFIRMATION_MAX_DATA bytes.
        const std::size_t available = std::min<std::size_t>(count, BHDRV_CONFIRMATION_MAX_DATA);
        response->assign(confirmation.begin() + BHDRV_CONF_DATA,
                         confirmation.begin() + BHDRV_CONF_DATA + static_cast<long>(available));
    }
    return 1;
}

int HARTDLL_2013Component::read() {
    const std::uint8_t command = record.command;
    std::uint8_t request[4] = {};
    std::uint8_t length = 0;
    // Only these reads carry request bytes: a selector, or an EEPROM field's
    // address and size. Every other read starts from an empty record.
    if (command == 131 || command == 135) {
        length = 1;
    } else if (command == 33 || command == 126) {
        length = 4;
    } else {
        record.clear();
    }
    // For the four selector reads, the request bytes are the ones the command set placed at the
    // start of record.data.
    std::copy_n(record.data, length, request);

    std::vector<std::uint8_t> response;
    if (transaction(command, length > 0 ? request : nullptr, length, &response) != 1) {
        putText(platform::formatC("Failure reading HART Device command = %d", command));
        return 0;
    }
    // Clearing again sets length and cursor to 0, so the command set takes the answer from the
    // start; the command number stays.
    record.clear();
    // An answer longer than 128 bytes is cut to the record's capacity.
    const std::size_t kept = std::min(response.size(), HARTData::capacity);
    std::copy_n(response.begin(), kept, record.data);
    return 1;
}

int HARTDLL_2013Component::write() {
    const std::uint8_t command = record.command;
    // A uint8_t length can reach 255, so it is capped at the 128 bytes that data holds.
    const std::uint8_t length = std::min<std::uint8_t>(record.length, HARTData::capacity);
    if (transaction(command, length > 0 ? record.data : nullptr, length, nullptr) != 1) {
        putText(platform::formatC("Failure writing HART Device command = %d", command));
        return 0;
    }
    return 1;
}
