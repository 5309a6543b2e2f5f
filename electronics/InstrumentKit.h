#pragma once
// What the station's instrument drivers share, whatever the wire: text
// exchanges (query, number query, write sequences), the checks on operator
// text sent to an instrument, a bounded field of an answer, and command sets
// as data (one row per command number, one walker).
//
// A driver describes each simple command as a CommandRow; code remains only
// for what a row cannot say (channel forms, read-backs that are checked).
// Set-ups are static constexpr arrays of strings, written in turn.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace instrument {

// The wire of one instrument: a GPIB device, a serial line. Each call
// returns 1 on success and 0 on failure; the port reports its own failures
// in its component's message list.
class InstrumentPort {
public:
    virtual ~InstrumentPort() = default;
    virtual int portWrite(const std::string& text) = 0;
    virtual int portRead(std::string& text) = 0;
    // A line for the component's message list.
    virtual void portReport(const std::string& text) = 0;
    // Where the instrument is, for messages ("GPIB address 5", "COM3").
    virtual std::string portWhere() const = 0;

protected:
    InstrumentPort() = default;
    InstrumentPort(const InstrumentPort&) = default;
    InstrumentPort& operator=(const InstrumentPort&) = default;
};

// Characters [first, first + count) of `text`, cut to what is there; an
// empty text when `first` lies beyond it. Never throws.
std::string field(std::string_view text, std::size_t first, std::size_t count);

// An answer as a message shows it: control characters as C escapes, cut
// after 60 characters.
std::string printable(std::string_view text);

// The number an instrument answered: C locale, leading blanks and a sign
// accepted, trailing text (units, line ends) ignored. Nothing when the answer
// holds no number at its start.
std::optional<double> answerNumber(std::string_view answer);

// Write `command`, then read the answer. 1 only when both succeeded.
int query(InstrumentPort& port, const std::string& command, std::string& answer);
// As query, and the answer's number times `scale` into `value`. An answer
// without a number is a failed read: 0, a message, `value` unchanged.
int queryNumber(InstrumentPort& port, const std::string& command, double& value, double scale = 1.0);
// Writes each string in turn and stops at the first failed write, whose
// result (0) it returns; 1 when every write succeeded (and for none).
int writeSequence(InstrumentPort& port, std::span<const char* const> commands);
int writeSequence(InstrumentPort& port, const std::vector<std::string>& commands);

// How operator text reaches a command.
enum class Argument {
    None,        // the command takes no text
    Text,        // the text as given: no ';', CR or LF (they would start another command)
    NumericText, // as Text, and it must start with a number ("5.0", "-1")
    Number,      // the text's number times the row's factor, in the row's printf format
};

// Why `text` cannot go to an instrument as `kind` asks, or nothing when it can.
std::optional<std::string> refuseArgument(Argument kind, std::string_view text);

// refuseArgument with its report: when the text cannot go to the instrument,
// "Command N to WHERE not sent: WHY" goes to the port's messages and the
// result is false. True when the text may be sent.
bool acceptArgument(InstrumentPort& port, int command, Argument kind, std::string_view text);

// `format` with one conversion filled from `text` as `kind` asks (for
// Number: the text's number times `factor`; an integer conversion takes the
// product cut toward zero). The caller has checked the text with refuseArgument.
std::string formatArgument(const char* format, Argument kind, std::string_view text, double factor = 1.0);

// A mode value meaning "the row leaves the component's mode as it is".
inline constexpr int keepMode = -1000;

// One command of an instrument's command set.
struct CommandRow {
    int command = -1;
    // Written first, with the argument filled in (nullptr: nothing).
    const char* write = nullptr;
    Argument argument = Argument::None;
    double factor = 1.0;
    // Then written in turn, each only after the previous succeeded.
    std::span<const char* const> sequence = {};
    // Then asked; its number times `scale` becomes value `valueIndex`.
    const char* query = nullptr;
    int valueIndex = 0;
    double scale = 1.0;
    // The component's mode after the row succeeded.
    int modeAfter = keepMode;
};

// The row of `command`, or nullptr when the set has none.
const CommandRow* findRow(std::span<const CommandRow> rows, int command);

// Runs one row: checks the argument (a refused text is reported and nothing
// is written), writes, asks, stores the value in values[valueIndex] (values
// must hold that many) and sets `*mode` (when given) to modeAfter. The result
// is 1 when every step succeeded, else 0 and the values stay as they were.
int runRow(InstrumentPort& port, const CommandRow& row, std::string_view text, double* values,
           int* mode = nullptr);

} // namespace instrument
