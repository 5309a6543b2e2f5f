// The table of device-sim's personalities. To add one: implement
// DevicePersonality in a file of its own, declare its factory below and add
// a row (kind, one-line summary, serial line settings, factory).
#include "sim/device/DevicePersonality.h"

namespace devicesim {

// The factories the table below names, defined in other files of device-sim. Each takes the parsed
// command-line context and an error text; makeOwsSensor and the three factories of
// PositionDevicePersonalities.cpp return null with `error` filled when a script, state file or
// setting is refused.
std::unique_ptr<DevicePersonality> makeEipSensor(const PersonalityContext& context, std::string& error);
std::unique_ptr<DevicePersonality> makeGpibController(const PersonalityContext& context, std::string& error);
std::unique_ptr<DevicePersonality> makeScpiSocket(const PersonalityContext& context, std::string& error);
std::unique_ptr<DevicePersonality> makeUsbTmcMeter(const PersonalityContext& context, std::string& error);
std::unique_ptr<DevicePersonality> makeOwsSensor(const PersonalityContext& context, std::string& error);
std::unique_ptr<DevicePersonality> makeOwsPwm(const PersonalityContext& context, std::string& error);
std::unique_ptr<DevicePersonality> makePowerSupplyPss(const PersonalityContext& context, std::string& error);
std::unique_ptr<DevicePersonality> makePowerSupplyPsp(const PersonalityContext& context, std::string& error);
std::unique_ptr<DevicePersonality> makeLecroyVicp(const PersonalityContext& context, std::string& error);
std::unique_ptr<DevicePersonality> makeRelayBoard(const PersonalityContext& context, std::string& error);
std::unique_ptr<DevicePersonality> makeNewportEsp(const PersonalityContext& context, std::string& error);
std::unique_ptr<DevicePersonality> makeOptodyneLddm3(const PersonalityContext& context, std::string& error);
std::unique_ptr<DevicePersonality> makeDisto(const PersonalityContext& context, std::string& error);
std::unique_ptr<DevicePersonality> makeModbusIo(const PersonalityContext& context, std::string& error);

namespace {

// Only the baud rate differs from row to row. Every other serial field keeps what a
// default-constructed platform::SerialSettings holds, so a change to those defaults reaches all
// rows at once.
platform::SerialSettings lineSettings(std::uint32_t baud) {
    platform::SerialSettings settings;
    settings.baudRate = baud;
    return settings;
}

// Fourteen rows, each with a kind, a summary, serial settings and a factory. Their order is the
// order personalities() hands out. findPersonality stops at the first matching kind, so a repeated
// kind would hide the later row. Each factory runs only when its kind is chosen; listing the table
// calls none of them.
const PersonalityEntry table[] = {
    {"eip-sensor",
     "a sensor with an EtherNet/IP interface on TCP: parameters by number (--set pN=VALUE; readonly=, "
     "silent=, refuse=, broken= take lists of parameter numbers)",
     lineSettings(9600), makeEipSensor},
    {"gpib-controller", "a \"++\" GPIB controller with the instruments of a rules file (--script) behind it",
     lineSettings(115200), makeGpibController},
    {"ows-sensor",
     "a sensor's electronics behind the output wire: boot firmware, 256-byte EEPROM, board version (--state "
     "keeps them; --set version=, revision=, voltages=, voltage-count=, nak=, short=, silent=; wake-up "
     "phase: "
     "--answer-after N, --set wake=ack|nak|none, check=pass|fail)",
     lineSettings(600), makeOwsSensor},
    {"ows-pwm",
     "PWM-output electronics behind the output wire: wake-up on the 0xFF 0xFE 0xFD pattern (--answer-after "
     "N, "
     "--set answer=ff|fe|fd|none), link check (--set check=pass|fail)",
     lineSettings(600), makeOwsPwm},
    {"psu-pss",
     "a bench supply with the \"*IDN?\", \":CHANn:VOLT\", \"OUTP:STAT\" command set at 9600 bit/s: keeps "
     "volts, "
     "limits and output, answers read-backs (--script rules first; --set idn=, load=OHMS)",
     lineSettings(9600), makePowerSupplyPss},
    {"psu-psp",
     "a bench supply with the \"SV\", \"SI\", \"KOE\"/\"KOD\", \"V\", \"A\", \"F\" command set at 2400 bit/s "
     "(--script rules first; --set idn=, load=OHMS)",
     lineSettings(2400), makePowerSupplyPsp},
    {"lecroy-vicp",
     "an oscilloscope's network protocol (8-byte packet headers) on TCP with the answers of a rules file "
     "(--script; --set split=BYTES per packet, cut=BYTES hangs up mid-answer)",
     lineSettings(9600), makeLecroyVicp},
    {"relay-dlpi0r4",
     "a three-relay board at 9600 bit/s: \"'\" is answered \"R\", E/3, W/2, Q/1 switch relays 1 to 3",
     lineSettings(9600), makeRelayBoard},
    {"newport-esp",
     "a motion controller of the ESP kind at 19200 bit/s: axis commands \"<axis><mnemonic><argument>\\r\" "
     "(TP, PH, "
     "MD?, VE?, ID?, PA, PR, VA, MV, OR, ST, SN, MO, MF), moves done after N \"MD?\" polls (--script rules "
     "first; "
     "--set polls=N, version=, id=, status=HEX, travel=)",
     lineSettings(19200), makeNewportEsp},
    {"optodyne-lddm3",
     "a laser displacement meter at 9600 bit/s: \"AS\" reads inches from the zero (\"A\" when ready), \"AR\" "
     "zeroes (--script rules first; --set position=INCHES, ready=0|1)",
     lineSettings(9600), makeOptodyneLddm3},
    {"disto",
     "a laser distance meter at 9600 bit/s: \"o\" wakes it (\"?\"), \"G\" measures, 18-byte answer in tenths "
     "of a millimetre (--script rules first; --set distance=MM, asleep=N wake-ups unanswered, error=CODE)",
     lineSettings(9600), makeDisto},
    {"modbus-io",
     "a remote digital I/O module as a Modbus RTU slave: discrete inputs, coils, input register 4 the "
     "supply voltage (--set address=, inputs=0110.., voltage=COUNTS, fault=wrong-address|bad-crc|short|"
     "exception|byte-count|silence, fault-function=F, fault-after=N)",
     lineSettings(57600), makeModbusIo},
    {"scpi-socket", "one instrument of a rules file (--script) on raw TCP, lines ending in LF",
     lineSettings(9600), makeScpiSocket},
    {"usbtmc-34410",
     "a 34410-class meter as its USB-TMC device node shows it, on a raw pty: lines ending in LF, one answer "
     "per query (--script rules first; --set idn=, volts=, amps=, acvolts=, acamps=, min=, max=; --drop "
     "100 for a silent meter, --delay MS for late answers)",
     lineSettings(9600), makeUsbTmcMeter},
};

} // namespace

// The span covers the namespace-scope array, which lives for the whole program. Pointers and spans
// taken from it therefore never dangle.
std::span<const PersonalityEntry> personalities() {
    return table;
}

// A linear, exact, case-sensitive search. "disto" finds its row, while "Disto" or "disto " returns
// null, and the caller has to handle that as an unknown kind.
const PersonalityEntry* findPersonality(const std::string& kind) {
    for (const PersonalityEntry& entry : table) {
        if (kind == entry.kind) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace devicesim
