// Text exchanges, argument checks and the command-row walker of the instrument drivers.
#include "electronics/InstrumentKit.h"

#include "core/HostStrings.h"
#include "platform/Numbers.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace instrument {

// The cut is made on the input, so escapes can make the result longer than 60 characters. Bytes
// from 0x7f up pass through unchanged. The "..." is added only when characters were dropped: a
// 61-character answer gives its first 60 plus "...".
std::string printable(std::string_view text) {
    std::string out;
    for (const char c : text.substr(0, 60)) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            out += platform::formatC("\\x%02x", static_cast<unsigned char>(c));
        } else {
            out += c;
        }
    }
    return text.size() > 60 ? out + "..." : out;
}

namespace {

// The conversion letter of the first conversion in `format`, 0 for none.
char conversionLetter(const char* format) {
    // A "%%" pair is skipped as a literal percent. After a single '%', flags, width, precision and
    // length letters are passed over, and the next character is the result. So "VOLT %.3f" gives
    // 'f', "%5lld" gives 'd', and a format ending in a lone '%' gives 0.
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            continue;
        }
        ++p;
        if (*p == '%') {
            continue;
        }
        while (*p != '\0' && std::strchr("-+ #0123456789.hlLqjzt", *p) != nullptr) {
            ++p;
        }
        return *p;
    }
    return 0;
}

// A product cut toward zero, kept inside what the conversion can show.
long long cutToInteger(double value) {
    // 9.0e18 lies below the largest long long (about 9.22e18), so the clamped value converts
    // exactly. For example, 1e19 becomes 9000000000000000000 rather than overflowing.
    constexpr double largest = 9.0e18;
    if (value > largest) {
        return static_cast<long long>(largest);
    }
    if (value < -largest) {
        return static_cast<long long>(-largest);
    }
    return static_cast<long long>(std::trunc(value));
}

} // namespace

std::string field(std::string_view text, std::size_t first, std::size_t count) {
    // string_view::substr throws when the start lies past the end, so that case returns early. A
    // count running past the end is cut by substr itself.
    if (first >= text.size()) {
        return {};
    }
    return std::string(text.substr(first, count));
}

std::optional<double> answerNumber(std::string_view answer) {
    return platform::findLeadingDouble(answer);
}

int query(InstrumentPort& port, const std::string& command, std::string& answer) {
    // Cleared first, so a failed write leaves the answer empty rather than holding the previous
    // exchange.
    answer.clear();
    if (port.portWrite(command) == 0) {
        return 0;
    }
    return port.portRead(answer);
}

int queryNumber(InstrumentPort& port, const std::string& command, double& value, double scale) {
    std::string answer;
    if (query(port, command, answer) == 0) {
        return 0;
    }
    const std::optional<double> number = answerNumber(answer);
    if (!number.has_value()) {
        port.portReport("The answer '" + printable(answer) + "' to '" + printable(command) + "' at " +
                        port.portWhere() + " holds no number");
        return 0;
    }
    // `value` is assigned only here, after a number was found, so every failure path leaves the
    // caller's value as it was.
    value = *number * scale;
    return 1;
}

int writeSequence(InstrumentPort& port, std::span<const char* const> commands) {
    for (const char* command : commands) {
        if (port.portWrite(command) == 0) {
            return 0;
        }
    }
    return 1;
}

int writeSequence(InstrumentPort& port, const std::vector<std::string>& commands) {
    for (const std::string& command : commands) {
        if (port.portWrite(command) == 0) {
            return 0;
        }
    }
    return 1;
}

std::optional<std::string> refuseArgument(Argument kind, std::string_view text) {
    switch (kind) {
    case Argument::None:
        return std::nullopt;
    case Argument::Number:
        // A Number text only has to start with a number. It is never sent as given, since
        // formatArgument reformats its parsed value.
        if (!platform::findLeadingDouble(text).has_value()) {
            return "'" + printable(text) + "' is not a number";
        }
        return std::nullopt;
    case Argument::Text:
    case Argument::NumericText:
        break;
    }
    for (const char c : text) {
        if (c == ';' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return "'" + printable(text) + "' holds a ';' or a control character";
        }
    }
    if (kind == Argument::NumericText) {
        // The first-character test refuses leading blanks that findLeadingDouble would accept: "
        // 5" is refused, "5V" and "-.5" pass.
        const bool startsNumber = !text.empty() && std::strchr("+-.0123456789", text.front()) != nullptr &&
                                  platform::findLeadingDouble(text).has_value();
        if (!startsNumber) {
            return "'" + printable(text) + "' does not start with a number";
        }
    }
    return std::nullopt;
}

bool acceptArgument(InstrumentPort& port, int command, Argument kind, std::string_view text) {
    if (const std::optional<std::string> refusal = refuseArgument(kind, text)) {
        port.portReport("Command " + std::to_string(command) + " to " + port.portWhere() +
                        " not sent: " + *refusal);
        return false;
    }
    return true;
}

std::string formatArgument(const char* format, Argument kind, std::string_view text, double factor) {
    switch (kind) {
    case Argument::None:
        return formatHostText(format, std::span<const HostArg>());
    case Argument::Text:
    case Argument::NumericText:
        return formatHostText(format, {HostArg(text)});
    case Argument::Number:
        break;
    }
    const double value = platform::parseLeadingDouble(text) * factor;
    const char letter = conversionLetter(format);
    // Integer conversions get the product cut toward zero. With "CURR %d" and factor 1000, "2.7"
    // gives 2700 and "-0.0019" gives -1.9, which becomes -1; other conversions receive the double.
    if (letter != 0 && std::strchr("diouxX", letter) != nullptr) {
        return formatHostText(format, {HostArg(cutToInteger(value))});
    }
    return formatHostText(format, {HostArg(value)});
}

const CommandRow* findRow(std::span<const CommandRow> rows, int command) {
    // A linear scan; when two rows share a command number, the first one wins.
    for (const CommandRow& row : rows) {
        if (row.command == command) {
            return &row;
        }
    }
    return nullptr;
}

// The steps run in a fixed order: check, write, sequence, query, mode. A failure after a write
// leaves the instrument changed while values and mode keep their old contents.
int runRow(InstrumentPort& port, const CommandRow& row, std::string_view text, double* values, int* mode) {
    if (!acceptArgument(port, row.command, row.argument, text)) {
        return 0;
    }
    if (row.write != nullptr &&
        port.portWrite(formatArgument(row.write, row.argument, text, row.factor)) == 0) {
        return 0;
    }
    if (writeSequence(port, row.sequence) == 0) {
        return 0;
    }
    if (row.query != nullptr) {
        double value = 0.0;
        if (queryNumber(port, row.query, value, row.scale) == 0) {
            return 0;
        }
        // valueIndex is not checked here; the caller's array must reach it, and it is written only
        // when the row has a query.
        values[row.valueIndex] = value;
    }
    // The mode changes only after every earlier step succeeded, and keepMode leaves it alone.
    if (mode != nullptr && row.modeAfter != keepMode) {
        *mode = row.modeAfter;
    }
    return 1;
}

} // namespace instrument
