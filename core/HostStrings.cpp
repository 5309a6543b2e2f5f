#include "core/HostStrings.h"

#include "platform/Numbers.h"

#include <cctype>
#include <cstdint>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>

namespace {

// English texts for the resource numbers the framework uses. A station
// application overrides any of them with its own wording or language.
struct DefaultText {
    unsigned id;
    const char* text;
};

constexpr DefaultText builtInTexts[] = {
    // Failures while loading a library or creating an object from it.
    {8, "Error loading library '%s'. Error = %d"},
    {9, "Error finding entry point '%s' in library '%s'. Error = %d"},
    {42, "Class '%s' could not be created by library '%s'."},
    // GPIB instruments: open, online, read and write failures, command files.
    {4, "GPIB device %s at primary address %d could not be opened: status 0x%04X, error %d"},
    {5, "GPIB device %s at primary address %d is online"},
    {6, "GPIB read from primary address %d failed: status 0x%04X, error %d"},
    {7, "GPIB write to primary address %d failed: status 0x%04X, error %d"},
    {80, "Cannot open the command file '%s': %s"},
    // Raw printing: opening the printer, the steps of a job, the job handed over.
    {193, "Printer '%s' could not be opened. Error = %d"},
    {194, "Printer '%s' could not start a document. Error = %d"},
    {186, "The printer could not start a page. Error = %d"},
    {195, "Writing to printer '%s' failed. Error = %d"},
    {188, "The printer could not end the page. Error = %d"},
    {187, "The printer could not end the document. Error = %d"},
    {196, "Print job %d sent to printer '%s'"},
    // Label printer: the library's error code, the printer connected.
    {312, "Label printer error %d"},
    {313, "Label printer connected on '%s'"},
    // A wait timer that could not start: its resolution in ms and the system's error code.
    {58, "The wait timer could not start with a resolution of %d ms. Error = %d"},
    // Test profiles: selection, readiness, the run's end, export, wiring questions, earlier failures.
    {41, "Test duration: %d seconds"},
    {43, "Test profile '%s' (number %d) selected"},
    {133, "Results of DUT %d are exported to the table '%s'"},
    // The record's labels in the text export.
    {89, "Model Number"},
    {90, "Sales Order"},
    {91, "Serial Number"},
    {142, "All devices of a test must have the same model number."},
    {198, "Two devices of this test have the same serial number."},
    {238, "DUT 1 draws no current. Check its wiring: Yes checks again."},
    {239, "DUT 2 draws no current. Check its wiring: Yes checks again."},
    {240, "DUT 3 draws no current. Check its wiring: Yes checks again."},
    {241, "DUT 4 draws no current. Check its wiring: Yes checks again."},
    {321,
     "Whether this serial number failed before cannot be answered: the tester tables are not available."},
    {322, "This serial number failed an earlier test."},
    // Reports: header lines, results block, a file that could not be written (name, error text).
    {67, "Test: %s"},
    {130, "Test Start Time: %s"},
    {82, "Operator: %s"},
    {83, "Station: %s"},
    {131, "DUT %d Model Number = %s"},
    {235, "DUT %d Sales Order = %s"},
    {132, "DUT %d Serial Number = %s"},
    {136, "Value: %s %s"},
    {137, "Fail"},
    {138, "Status: %s"},
    {139, "Limits: %s to %s %s"},
    {134, "Error writing file '%s': %s"},
    // Outcomes of the test codes; the report shows a device whose text is exactly "Pass" as passed.
    {117, "Pass"},
    {320, "Pass (Retest)"},
    {118, "Fail: Linearity"},
    {25, "Fail: No Communication"},
    {119, "Fail: Null Position"},
    {120, "Fail: Gradient"},
    {121, "Fail: Amplitude"},
    {122, "Fail: Output Range"},
    {123, "Fail: Noise"},
    {124, "Fail: Supply Current"},
    {125, "Fail: Wiring"},
    {126, "Fail: Programming"},
    {127, "Fail: Database"},
    {101, "Fail: Aborted"},
    {128, "Fail: Temperature"},
    {129, "Fail: Stroke Length"},
    {352, "Fail: Repeatability"},
    {245, "Fail: Trim Range"},
    {114, "Fail: Calibration"},
    {200, "Fail: KY Signal Missing"},
    {201, "Fail: KY Signal Low"},
    {202, "Fail: KY Signal High"},
    {203, "Fail: KY Start Pulse"},
    {204, "Fail: KY Stop Pulse"},
    {205, "Fail: KY Pulse Width"},
    {206, "Fail: KY Noise"},
    {207, "Fail: KY Timing"},
    // Component slot names (slots without a fixed device kind keep a neutral name).
    {13, "Power Supply"},
    {14, "Component Slot 1"},
    {15, "Not Available"},
    {29, "Motion Controller"},
    {44, "Position Reader"},
    {45, "Multimeter"},
    {70, "Component Slot 5"},
    {71, "Component Slot 6"},
    {72, "Component Slot 7"},
    {73, "SSI Interface"},
    {74, "Component Slot 9"},
    {75, "Component Slot 10"},
    {76, "Component Slot 11"},
    {77, "Component Slot 12"},
    {78, "Component Slot 13"},
    {111, "Component Slot 14"},
    {112, "Component Slot 15"},
    {116, "Digital Input Card"},
    {155, "Component Slot 23"},
    {170, "HART Link"},
    {171, "Component Slot 18"},
    {190, "Component Slot 19"},
    {222, "Component Slot 20"},
    {244, "Component Slot 21"},
    {270, "Component Slot 22"},
    {325, "Component Slot 24"},
    {326, "POWERLINK Interface"},
    {350, "EtherNet/IP Interface"},
    // Unit names of results (unit codes 0 to 13; 15 stands for any other) and
    // the description that marks an amplitude result.
    {51, "mm"},
    {21, "V"},
    {52, "mA"},
    {53, "Pass/Fail"},
    {54, "Ohm"},
    {55, "Hz"},
    {192, "ms"},
    {197, "us"},
    {225, "A"},
    {226, "%"},
    {269, "mm/s"},
    {272, "deg C"},
    {284, "in"},
    {332, "counts"},
    {104, "Amplitude"},
    // Production database: connections, errors and look-ups.
    {81, "Database error: %s (return code %d)"},
    {94, "Opened database connection: %s"},
    {95, "No unique mechanical data for model '%s', style '%s': %d rows found"},
    {96, "Mechanical data: null %.3f mm, dead zone %.3f mm, zero distance %.3f mm"},
    {97, "No unique relay set for model '%s', output '%s', connector '%s', output type '%c': %d rows found"},
    {98, "Matrix relay command: %s"},
    {110, "No unique limits for model '%s', output '%s', style '%s', name '%s': %d rows found"},
    {173, "Part number '%s' has %d enabled model numbers"},
    {228, "No unique limits for model '%s', output '%s', style '%s', name '%s', length %.3f: %d rows found"},
    {237, "Order '%s' line '%s': %d configuration rows found"},
    {319, "Loaded parameters for part number '%s'"},
    {339, "Stroke-dependent limits of model '%s', output '%s', style '%s', name '%s' do not fit together"},
    // Test profiles: linearity figures and monitors.
    {223, "Monitor %d: class '%s' of brick '%s' loaded"},
    {229, "Linearity calculated over %d points"},
    {233, "Least-squares fit: slope %f, intercept %f"},
    // Sensor electronics board tables (OutputWireSerialDeviceList.ini).
    {327, "Unknown board version"},
    {330, "Board version %d has board type %d in OutputWireSerialDeviceList.ini; board types are 0 to 7."},
    {331, "Board version %d is not listed in OutputWireSerialDeviceList.ini."},
    // Output-wire programming targets: EEPROM fields, images, trim checks.
    {179, "A timing register or setting is out of range"},
    {1093, "The output windows must be wider than 20 counts"},
    {1115, "serial number"},
    {1116, "date tested"},
    {1117, "working image"},
    {1118, "factory backup image"},
    {1141, "Reading the sensor's EEPROM failed"},
    {1142, "Writing the sensor's EEPROM failed"},
    {1143, "only letters and digits are allowed"},
    {1144, "the text is too long"},
    {1145, "The serial number '%s' may hold digits only"},
    {1146, "'%s' is not a date (year/month/day)"},
    {1147, "The image text '%s' is not 14 words of four hexadecimal digits"},
    {1148, "the image does not hold 28 bytes"},
    {1149, "the sensor did not answer"},
    {1175, "The cycle time count %d must be above %d and at most %d"},
    {1189, "The timing registers are out of order"},
    {1202, "hardware control byte"},
    {1203, "%d charge-pump stages cannot be set: 1, 2 or 4"},
    // Serial devices of the device brick: port open, reads and writes, port
    // settings, modem lines; the output-wire link's pump and link check.
    {56, "Error opening port %s. Error = %d"},
    {57, "Port %s opened"},
    {59, "The pump timer could not be stopped. Error = %d"},
    {60, "Error writing to port COM%d. Error = %d"},
    {61, "Error reading from port COM%d. Error = %d"},
    {62, "Error setting mode '%s' on port COM%d. Error = %d"},
    {63, "Mode '%s' set on port COM%d"},
    {64, "Error setting time-out '%s' on port COM%d. Error = %d"},
    {65, "Time-out %s ms set on port COM%d"},
    {1060, "Port COM%d: %s failed. Error = %d"},
    // The wireless Modbus I/O module: the checks of an answer, the start-up voltage.
    {1061, "Port COM%d: the Modbus answer should be %d bytes long, %d came"},
    {1062, "Port COM%d: a Modbus answer from address %d was expected, address %d answered"},
    {1063, "Port COM%d: the Modbus answer should carry %d data bytes, it says %d"},
    {1064, "Port COM%d: Modbus CRC error: received 0x%04X, computed 0x%04X"},
    {1066, "Wireless I/O on COM%d ready: supply voltage %.1f V"},
    {1067, "Wireless I/O on COM%d: the supply voltage could not be read"},
    {1102, "The sensor answered, but the link check that followed failed. The level converter may answer too "
           "late for this link; check its wiring and latency."},
    {1136, "wake-up pump started"},
    {1137, "wake-up pump stopped"},
    {1138, "wake-up pump could not be started"},
    {1139, "wake-up pump could not be stopped"},
    {1140, "the sensor answered the wake-up pattern"},
    // Model numbers.
    {84, "Model number not recognised (%d characters)"},
    {85, "Units '%s' of the model number are neither U nor M"},
    {86, "Length '%s' of the model number is not a number"},
    {87, "Output '%s' of the model number is not a known output"},
    {181, "Output code '%s' of the model number is malformed"},
    // Station instruments: identification at start-up, outputs, chambers, serial supplies.
    {1000, "Instrument identified: %s (GPIB address %d)"},
    {1039, "Output %d: model %s, serial number %s"},
    {1050, "Temperature chamber ready: %s (GPIB address %d)"},
    {1059, "Thermometer ready: %s"},
    {1069, "Power supply found: %s on COM%d"},
    {1070, "The power supply on COM%d does not answer"},
    {1071, "Unknown power supply series '%s' on COM%d: the PSS commands are used"},
    // Counters, delay generators, oscilloscopes and switch matrices.
    {1021, "Time-interval counter identified: %s (GPIB address %d)"},
    {1022, "Oscilloscope identified: %s (GPIB address %d)"},
    {1023, "Switch matrix identified: %s (GPIB address %d)"},
    {1024, "Closed relay %d-%d"},
    {1034, "Delay generator at GPIB address %d: %s"},
    {1040, "Matrix card %s: %s"},
    // Motion controllers and position readers.
    {1054, "Motion controller %s on COM%d ready: %s"},
    {1055, "The motion controller on COM%d does not answer"},
    {1001, "Motion board status %d"},
    {1002, "Motion board %s (board %d) ready, axis %d"},
    {1057, "Motion board %d attributes: %u, %u, %u, %u, %u, %u"},
    {1058, "The drive of axis %d reports a fault"},
    {1030, "Encoder on motion board %s (board %d), axis %d ready"},
    {1018, "%s: laser axis %s opened"},
    {1019, "%s: laser axis status %d"},
    {1020, "The laser beam is interrupted or too weak"},
    {1044, "Encoder card status %d"},
    {1045, "Encoder card %d ready: ROM id %d, slot %d, control register 0x%X"},
    // Meters and counters.
    {1015, "Multimeter identified: %s (GPIB address %d)"},
    {1016,
     "The meter at GPIB address %d measures on its rear terminals; the station wires the front terminals"},
    {1017,
     "The meter at GPIB address %d measures on its front terminals; the station wires the rear terminals"},
    {1053, "Slot %d: card %s with %d channels"},
    {1072, "The meter at GPIB address %d measures resistance only as a 34410-class meter"},
};

struct Table {
    std::mutex mutex;
    std::map<unsigned, std::string> registered;
    HostStringProvider provider;
};

Table& table() {
    static Table t;
    return t;
}

const char* defaultText(unsigned id) {
    for (const auto& d : builtInTexts) {
        if (d.id == id) {
            return d.text;
        }
    }
    return nullptr;
}

// Widths and precisions beyond this are a mistake in a text, not a layout.
constexpr int maxFieldWidth = 512;

enum class ConversionKind { Integer, Character, Floating, Text, Unsupported };

ConversionKind kindOf(char conversion) {
    switch (conversion) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        return ConversionKind::Integer;
    case 'c':
        return ConversionKind::Character;
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'e':
    case 'E':
    case 'a':
    case 'A':
        return ConversionKind::Floating;
    case 's':
        return ConversionKind::Text;
    default:
        return ConversionKind::Unsupported;
    }
}

// Reads a run of digits at `pos`; false when the number is too large.
bool readNumber(std::string_view text, std::size_t& pos) {
    int value = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])) != 0) {
        if (value <= maxFieldWidth) {
            value = value * 10 + (text[pos] - '0');
        }
        ++pos;
    }
    return value <= maxFieldWidth;
}

// Renders one conversion whose kind already matches the argument.
// `directive` holds "%", the flags, width and precision, without the letter.
std::string render(const std::string& directive, char conversion, ConversionKind kind, const HostArg& arg) {
    switch (kind) {
    case ConversionKind::Integer: {
        const std::string format = directive + "ll" + conversion;
        if (conversion == 'd' || conversion == 'i') {
            return platform::formatC(format.c_str(), arg.signedValue());
        }
        return platform::formatC(format.c_str(), arg.unsignedValue());
    }
    case ConversionKind::Character:
        return platform::formatC((directive + 'c').c_str(),
                                 static_cast<int>(static_cast<unsigned char>(arg.signedValue())));
    case ConversionKind::Floating:
        return platform::formatC((directive + conversion).c_str(), arg.floatingValue());
    case ConversionKind::Text: {
        const std::string value(arg.text());
        return platform::formatC((directive + 's').c_str(), value.c_str());
    }
    case ConversionKind::Unsupported:
        break;
    }
    return std::string(hostArgMarker);
}

bool fits(ConversionKind kind, const HostArg& arg) {
    switch (kind) {
    case ConversionKind::Integer:
    case ConversionKind::Character:
        return arg.isInteger();
    case ConversionKind::Floating:
        return arg.kind() == HostArg::Kind::Floating;
    case ConversionKind::Text:
        return arg.kind() == HostArg::Kind::Text;
    case ConversionKind::Unsupported:
        break;
    }
    return false;
}

} // namespace

unsigned long long HostArg::unsignedValue() const {
    if (kind_ == Kind::Unsigned) {
        return unsigned_;
    }
    // A negative int shown with %u or %x reads as its 32-bit pattern.
    if (narrow_) {
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(signed_));
    }
    return static_cast<unsigned long long>(signed_);
}

void setHostString(unsigned id, std::string text) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.registered[id] = std::move(text);
}

HostStringProvider setHostStringProvider(HostStringProvider provider) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    return std::exchange(t.provider, std::move(provider));
}

void resetHostStrings() {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.registered.clear();
    t.provider = nullptr;
}

std::optional<std::string> findHostString(unsigned id) {
    Table& t = table();
    HostStringProvider provider;
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.registered.find(id);
        if (it != t.registered.end()) {
            return it->second;
        }
        provider = t.provider;
    }
    // Asked outside the lock: a provider may itself register texts.
    if (provider) {
        if (auto text = provider(id)) {
            return text;
        }
    }
    if (const char* text = defaultText(id)) {
        return std::string(text);
    }
    return std::nullopt;
}

std::string hostString(unsigned id) {
    return findHostString(id).value_or(std::string());
}

std::string formatHostText(std::string_view text, std::span<const HostArg> args) {
    std::string out;
    out.reserve(text.size() + 16);
    auto nextArg = args.begin();
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (c != '%') {
            out += c;
            ++pos;
            continue;
        }
        if (pos + 1 < text.size() && text[pos + 1] == '%') {
            out += '%';
            pos += 2;
            continue;
        }
        // One conversion: %[flags][width][.precision][length]letter
        std::string directive = "%";
        ++pos;
        bool safe = true;
        while (pos < text.size() && std::string_view("-+ #0").find(text[pos]) != std::string_view::npos) {
            directive += text[pos++];
        }
        std::size_t digitsStart = pos;
        safe = readNumber(text, pos) && safe;
        directive.append(text.substr(digitsStart, pos - digitsStart));
        // Positional arguments ("%1$d") and widths taken from the arguments ("%*d")
        // are not supported: the rest of such a conversion is skipped up to its letter.
        constexpr std::string_view unsupportedRun = "$*-+ #.0123456789";
        if (pos < text.size() && (text[pos] == '$' || text[pos] == '*')) {
            safe = false;
            while (pos < text.size() && unsupportedRun.find(text[pos]) != std::string_view::npos) {
                ++pos;
            }
        }
        if (pos < text.size() && text[pos] == '.') {
            directive += text[pos++];
            if (pos < text.size() && text[pos] == '*') {
                safe = false;
                ++pos;
            }
            digitsStart = pos;
            safe = readNumber(text, pos) && safe;
            directive.append(text.substr(digitsStart, pos - digitsStart));
        }
        // Length modifiers only say how big the C argument was; ours carry their own.
        while (pos < text.size() && std::string_view("hlLjzt").find(text[pos]) != std::string_view::npos) {
            ++pos;
        }
        // The text ended inside a conversion.
        if (pos >= text.size()) {
            out += hostArgMarker;
            break;
        }
        const char conversion = text[pos++];
        const ConversionKind kind = kindOf(conversion);
        if (kind == ConversionKind::Unsupported || !safe) {
            // Still takes its argument, so the ones after it keep their places.
            if (nextArg != args.end()) {
                ++nextArg;
            }
            out += hostArgMarker;
            continue;
        }
        if (nextArg == args.end()) {
            out += hostArgMarker;
            continue;
        }
        const HostArg& arg = *nextArg++;
        out += fits(kind, arg) ? render(directive, conversion, kind, arg) : std::string(hostArgMarker);
    }
    return out;
}

std::string formatHostMessageArgs(unsigned id, std::initializer_list<HostArg> args) {
    auto text = findHostString(id);
    if (!text) {
        return "<host message " + std::to_string(id) + ">";
    }
    return formatHostText(*text, args);
}
