// The wireless Modbus I/O module: Modbus RTU exchanges over the serial base,
// RTS keying of the radio, published inputs and supply voltage.
#include "devices/ZLinxWirelessComponent.h"

#include "core/HostStrings.h"
#include "core/Registry.h"
#include "devices/ZLinkControlDialog.h"
#include "platform/Numbers.h"

#include <cctype>

ZLinxWirelessComponent::ZLinxWirelessComponent() {
    // All 21 values start at 0.0, so inputs read as off and the voltage as 0 until a read
    // publishes them.
    valueMap = std::make_unique<double[]>(dataCount);
    for (int i = 0; i < dataCount; ++i) {
        valueMap[i] = 0.0;
    }
}

ZLinxWirelessComponent::~ZLinxWirelessComponent() = default;

void ZLinxWirelessComponent::readConfig(Registry* key) {
    BaseSerialComponent::readConfig(key);
    modbusAddress = static_cast<std::uint8_t>(key->getValueInt("ModbusAddress", 247, 1));
    const int configured = static_cast<int>(key->getValueInt("DICount", 0, 1));
    diCount = configured;
    // Out-of-range counts are clamped with a message: 20 becomes 16 (values 4..19), and -3 becomes
    // 0, which turns command 4 into a success that reads nothing.
    if (configured > maximumInputs || configured < 0) {
        // Value 20 is the voltage, and the count sizes the read: more inputs do not fit.
        diCount = configured < 0 ? 0 : maximumInputs;
        putMsg(platform::formatC("DICount %d is outside 0 to %d: %d inputs are read", configured,
                                 maximumInputs, diCount));
    }
    // DOCount is not range-checked; writeOutput only tests whether it is 0.
    doCount = static_cast<int>(key->getValueInt("DOCount", 0, 1));
}

void ZLinxWirelessComponent::init() {
    std::lock_guard lock(lockComponent());
    BaseSerialComponent::init();
    if (!port.isOpen()) {
        return;
    }
    // The serial base commands run in order and stop at the first failure, so a rejected line
    // setting skips the time-out and the RTS and DTR settings.
    const bool ready = BaseSerialComponent::executeCommand(0, "57600,N,8,1") == 1 &&
                       BaseSerialComponent::executeCommand(1, "1000") == 1 &&
                       BaseSerialComponent::executeCommand(7, "1") == 1 &&
                       BaseSerialComponent::executeCommand(8, "1") == 1;
    if (!ready) {
        okState = 0;
        // RTS is dropped on both paths so the radio is not left transmitting after init.
        keyTransmitter(false);
        return;
    }
    const int read = readVoltage();
    if (read == 1) {
        putMsg(formatHostMessage(1066, portNumber, getDataDouble(voltageIndex)));
    } else {
        putMsg(formatHostMessage(1067, portNumber));
    }
    okState = read;
    keyTransmitter(false);
}

int ZLinxWirelessComponent::executeCommand(int command, const std::string& text) {
    std::lock_guard lock(lockComponent());
    // A base result other than 1 is returned unchanged, and nothing reaches the radio.
    const int base = BaseComponent::executeCommand(command, text);
    if (base != 1) {
        return base;
    }
    // RTS is raised before every accepted command and dropped after it, whatever the result; a
    // command other than 4, 6 or 11 only keys the transmitter and returns 1.
    keyTransmitter(true);
    int result = 1;
    switch (command) {
    case 4:
        result = readInputs();
        break;
    case 6:
        result = writeOutput(text);
        break;
    case 11:
        result = readVoltage();
        break;
    default:
        break;
    }
    keyTransmitter(false);
    return result;
}

void ZLinxWirelessComponent::shutDown() {
    std::lock_guard lock(lockComponent());
    keyTransmitter(false);
    // This goes through this class's executeCommand, so the transmitter is keyed around it, and it
    // runs before the serial base shuts the port down.
    executeCommand(7, "0");
    BaseSerialComponent::shutDown();
}

double ZLinxWirelessComponent::getDataDouble(int index) {
    // An index outside 0..20 returns -1.0 without taking the lock.
    if (index < 0 || index >= dataCount) {
        return -1.0;
    }
    std::lock_guard lock(valuesMutex);
    return valueMap[index];
}

BaseDialog* ZLinxWirelessComponent::getControlDialog() {
    return new ZLinkControlDialog(this);
}

bool ZLinxWirelessComponent::parseOutputText(const std::string& text, std::uint16_t& coil, bool& on) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
        return false;
    }
    const std::string number = text.substr(0, colon);
    std::size_t i = 0;
    // Blanks are allowed around the coil number: " 3 :1" gives coil 3 switched on, while "3x:1",
    // ":1" and "70000:1" are rejected.
    while (i < number.size() && std::isspace(static_cast<unsigned char>(number[i])) != 0) {
        ++i;
    }
    std::size_t digits = 0;
    unsigned long value = 0;
    for (; i < number.size() && std::isdigit(static_cast<unsigned char>(number[i])) != 0; ++i, ++digits) {
        value = value * 10 + static_cast<unsigned long>(number[i] - '0');
        // Checked after each digit, so the value never passes 65535 before the narrowing cast, and
        // a long run of digits cannot overflow.
        if (value > 65535) {
            return false;
        }
    }
    while (i < number.size() && std::isspace(static_cast<unsigned char>(number[i])) != 0) {
        ++i;
    }
    if (digits == 0 || i != number.size()) {
        return false;
    }
    coil = static_cast<std::uint16_t>(value);
    // Only a state that parses as 1 switches on, so "3:2" and "3:on" switch coil 3 off.
    on = platform::parseLeadingLong(text.substr(colon + 1)) == 1;
    return true;
}

int ZLinxWirelessComponent::readVoltage() {
    std::vector<std::uint8_t> answer;
    // One input register at address 4, whose answer must carry a byte count of 2.
    if (!exchange(modbus::readInputRegistersRequest(modbusAddress, 4, 1), modbus::registersAnswerLength(1), 2,
                  answer)) {
        return 0;
    }
    // Bytes 3 and 4 follow the address, function and byte count and hold the register high byte
    // first: 0x01 0x00 is 256 counts, published as 256 × 0.047 = 12.032 V.
    const int counts = (answer[3] << 8) | answer[4];
    publish(voltageIndex, counts * voltsPerCount);
    return 1;
}

int ZLinxWirelessComponent::readInputs() {
    // Zero configured inputs count as success without any exchange.
    if (diCount == 0) {
        return 1;
    }
    std::vector<std::uint8_t> answer;
    if (!exchange(modbus::readDiscreteInputsRequest(modbusAddress, 0, static_cast<std::uint16_t>(diCount)),
                  modbus::discreteInputsAnswerLength(diCount), -1, answer)) {
        return 0;
    }
    // The input bits start after the three-byte prefix; bit i goes to value 4 + i, all under one
    // lock so a reader never sees old and new inputs mixed.
    const std::span<const std::uint8_t> data = std::span<const std::uint8_t>(answer).subspan(3);
    std::lock_guard lock(valuesMutex);
    for (int i = 0; i < diCount; ++i) {
        valueMap[firstInputIndex + i] = modbus::bitAt(data, i) ? 1.0 : 0.0;
    }
    return 1;
}

int ZLinxWirelessComponent::writeOutput(const std::string& text) {
    // With no outputs configured, any text succeeds and nothing is sent, even text that
    // parseOutputText would reject.
    if (doCount == 0) {
        return 1;
    }
    std::uint16_t coil = 0;
    bool on = false;
    if (!parseOutputText(text, coil, on)) {
        putMsg("Output command '" + text +
               "' is not \"coil:state\" with a coil from 0 to 65535: nothing sent");
        return 0;
    }
    std::vector<std::uint8_t> answer;
    return exchange(modbus::writeSingleCoilRequest(modbusAddress, coil, on), modbus::coilAnswerLength, -1,
                    answer)
               ? 1
               : 0;
}

bool ZLinxWirelessComponent::exchange(const modbus::Request& request, int expectedLength,
                                      int expectedByteCount, std::vector<std::uint8_t>& answer) {
    // Holding the port lock keeps another exchange or RTS change from slipping in between the
    // request and its answer.
    auto portLock = lockPort(); // the request and its answer are one exchange
    serialWrite(request.data(), modbus::requestLength, 1);
    answer.assign(static_cast<std::size_t>(expectedLength), 0);
    const int got = serialRead(answer.data(), expectedLength);
    // A short read shrinks the answer to the bytes received, and a negative count to none, so
    // checkAnswer judges only real bytes; its verdict then selects host message 1061 to 1064.
    answer.resize(static_cast<std::size_t>(got < 0 ? 0 : got));
    const modbus::Verdict verdict =
        modbus::checkAnswer(answer, expectedLength, modbusAddress, expectedByteCount);
    switch (verdict.failure) {
    case modbus::Verdict::none:
        return true;
    case modbus::Verdict::length:
        putMsg(formatHostMessage(1061, portNumber, verdict.expected, verdict.received));
        break;
    case modbus::Verdict::address:
        putMsg(formatHostMessage(1062, portNumber, verdict.expected, verdict.received));
        break;
    case modbus::Verdict::byteCount:
        putMsg(formatHostMessage(1063, portNumber, verdict.expected, verdict.received));
        break;
    case modbus::Verdict::crc:
        putMsg(formatHostMessage(1064, portNumber, verdict.received, verdict.expected));
        break;
    }
    return false;
}

void ZLinxWirelessComponent::keyTransmitter(bool on) {
    auto portLock = lockPort();
    // A successful setRts ends here, so a failure is reported only when the port is open and the
    // device has modem lines.
    if (!port.isOpen() || port.setRts(on) || !port.hasModemLines()) {
        return;
    }
    putMsg(formatHostMessage(1060, portNumber, on ? "SETRTS" : "CLRRTS", port.lastErrno()));
}

void ZLinxWirelessComponent::publish(int index, double value) {
    std::lock_guard lock(valuesMutex);
    valueMap[index] = value;
}
