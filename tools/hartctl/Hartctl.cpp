/*
 * Reads and writes the settings of a HART transmitter from the command line. run takes the global
 * options (--port, --json), then plan finds the command's row in the table from commands() and
 * lets that row's plan function check every argument and load any file. Each plan function returns
 * an Action closure, or an empty one with an error, so bad arguments end with status 2 before a
 * port is opened. run then resolves and probes the port, starts the communicator (except for scan,
 * which opens the port itself) and runs the Action. Write Actions write first, then re-read
 * through a show* helper that prints what the transmitter holds and compares it with what was
 * written.
 */
#include "tools/hartctl/Hartctl.h"

#include "core/Registry.h"
#include "hart/FoundationHARTCommunicator.h"
#include "hart/HARTDLL_2013Component.h"
#include "hart/HartCodes.h"
#include "hart/LoopScan.h"
#include "hart/ProcessValueLog.h"
#include "hart/TransmitterBackup.h"
#include "platform/Clock.h"
#include "platform/Numbers.h"
#include "platform/SerialPort.h"
#include "tools/hartctl/HartctlOutput.h"
#include "tools/hartctl/HartctlValues.h"
#include "tools/hartctl/PortOverride.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <span>

namespace hartctl {
namespace {

using Item = FoundationHARTCommunicator::Item;
using Communicator = FoundationHARTCommunicator;

void printError(const std::string& text) {
    std::fprintf(stderr, "hartctl: %s\n", text.c_str());
}

// The link's messages say what went wrong on the wire; they go out first.
int deviceFailure(Communicator& communicator, const std::string& what) {
    // The link is checked for null before use. Its messages are drained and printed before the
    // summary line, so the reason on the wire comes first. The status is 1.
    if (HARTDLL_2013Component* link = communicator.getLink()) {
        CStringArray messages;
        link->getMessages(&messages);
        for (const std::string& message : messages) {
            std::fprintf(stderr, "%s\n", message.c_str());
        }
    }
    printError(what);
    return exitDeviceFailure;
}

// A write that the transmitter answered but did not take shows in the read-back.
int notTaken(const std::string& what) {
    // Called only after a write returned 1 and the read-back differs. No link messages are printed
    // because the exchange itself worked, but the status is still 1.
    printError("the transmitter answered but did not take " + what + "; it holds the values shown");
    return exitDeviceFailure;
}

// A value read back matches what was written within what single precision keeps.
bool sameValue(double written, double held) {
    return TransmitterBackup::sameHeldValue(written, held);
}

// `held` (in `heldUnits`) converted to the units that were written, for comparing.
bool sameValueIn(double written, std::uint8_t writtenUnits, double held, std::uint8_t heldUnits) {
    double converted = 0.0;
    // If no conversion between the two unit codes exists, the value counts as not taken. For
    // example, 10 written in Inches against 25.4 held in Centimeters converts to 10 and compares
    // equal.
    return HartCodes::convertUnits(held, heldUnits, writtenUnits, converted) && sameValue(written, converted);
}

std::string itemText(Communicator& communicator, int item) {
    std::string text;
    // The result of getItemString is not checked; text starts empty and is returned as
    // getItemString left it.
    communicator.getItemString(item, text);
    return text;
}

const char* switchName(bool enabled) {
    return enabled ? "Enabled" : "Disabled";
}

// The system configuration by the names of the General Parameters rows; the
// length unit, which the page shows in the unit column, has a name of its own.
enum class ConfigName {
    gradient,
    length,
    headAdder,
    lengthUnits,
    displayUnits,
    float2,
    temperature,
    display,
    alarm
};

struct ConfigEntry {
    const char* label;
    ConfigName name;
};

// Both these labels and the user's text go through normalizedName before they are compared, so any
// spelling that normalizes to the same string names the same setting.
constexpr ConfigEntry configEntries[] = {
    {"Gradient", ConfigName::gradient},
    {"Length", ConfigName::length},
    {"Head Adder", ConfigName::headAdder},
    {"Length Units", ConfigName::lengthUnits},
    {"Display Units", ConfigName::displayUnits},
    {"Float 2", ConfigName::float2},
    {"Temperature", ConfigName::temperature},
    {"Display", ConfigName::display},
    {"Alarm", ConfigName::alarm},
};

// The same three labels serve as row names for identify and scan, and let set-config refuse a
// write to the identity.
constexpr const char* identityRows[] = {"Manufacturer ID Code", "Device Code", "Device Service Number"};

std::optional<ConfigName> configName(const std::string& text) {
    const std::string name = normalizedName(text);
    for (const ConfigEntry& entry : configEntries) {
        if (name == normalizedName(entry.label)) {
            return entry.name;
        }
    }
    return std::nullopt;
}

std::optional<bool> switchValue(const std::string& text) {
    const std::string name = normalizedName(text);
    if (name == "enabled") {
        return true;
    }
    if (name == "disabled") {
        return false;
    }
    return std::nullopt;
}

std::optional<int> displayUnitsValue(const std::string& text) {
    const std::string name = normalizedName(text);
    for (int code = 0; code <= 3; ++code) {
        // A code matches by its display-units name or by its exact decimal digit. For example, "2"
        // selects code 2, and any number above 3 is not accepted.
        if (name == normalizedName(HartCodes::displayUnitsName(code)) || text == std::to_string(code)) {
            return code;
        }
    }
    return std::nullopt;
}

Record configRecord(Communicator& communicator) {
    Record record;
    // The length unit's text is also the unit shown for Length and Head Adder.
    const std::string unit = itemText(communicator, Item::lengthUnitItem);
    // Rounding through float shows what single precision keeps, so the printout matches the
    // transmitter rather than showing extra double digits.
    const auto narrow = [](double value) { return static_cast<double>(static_cast<float>(value)); };
    record.addFloat("gradient", "Gradient", narrow(communicator.getItemDouble(Item::gradientItem)), "%02.05f",
                    "uSec / inch");
    // The length item is held in hundred-thousandths of the length unit: an item value of 1250000
    // prints as 12.5. planSetConfig multiplies by the same factor when writing.
    record.addFloat("length", "Length", narrow(communicator.getItemDouble(Item::lengthItem) / 100000.0),
                    "%02.05f", unit);
    record.addFloat("headAdder", "Head Adder", narrow(communicator.getItemDouble(Item::headAdderItem)),
                    "%02.05f", unit);
    record.addText("lengthUnits", "Length Units", unit);
    record.addText("displayUnits", "Display Units",
                   HartCodes::displayUnitsName(communicator.getItemInt(Item::displayUnitsItem)));
    record.addText("float2", "Float 2", switchName(communicator.getItemInt(Item::float2Item) == 1));
    record.addText("temperature", "Temperature",
                   switchName(communicator.getItemInt(Item::temperatureItem) == 1));
    // The transmitter keeps "display disabled"; the page shows it the other way round.
    record.addText("display", "Display", switchName(communicator.getItemInt(Item::displayDisabledItem) != 1));
    record.addText("alarm", "Alarm", switchName(communicator.getItemInt(Item::alarmItem) == 1));
    return record;
}

int showConfig(Communicator& communicator, const Output& output) {
    // configRecord reads the communicator's items only after this read has succeeded, so it never
    // prints values that were not read.
    if (communicator.readSystemConfig() != 1) {
        return deviceFailure(communicator, "reading the system configuration failed");
    }
    output.print(configRecord(communicator));
    return exitSuccess;
}

struct VariableSetup {
    std::uint8_t codes[3];
    std::uint8_t units[3]; // 0: not written
};

int showAssignments(Communicator& communicator, const Output& output,
                    const std::optional<VariableSetup>& written = std::nullopt) {
    std::uint8_t codes[3] = {};
    std::uint8_t units[3] = {};
    if (communicator.readVariableSetup(&codes[0], &codes[1], &codes[2], &units[0], &units[1], &units[2]) !=
        1) {
        return deviceFailure(communicator, "reading the variable assignments failed");
    }
    static const char* const keys[3] = {"pv", "sv", "tv"};
    static const char* const labels[3] = {"PV", "SV", "TV"};
    Record record;
    for (int i = 0; i < 3; ++i) {
        record.addCode(keys[i], labels[i], codes[i], variableName(codes[i]));
        record.addCode(std::string(keys[i]) + "Units", std::string(labels[i]) + " Units", units[i],
                       unitName(units[i]));
    }
    output.print(record);
    // The record is printed before the check, so the user sees what is held even when notTaken
    // follows. Units of 0 in the written setup mean "left as they were" and are not compared.
    for (int i = 0; written && i < 3; ++i) {
        if (written->codes[i] != codes[i] || (written->units[i] != 0 && written->units[i] != units[i])) {
            return notTaken("the assignments");
        }
    }
    return exitSuccess;
}

struct RangeValues {
    float lower;
    float upper;
    std::uint8_t units;
};

int showRange(Communicator& communicator, const Output& output, std::uint8_t variable,
              const std::optional<RangeValues>& written = std::nullopt) {
    float lower = 0.0f;
    float upper = 0.0f;
    std::uint8_t units = 0;
    // A failed read returns before anything is printed; variableName(variable) names the variable
    // in the message.
    if (communicator.readRange(variable, &lower, &upper, &units) != 1) {
        return deviceFailure(communicator, "reading the range of " + variableName(variable) + " failed");
    }
    Record record;
    record.addCode("variable", "Variable", variable, variableName(variable));
    record.addFloat("lower", "Lower Range Value", lower, "%0.5f", unitName(units));
    record.addFloat("upper", "Upper Range Value", upper, "%0.5f", unitName(units));
    record.addCode("units", "Units", units, unitName(units));
    output.print(record);
    // The transmitter may keep the range in the variable's own units: compared in the units written.
    if (written && (!sameValueIn(written->lower, written->units, lower, units) ||
                    !sameValueIn(written->upper, written->units, upper, units))) {
        return notTaken("the range");
    }
    return exitSuccess;
}

struct OffsetValue {
    std::uint8_t units;
    float offset;
};

int showOffset(Communicator& communicator, const Output& output, std::uint8_t variable,
               const std::optional<OffsetValue>& written = std::nullopt) {
    std::uint8_t units = 0;
    float offset = 0.0f;
    if (communicator.readOffset(variable, &units, &offset) != 1) {
        return deviceFailure(communicator, "reading the offset of " + variableName(variable) + " failed");
    }
    Record record;
    record.addCode("variable", "Variable", variable, variableName(variable));
    record.addFloat("offset", "Offset", offset, "%0.5f", unitName(units));
    record.addCode("units", "Units", units, unitName(units));
    output.print(record);
    if (written && !sameValueIn(written->offset, written->units, offset, units)) {
        return notTaken("the offset");
    }
    return exitSuccess;
}

int showEeprom(Communicator& communicator, const Output& output, const EepromFieldInfo& field,
               const EepromFieldRecord* written = nullptr) {
    int intValue = 0;
    float floatValue = 0.0f;
    // One read fills both the integer and the float value; the field's kind decides which one is
    // printed and compared.
    if (communicator.readEepromField(field.address, &intValue, &floatValue) != 1) {
        return deviceFailure(communicator, std::string("reading EEPROM field ") + field.name + " failed");
    }
    Record record;
    record.addCode("field", "Field", field.address, field.name);
    if (field.kind == EepromValueKind::floating) {
        record.addFloat("value", "Value", floatValue, "%g");
    } else {
        record.addInt("value", "Value", intValue);
    }
    output.print(record);
    const bool isFloat = field.kind == EepromValueKind::floating;
    // Only the member that matches the field's kind is compared, using !=; the other member of the
    // written record is ignored.
    if (written != nullptr && (isFloat ? written->floatValue != floatValue : written->intValue != intValue)) {
        return notTaken(std::string("the value of ") + field.name);
    }
    return exitSuccess;
}

// A variable whose range or offset is asked for.
std::optional<std::uint8_t> measuredVariable(const std::string& text, bool levelsOnly, std::string& error) {
    const auto code = variableCode(text);
    // noVariable is refused here even though variableCode knows it, because it has no range or
    // offset.
    if (!code || *code == HartCodes::noVariable) {
        error = "\"" + text + "\" is not a transmitter variable (0 to 4 or a name such as \"Level Float 1\")";
        return std::nullopt;
    }
    // With levelsOnly, used by the offset commands, only the two level floats pass. For example,
    // "1" is a known variable but is refused.
    if (levelsOnly && *code != HartCodes::levelFloat1 && *code != HartCodes::levelFloat2) {
        error = "only Level Float 1 (0) and Level Float 2 (2) have an offset";
        return std::nullopt;
    }
    return code;
}

bool unitsFor(std::uint8_t variable, const std::string& text, std::uint8_t& units, std::string& error) {
    const auto code = unitCode(text);
    if (!code) {
        error =
            "\"" + text + "\" is not a unit this program knows (a HART unit code or a name such as Inches)";
        return false;
    }
    // A known unit code is still refused when it does not belong to the variable; the message
    // names both the unit and the variable.
    if (!unitsFitVariable(variable, *code)) {
        error = unitName(*code) + " are not units of " + variableName(variable);
        return false;
    }
    units = *code;
    return true;
}

} // namespace

// interrupted_ refers to the caller's flag, so that flag must outlive this object; watchValues and
// scan poll it to stop early.
Hartctl::Hartctl(const std::atomic<bool>& interrupted) : interrupted_(interrupted) {}

Hartctl::~Hartctl() = default;

// hartctl's commands: dispatch and usage both come from this table.
std::span<const Hartctl::Command> Hartctl::commands() {
    using Args = const std::vector<std::string>&;
    // The columns are name, argument text, help, a write flag and a connects flag, then the plan
    // function. Pairs such as range and set-range share one plan function and differ only in the
    // write flag that is passed to it.
    static const Command table[] = {
        {"identify", "", "manufacturer, device type, device revision", false, true,
         [](Hartctl&, const Command& c, Args args, std::string& error) {
             // noArguments returns the lambda only when the argument list is empty; otherwise it
             // returns an empty Action with an error.
             return noArguments(c, args, error, [](Communicator& communicator, const Output& output) {
                 Record record;
                 record.addInt("manufacturer", identityRows[0],
                               communicator.getItemInt(Item::manufacturerItem));
                 record.addInt("deviceType", identityRows[1], communicator.getItemInt(Item::deviceTypeItem));
                 record.addInt("deviceRevision", identityRows[2],
                               communicator.getItemInt(Item::deviceRevisionItem));
                 output.print(record);
                 return static_cast<int>(exitSuccess);
             });
         }},
        {"config", "", "the system configuration", false, true,
         [](Hartctl&, const Command& c, Args args, std::string& error) {
             return noArguments(c, args, error, showConfig);
         }},
        {"set-config", "NAME=VALUE...", "e.g. \"Head Adder=1.5\" Display=Disabled", true, true,
         [](Hartctl& tool, const Command&, Args args, std::string& error) {
             return tool.planSetConfig(args, error);
         }},
        {"assignments", "", "PV, SV, TV variables and units", false, true,
         [](Hartctl&, const Command& c, Args args, std::string& error) {
             return noArguments(c, args, error, [](Communicator& communicator, const Output& output) {
                 return showAssignments(communicator, output);
             });
         }},
        {"set-assignments", "PV SV TV [PVU SVU TVU]", "units 0 (or keep) leave a variable's units", true,
         true,
         [](Hartctl& tool, const Command&, Args args, std::string& error) {
             return tool.planSetAssignments(args, error);
         }},
        {"range", "VARIABLE", "lower and upper range values", false, true,
         [](Hartctl& tool, const Command& c, Args args, std::string& error) {
             return tool.planRange(args, c.write, error);
         }},
        {"set-range", "VARIABLE LOWER UPPER UNITS", "", true, true,
         [](Hartctl& tool, const Command& c, Args args, std::string& error) {
             return tool.planRange(args, c.write, error);
         }},
        {"offset", "VARIABLE", "level offset (Level Float 1 or 2)", false, true,
         [](Hartctl& tool, const Command& c, Args args, std::string& error) {
             return tool.planOffset(args, c.write, error);
         }},
        {"set-offset", "VARIABLE UNITS OFFSET", "", true, true,
         [](Hartctl& tool, const Command& c, Args args, std::string& error) {
             return tool.planOffset(args, c.write, error);
         }},
        {"eeprom-read", "FIELD", "by address or name", false, true,
         [](Hartctl& tool, const Command& c, Args args, std::string& error) {
             return tool.planEeprom(args, c.write, error);
         }},
        {"eeprom-write", "FIELD VALUE", "", true, true,
         [](Hartctl& tool, const Command& c, Args args, std::string& error) {
             return tool.planEeprom(args, c.write, error);
         }},
        {"values", "[--watch [--interval MS]] [--csv FILE]",
         "PV, SV, TV once, or every MS (1000; 0: wire speed)", false, true,
         [](Hartctl& tool, const Command&, Args args, std::string& error) {
             return tool.planValues(args, error);
         }},
        {"backup", "FILE [--factory]", "every setting into FILE (with the EEPROM fields)", false, true,
         [](Hartctl& tool, const Command&, Args args, std::string& error) {
             return tool.planBackup(args, error);
         }},
        {"restore", "FILE [--dry-run] [--force]", "writes FILE's settings and verifies them", true, true,
         [](Hartctl& tool, const Command& c, Args args, std::string& error) {
             return tool.planRestore(args, c.write, error);
         }},
        {"diff", "FILE", "settings of FILE that differ from the transmitter", false, true,
         [](Hartctl& tool, const Command& c, Args args, std::string& error) {
             return tool.planRestore(args, c.write, error);
         }},
        {"scan", "[--to N]", "devices at polling addresses 0 to 15 (or N, up to 63)", false, false,
         [](Hartctl& tool, const Command&, Args args, std::string& error) {
             return tool.planScan(args, error);
         }},
    };
    return table;
}

const char* Hartctl::usage() {
    // The text is built once, on the first call, and kept as a function-local static, so the
    // returned pointer stays valid for the rest of the program.
    static const std::string text = [] {
        // The help lines start in one column after the command and its arguments.
        constexpr std::size_t helpColumn = 42;
        std::string made = "usage: hartctl [--port COMn|DEVICE] [--json] COMMAND [ARGUMENTS]\n"
                           "commands:\n";
        for (const Command& command : commands()) {
            std::string line = command.name;
            if (*command.arguments != '\0') {
                line += std::string(" ") + command.arguments;
            }
            if (*command.help != '\0') {
                // The line is padded to column 42, or gets a single space when the command and its
                // arguments already reach it. For example, "values [--watch [--interval MS]]
                // [--csv FILE]" is 45 characters long and gets one space.
                line.resize(std::max(line.size() + 1, helpColumn), ' ');
                line += command.help;
            }
            made += "  " + line + "\n";
        }
        return made + "exit status: 0 done, 1 the transmitter did not answer or refused, 2 bad arguments\n"
                      "(nothing sent), 3 no HART link or COM port configured\n";
    }();
    return text.c_str();
}

int Hartctl::run(const std::vector<std::string>& args) {
    std::string port;
    bool havePort = false;
    bool json = false;
    std::size_t next = 0;
    // Global options must come before the command. The first argument not starting with '-' is the
    // command, and everything after it belongs to the command, even "--json".
    for (; next < args.size(); ++next) {
        const std::string& arg = args[next];
        if (arg == "--json") {
            json = true;
        } else if (arg == "--port" && next + 1 < args.size()) {
            port = args[++next];
            havePort = true;
        } else if (arg.rfind("--port=", 0) == 0) {
            port = arg.substr(7);
            havePort = true;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(usage(), stdout);
            return exitSuccess;
        } else if (!arg.empty() && arg[0] == '-') {
            printError("unknown or incomplete option " + arg);
            std::fputs(usage(), stderr);
            return exitUsage;
        } else {
            break;
        }
    }
    if (next >= args.size()) {
        printError("no command given");
        std::fputs(usage(), stderr);
        return exitUsage;
    }
    const std::string& command = args[next];
    const std::vector<std::string> commandArgs(args.begin() + static_cast<std::ptrdiff_t>(next) + 1,
                                               args.end());
    std::string error;
    // All arguments are checked, and any restore or diff file is loaded, before a port is touched.
    // This is what makes status 2 mean "nothing sent".
    Action action = plan(command, commandArgs, error);
    if (!action) {
        printError(error);
        return exitUsage;
    }

    // override is declared in run's scope, so whatever apply set up lasts until run returns, after
    // the action has finished.
    PortOverride override;
    std::string portText;
    int comNumber = 0;
    if (havePort) {
        if (!override.apply(port, error)) {
            printError(error);
            return exitConfiguration;
        }
        portText = override.description();
        comNumber = override.comNumber();
    } else if (!checkConfiguredPort(portText, comNumber, error)) {
        printError(error);
        return exitConfiguration;
    }
    // An absent, busy or non-serial port is told at once, with the reason,
    // instead of after every connect attempt has failed on it.
    {
        // The probe exists only inside this block, so it is gone before the communicator starts or
        // scan opens the port.
        platform::SerialPort probe;
        if (!probe.open(comNumber)) {
            printError("cannot use " + portText + ": " + probe.lastError());
            return exitConfiguration;
        }
    }

    // scan opens the port by number itself, so the number is kept in the object for its Action.
    comNumber_ = comNumber;
    FoundationHARTCommunicator communicator;
    // commands() returns the same static table on every call, so begin and end taken from separate
    // calls still belong together.
    const auto row = std::find_if(commands().begin(), commands().end(),
                                  [&command](const Command& c) { return command == c.name; });
    if (row != commands().end() && !row->connects) {
        return action(communicator, Output(json)); // it opens the port itself
    }
    // A failed start returns status 1, with the link messages printed first.
    if (communicator.start() != 1) {
        return deviceFailure(communicator, "no transmitter answered on " + portText);
    }
    // The connect messages are not news on success.
    CStringArray connectMessages;
    // The connect messages are drained here, so a later deviceFailure prints only the messages of
    // the step that failed.
    communicator.getLink()->getMessages(&connectMessages);
    return action(communicator, Output(json));
}

bool Hartctl::checkConfiguredPort(std::string& portText, int& comNumber, std::string& error) {
    Registry registry;
    if (registry.openKey("Component17", 1, 0) != 1) {
        error = "the station configuration has no HART link (component 17); give --port COMn or a device";
        return false;
    }
    // The default of 0 and any negative number both count as "no port configured".
    const int port = registry.getValueInt("COMPort", 0, 1);
    if (port <= 0) {
        // The setup program would ask for a port here; a script cannot answer.
        error = "no COM port is configured for the HART link (component 17); give --port COMn or a device";
        return false;
    }
    portText = "COM" + std::to_string(port);
    comNumber = port;
    return true;
}

Hartctl::Action Hartctl::noArguments(const Command& command, const std::vector<std::string>& args,
                                     std::string& error, Action action) {
    if (!args.empty()) {
        error = std::string(command.name) + " takes no arguments";
        return {};
    }
    return action;
}

Hartctl::Action Hartctl::plan(const std::string& command, const std::vector<std::string>& args,
                              std::string& error) {
    for (const Command& row : commands()) {
        if (command == row.name) {
            // The first row with a matching name wins. The row is passed to its own plan function,
            // so a plan function shared by two rows can read that row's write flag.
            return row.plan(*this, row, args, error);
        }
    }
    error = "unknown command " + command + " (hartctl --help lists them)";
    return {};
}

Hartctl::Action Hartctl::planSetConfig(const std::vector<std::string>& args, std::string& error) {
    struct Change {
        ConfigName name;
        double number = 0.0;
        int code = 0;
    };
    if (args.empty()) {
        error = "set-config needs NAME=VALUE, e.g. Gradient=9.0";
        return {};
    }
    // The map is keyed by setting, so changes are applied in enum order rather than argument
    // order. Two spellings that name the same setting are reported as given twice.
    std::map<ConfigName, Change> changes;
    for (const std::string& arg : args) {
        const std::size_t equals = arg.find('=');
        if (equals == std::string::npos) {
            error = "\"" + arg + "\" is not NAME=VALUE";
            return {};
        }
        const std::string nameText = arg.substr(0, equals);
        const std::string value = arg.substr(equals + 1);
        // The identity rows are checked first so that they get their own message instead of "is
        // not a setting".
        for (const char* row : identityRows) {
            if (normalizedName(nameText) == normalizedName(row)) {
                error = std::string(row) + " is the transmitter's identity and cannot be written";
                return {};
            }
        }
        const auto name = configName(nameText);
        if (!name) {
            error =
                "\"" + nameText +
                "\" is not a setting (Gradient, Length, Head Adder, Length Units, Display Units, Float 2, "
                "Temperature, Display, Alarm)";
            return {};
        }
        if (changes.count(*name) != 0) {
            error = nameText + " is given twice";
            return {};
        }
        Change change{*name};
        switch (*name) {
        case ConfigName::gradient:
        case ConfigName::length:
        case ConfigName::headAdder: {
            // The value is parsed into a float, so it already has the single precision that is
            // compared later. For example, "9.1" is stored as 9.10000038.
            float number = 0.0f;
            if (!parseFloat(value, number, error)) {
                error = nameText + ": " + error;
                return {};
            }
            change.number = number;
            break;
        }
        case ConfigName::lengthUnits: {
            const auto code = lengthUnitCode(value);
            if (!code) {
                error =
                    nameText + ": \"" + value + "\" is not Feet, Meters, Inches, Centimeters or Milimeters";
                return {};
            }
            change.code = *code;
            break;
        }
        case ConfigName::displayUnits: {
            const auto code = displayUnitsValue(value);
            if (!code) {
                error = nameText + ": \"" + value + "\" is not Normal, mA, Percent or None";
                return {};
            }
            change.code = *code;
            break;
        }
        // The default branch covers Float 2, Temperature, Display and Alarm, which all take
        // Enabled or Disabled.
        default: {
            const auto on = switchValue(value);
            if (!on) {
                error = nameText + ": \"" + value + "\" is not Enabled or Disabled";
                return {};
            }
            change.code = *on ? 1 : 0;
            break;
        }
        }
        changes[*name] = change;
    }
    // The changes are copied into the closure, which runs only after the port is open and the
    // transmitter has answered.
    return [changes](Communicator& communicator, const Output& output) {
        // Settings not named keep the transmitter's values.
        if (communicator.readSystemConfig() != 1) {
            return deviceFailure(communicator, "reading the system configuration failed; nothing written");
        }
        // If the held length unit has no name in this program and Length Units was not given, the
        // whole write is refused with status 2 and nothing is sent.
        if (changes.count(ConfigName::lengthUnits) == 0 &&
            itemText(communicator, Item::lengthUnitItem) == "ERROR") {
            printError(
                "the transmitter reports a length unit this program does not know; give Length Units=... "
                "(nothing written)");
            return static_cast<int>(exitUsage);
        }
        for (const auto& [name, change] : changes) {
            switch (name) {
            case ConfigName::gradient:
                communicator.setItemDouble(Item::gradientItem, change.number);
                break;
            case ConfigName::length:
                // This is the inverse of configRecord's division: a Length of 12.5 is set as
                // 1250000.
                communicator.setItemDouble(Item::lengthItem, change.number * 100000.0);
                break;
            case ConfigName::headAdder:
                communicator.setItemDouble(Item::headAdderItem, change.number);
                break;
            case ConfigName::lengthUnits:
                communicator.setItemString(Item::lengthUnitItem, HartCodes::lengthUnitName(change.code));
                break;
            case ConfigName::displayUnits:
                communicator.setItemInt(Item::displayUnitsItem, change.code);
                break;
            case ConfigName::float2:
                communicator.setItemInt(Item::float2Item, change.code);
                break;
            case ConfigName::temperature:
                communicator.setItemInt(Item::temperatureItem, change.code);
                break;
            case ConfigName::display:
                // The item holds "display disabled", so Enabled is written as 0 and Disabled as 1.
                communicator.setItemInt(Item::displayDisabledItem, change.code == 1 ? 0 : 1);
                break;
            case ConfigName::alarm:
                communicator.setItemInt(Item::alarmItem, change.code);
                break;
            }
        }
        // The values are captured before the write, so they can be compared with the raw values of
        // the read-back.
        const Communicator::SystemConfig sent = communicator.systemConfigToWrite();
        if (communicator.writeSystemConfig() != 1) {
            return deviceFailure(communicator, "writing the system configuration failed");
        }
        // showConfig re-reads and prints. lastSystemConfig then returns the raw values from that
        // same read.
        const int status = showConfig(communicator, output);
        if (status != exitSuccess) {
            return status;
        }
        // Compared as the transmitter holds them, not through the rounded item texts.
        Communicator::SystemConfig held;
        // Flags and length units must match exactly; the three numbers are compared with
        // sameValue.
        if (!communicator.lastSystemConfig(held) || held.flags != sent.flags ||
            held.lengthUnits != sent.lengthUnits || !sameValue(sent.gradient, held.gradient) ||
            !sameValue(sent.length, held.length) || !sameValue(sent.headAdder, held.headAdder)) {
            return notTaken("the system configuration");
        }
        return static_cast<int>(exitSuccess);
    };
}

Hartctl::Action Hartctl::planSetAssignments(const std::vector<std::string>& args, std::string& error) {
    if (args.size() != 3 && args.size() != 6) {
        error = "set-assignments needs PV SV TV, optionally followed by PVUNITS SVUNITS TVUNITS";
        return {};
    }
    std::uint8_t codes[3] = {};
    std::uint8_t units[3] = {};
    for (int i = 0; i < 3; ++i) {
        const auto code = variableCode(args[static_cast<std::size_t>(i)]);
        if (!code) {
            error = "\"" + args[static_cast<std::size_t>(i)] + "\" is not a transmitter variable";
            return {};
        }
        codes[i] = *code;
        if (args.size() == 6) {
            const std::string& text = args[static_cast<std::size_t>(i) + 3];
            // Units given as "0" or "keep" leave units[i] at 0. That 0 is what writeVariableSetup
            // receives, and showAssignments does not compare it.
            if (text == "0" || normalizedName(text) == "keep") {
                continue; // units left as they are
            }
            if (!unitsFor(codes[i], text, units[i], error)) {
                return {};
            }
        }
    }
    // The arrays are captured by copy, so the closure does not depend on this function's locals.
    return [=](Communicator& communicator, const Output& output) {
        if (communicator.writeVariableSetup(codes[0], codes[1], codes[2], units[0], units[1], units[2]) !=
            1) {
            return deviceFailure(communicator, "writing the variable assignments failed");
        }
        VariableSetup setup{};
        std::copy(std::begin(codes), std::end(codes), setup.codes);
        std::copy(std::begin(units), std::end(units), setup.units);
        return showAssignments(communicator, output, setup);
    };
}

Hartctl::Action Hartctl::planRange(const std::vector<std::string>& args, bool write, std::string& error) {
    // set-range takes exactly 4 arguments and range exactly 1; any other count is a usage error.
    if (args.size() != (write ? 4u : 1u)) {
        error = write ? "set-range needs VARIABLE LOWER UPPER UNITS" : "range needs VARIABLE";
        return {};
    }
    const auto variable = measuredVariable(args[0], false, error);
    if (!variable) {
        return {};
    }
    if (!write) {
        return [v = *variable](Communicator& communicator, const Output& output) {
            return showRange(communicator, output, v);
        };
    }
    float lower = 0.0f;
    float upper = 0.0f;
    std::uint8_t units = 0;
    // Each parser sets error when it fails. The first failure stops the chain, so the message is
    // about the first bad argument.
    if (!parseFloat(args[1], lower, error) || !parseFloat(args[2], upper, error) ||
        !unitsFor(*variable, args[3], units, error)) {
        return {};
    }
    return [v = *variable, lower, upper, units](Communicator& communicator, const Output& output) {
        if (communicator.writeRange(v, lower, upper, units) != 1) {
            return deviceFailure(communicator, "writing the range of " + variableName(v) + " failed");
        }
        // The written values go along so that showRange can compare them with what is read back,
        // in the units that were written.
        return showRange(communicator, output, v, RangeValues{lower, upper, units});
    };
}

Hartctl::Action Hartctl::planOffset(const std::vector<std::string>& args, bool write, std::string& error) {
    if (args.size() != (write ? 3u : 1u)) {
        error = write ? "set-offset needs VARIABLE UNITS OFFSET" : "offset needs VARIABLE";
        return {};
    }
    const auto variable = measuredVariable(args[0], true, error);
    if (!variable) {
        return {};
    }
    if (!write) {
        return [v = *variable](Communicator& communicator, const Output& output) {
            return showOffset(communicator, output, v);
        };
    }
    std::uint8_t units = 0;
    float offset = 0.0f;
    // set-offset takes UNITS before OFFSET, the opposite order to set-range, where the values come
    // before their units.
    if (!unitsFor(*variable, args[1], units, error) || !parseFloat(args[2], offset, error)) {
        return {};
    }
    return [v = *variable, units, offset](Communicator& communicator, const Output& output) {
        if (communicator.writeOffset(v, units, offset) != 1) {
            return deviceFailure(communicator, "writing the offset of " + variableName(v) + " failed");
        }
        return showOffset(communicator, output, v, OffsetValue{units, offset});
    };
}

Hartctl::Action Hartctl::planEeprom(const std::vector<std::string>& args, bool write, std::string& error) {
    if (args.size() != (write ? 2u : 1u)) {
        error = write ? "eeprom-write needs FIELD VALUE" : "eeprom-read needs FIELD";
        return {};
    }
    const EepromFieldInfo* field = eepromField(args[0]);
    if (field == nullptr) {
        error = "\"" + args[0] + "\" is not an EEPROM field (an address such as 92 or a name such as ID)";
        return {};
    }
    if (!write) {
        return [field](Communicator& communicator, const Output& output) {
            return showEeprom(communicator, output, *field);
        };
    }
    EepromFieldRecord value;
    // parseEepromValue uses the field's kind to decide how the text is read, and sets error when
    // it fails.
    if (!parseEepromValue(*field, args[1], value, error)) {
        return {};
    }
    return [field, value](Communicator& communicator, const Output& output) {
        if (communicator.writeEepromField(field->address, value.intValue, value.floatValue) != 1) {
            return deviceFailure(communicator,
                                 std::string("writing EEPROM field ") + field->name + " failed");
        }
        return showEeprom(communicator, output, *field, &value);
    };
}

Hartctl::Action Hartctl::planValues(const std::vector<std::string>& args, std::string& error) {
    WatchPlan plan;
    bool intervalGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--watch") {
            plan.watch = true;
        } else if (arg == "--interval" && i + 1 < args.size()) {
            long interval = 0;
            // Intervals run from 0 to 3600000 ms, which is one hour. An interval of 0 reads again
            // as soon as the previous reading is done.
            if (!parseInteger(args[++i], 0, 3600000, interval, error)) {
                error = "values --interval: " + error;
                return {};
            }
            plan.intervalMs = static_cast<unsigned>(interval);
            intervalGiven = true;
        } else if (arg == "--csv" && i + 1 < args.size() && !args[i + 1].empty()) {
            plan.csvPath = args[++i];
        } else {
            error = "values takes --watch, --interval MS and --csv FILE";
            return {};
        }
    }
    if (intervalGiven && !plan.watch) {
        error = "values --interval needs --watch";
        return {};
    }
    // The closure captures this, so it must not outlive the Hartctl object; watchValues reads
    // interrupted_ through it.
    return [this, plan](Communicator& communicator, const Output& output) {
        return watchValues(communicator, output, plan);
    };
}

Hartctl::Action Hartctl::planScan(const std::vector<std::string>& args, std::string& error) {
    long last = LoopScan::lastAddressDefault;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--to" || i + 1 >= args.size()) {
            error = "scan takes only --to N";
            return {};
        }
        // Each "--to" replaces the previous value, so the last one wins. The parsed value is at
        // most lastAddressMax, so the cast to uint8_t below keeps it intact.
        if (!parseInteger(args[++i], 0, LoopScan::lastAddressMax, last, error)) {
            error = "scan --to: " + error;
            return {};
        }
    }
    return [this, last](Communicator&, const Output& output) {
        // The callback lets the scan stop early once interrupted_ is set.
        const LoopScanResult result = LoopScan::scan(comNumber_, static_cast<std::uint8_t>(last),
                                                     [this] { return interrupted_.load(); });
        if (!result.portUsable) {
            printError(result.error);
            return static_cast<int>(exitConfiguration);
        }
        for (const FoundDevice& device : result.devices) {
            Record record;
            record.addInt("pollAddress", "Polling Address", device.pollAddress);
            record.addInt("manufacturer", identityRows[0], device.manufacturer);
            record.addInt("deviceType", identityRows[1], device.deviceType);
            record.addInt("universalRevision", "Universal Revision", device.universalRevision);
            record.addInt("deviceRevision", identityRows[2], device.deviceRevision);
            record.addInt("softwareRevision", "Software Revision", device.softwareRevision);
            record.addInt("hardwareRevision", "Hardware Revision", device.hardwareRevision);
            record.addText("uniqueId", "Unique ID", LoopScan::uniqueIdText(device));
            // If printing fails, the scan stops with status 1, like the watch loop.
            if (!output.print(record)) {
                return static_cast<int>(exitDeviceFailure);
            }
        }
        // Garbled addresses go to standard error after the devices found. They do not change the
        // status when at least one device answered.
        for (std::uint8_t address : result.garbled) {
            printError("polling address " + std::to_string(address) +
                       ": an answer that was not a valid frame (noise, or two devices at one address)");
        }
        if (result.devices.empty()) {
            printError("no device answered at polling addresses 0 to " + std::to_string(last));
            return static_cast<int>(exitDeviceFailure);
        }
        return static_cast<int>(exitSuccess);
    };
}

Hartctl::Action Hartctl::planBackup(const std::vector<std::string>& args, std::string& error) {
    std::string path;
    bool factory = false;
    for (const std::string& arg : args) {
        if (arg == "--factory") {
            factory = true;
        } else if (path.empty() && !arg.empty() && arg[0] != '-') {
            path = arg;
        } else {
            error = "backup takes FILE and --factory";
            return {};
        }
    }
    if (path.empty()) {
        error = "backup needs FILE";
        return {};
    }
    return [path, factory](Communicator& communicator, const Output& output) {
        TransmitterConfiguration configuration;
        std::string failure;
        // A failed read returns before save is called, so no file is written.
        if (!TransmitterBackup::read(communicator, factory, configuration, failure)) {
            return deviceFailure(communicator, failure + "; nothing saved");
        }
        if (!TransmitterBackup::save(path, configuration, failure)) {
            printError(failure);
            return static_cast<int>(exitDeviceFailure);
        }
        Record record;
        record.addText("file", "Saved", path);
        record.addText("savedAt", "Saved At", configuration.savedAt);
        record.addInt("eepromFields", "EEPROM Fields", static_cast<long>(configuration.eeprom.size()));
        return static_cast<int>(output.print(record) ? exitSuccess : exitDeviceFailure);
    };
}

namespace {

// One changed setting: "Gradient: 9 uSec / inch -> 11.2 uSec / inch" for a person.
bool printChange(const Output& output, const ConfigurationChange& change) {
    Record record;
    record.addText("setting", "", change.setting);
    record.addText("transmitter", "", change.transmitter);
    record.addText("file", "", change.file);
    record.addPlain(change.setting, change.transmitter + " -> " + change.file);
    return output.print(record);
}

} // namespace

Hartctl::Action Hartctl::planRestore(const std::vector<std::string>& args, bool write, std::string& error) {
    std::string path;
    // diff is restore with write set to false: dryRun is forced on, and both "--dry-run" and
    // "--force" are rejected.
    bool dryRun = !write;
    bool force = false;
    for (const std::string& arg : args) {
        if (write && arg == "--dry-run") {
            dryRun = true;
        } else if (write && arg == "--force") {
            force = true;
        } else if (path.empty() && !arg.empty() && arg[0] != '-') {
            path = arg;
        } else {
            error = write ? "restore takes FILE, --dry-run and --force" : "diff takes FILE";
            return {};
        }
    }
    if (path.empty()) {
        error = write ? "restore needs FILE" : "diff needs FILE";
        return {};
    }
    // The file is checked completely before the port is opened.
    TransmitterConfiguration file;
    // Load errors go straight into error, so a bad file gives status 2 with no connection made.
    if (!TransmitterBackup::load(path, file, error)) {
        return {};
    }
    return [file, path, dryRun, force](Communicator& communicator, const Output& output) {
        TransmitterConfiguration held;
        std::string failure;
        // The settings are read with the file's factory flag, so held covers the same set of
        // settings as the file.
        if (!TransmitterBackup::read(communicator, file.factory, held, failure)) {
            return deviceFailure(communicator, failure + "; nothing written");
        }
        const bool sameType = TransmitterBackup::sameDeviceType(file.identity, held.identity);
        // The message is always built but printed only when the device types differ.
        const std::string otherType = platform::formatC(
            "%s is from another device type (manufacturer %u, device type %u; this transmitter: %u, %u)",
            path.c_str(), unsigned{file.identity.manufacturer}, unsigned{file.identity.deviceType},
            unsigned{held.identity.manufacturer}, unsigned{held.identity.deviceType});
        // A dry run lists the differences even for another device type, after the warning. It
        // writes nothing and returns 0 whether or not anything differs.
        if (dryRun) {
            if (!sameType) {
                printError(otherType);
            }
            for (const ConfigurationChange& change : TransmitterBackup::differences(held, file)) {
                if (!printChange(output, change)) {
                    return static_cast<int>(exitDeviceFailure);
                }
            }
            return static_cast<int>(exitSuccess);
        }
        // Without "--force", a file from another device type gives status 2 and nothing is
        // written.
        if (!sameType && !force) {
            printError(otherType + "; nothing written (--force writes it anyway)");
            return static_cast<int>(exitUsage);
        }
        const RestoreReport report = TransmitterBackup::restore(communicator, file);
        if (!report.succeeded()) {
            // The report text says what was written before the failure, so a partial restore can
            // be seen.
            std::fputs(report.text().c_str(), stderr);
            return deviceFailure(communicator,
                                 "restoring " + path + " did not complete; see above what was written");
        }
        Record record;
        record.addText("file", "Restored", path);
        record.addInt("steps", "Writes Verified", static_cast<long>(report.steps.size()));
        return static_cast<int>(output.print(record) ? exitSuccess : exitDeviceFailure);
    };
}

int Hartctl::watchValues(Communicator& communicator, const Output& output, const WatchPlan& plan) {
    std::uint8_t units[3] = {};
    // The assignments that pick the values out of command 3 (read once), and the units for the printout.
    if (communicator.readVariableAssignments() != 1) {
        return deviceFailure(communicator, "reading the variable assignments failed");
    }
    // The units are read once, and both the printout and the CSV header use them for the whole
    // watch.
    if (communicator.readVariableUnits(&units[0], &units[1], &units[2]) != 1) {
        return deviceFailure(communicator, "reading the units failed");
    }
    static const char* const keys[3] = {"pv", "sv", "tv"};
    static const char* const labels[3] = {"PV", "SV", "TV"};
    // csv stays null without "--csv", and each append below is then skipped.
    std::unique_ptr<ProcessValueLog> csv;
    if (!plan.csvPath.empty()) {
        std::string error;
        csv = ProcessValueLog::create(plan.csvPath,
                                      {unitName(units[0]), unitName(units[1]), unitName(units[2])}, error);
        if (!csv) {
            printError(error);
            return exitDeviceFailure;
        }
    }
    int status = exitSuccess;
    do {
        // The interval counts from the start of each reading. For example, with an interval of
        // 1000 ms and a reading that takes 300 ms, the loop waits about 700 ms.
        const std::uint64_t tickStart = platform::clock().nowMs();
        // One command 3 carries all three values.
        communicator.readDynamicValue(0);
        if (communicator.lastDynamicReadResult() != 1) {
            status = deviceFailure(communicator, "reading the process values failed");
            // With "--watch", a failed reading is reported and the loop goes on. status then holds
            // the outcome of the latest reading, so the exit status reflects the last reading.
            if (!plan.watch) {
                return status;
            }
        } else {
            status = exitSuccess;
            Record record;
            double values[3] = {};
            for (int i = 0; i < 3; ++i) {
                values[i] = communicator.cachedDynamicValue(i);
                record.addFloat(keys[i], labels[i], values[i], "%0.5f", unitName(units[i]));
            }
            if (!output.print(record)) {
                return exitDeviceFailure; // nobody reads any more: stop asking the transmitter
            }
            std::string error;
            if (csv && !csv->append(values, error)) {
                printError(error);
                return exitDeviceFailure;
            }
        }
        // The next reading one interval after this one began, ended promptly by an interrupt.
        while (plan.watch && !interrupted_.load() &&
               platform::clock().nowMs() - tickStart < plan.intervalMs) {
            const std::uint64_t left = plan.intervalMs - (platform::clock().nowMs() - tickStart);
            // Each sleep lasts at most 50 ms, so an interrupt ends the wait within about 50 ms.
            // For example, 120 ms left is slept as 50, 50 and then 20.
            platform::clock().sleepMs(static_cast<std::uint32_t>(std::min<std::uint64_t>(left, 50)));
        }
    } while (plan.watch && !interrupted_.load());
    return status;
}

} // namespace hartctl
