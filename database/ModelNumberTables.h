#pragma once
// The model-number grammar as data: which decoder a text goes to, where each
// decoder finds its fields, and what the output codes mean. The rows live in
// ModelNumberTables.cpp (data only, for a maintainer to edit); the parser
// (ModelNumberParser) walks them.
#include <span>
#include <string_view>

namespace modelnumber {

// Output-type code of "no output".
inline constexpr int noOutputType = 55;

// One test of the dispatch: the first rule that holds for a text of this
// length names its decoder.
struct DispatchRule {
    int length;
    std::string_view prefix;       // the text starts with this
    std::string_view secondAnyOf;  // when not empty: the second character is one of these
    std::string_view secondNoneOf; // when not empty: the second character is none of these
    std::string_view decoder;
};

// A field cut out of the text by position. A width of 0 means the series has
// no such field; -1 runs to the end of the text. A position below 0 counts
// from the end (-2: the last two characters). Fields that stand after the
// length field move one place right when the length has its extra digit.
struct Field {
    int position = 0;
    int width = 0;
};

// How a decoder turns its output code into output types.
enum class OutputScheme {
    None,     // the code is kept as text only
    Analog,   // the shared output-code table, dual and seven-character forms
    Fixed,    // the row's output type, whatever the code
    ByLength, // the code is chosen by the stroke length
};

// One form of one series. A decoder uses the first of its rows whose
// conditions hold for the text.
struct DecoderLayout {
    std::string_view decoder{};
    // Conditions of this form.
    std::string_view prefix{}; // the text starts with this
    int charAt = -1;           // when not -1: the character here ...
    char charIs = 0;           // ... is this one
    int minLength = 0;         // 0: any
    int maxLength = 0;         // 0: any

    int modelWidth = 1; // the series code: the first characters
    Field style{};
    Field length{};
    int longLengthDigitAt = -1; // a digit here makes the length one digit longer
    Field units{};
    Field connector{};
    std::string_view fixedConnector{}; // the connector whatever the text says
    Field codeAfterConnector{};
    Field outputCode{};
    Field outputOption{};
    Field optionLetter{};
    Field customModifier{};

    double divisor = 1.0;       // inch lengths are in 1/divisor inches
    double metricDivisor = 1.0; // millimetre lengths are in 1/metricDivisor mm
    double testVoltage = 0.0;   // volts; 0 leaves it

    OutputScheme outputs = OutputScheme::None;
    // Output codes starting with one of these letters are bus outputs
    // (node address or bus value), decoded as such.
    std::string_view busLetters{};
    int outputType = noOutputType; // OutputScheme::Fixed

    // ByLength: the code below and from this stroke length (mm) on.
    double longStrokeFromMm = 0.0;
    std::string_view shortStrokeCode{};
    std::string_view longStrokeCode{};

    // Fixed fields; empty texts and -1 leave the record's field.
    std::string_view fixedStyle{};
    std::string_view fixedUnits{}; // always set before the length is read
    std::string_view fixedCodeAfterConnector{};
    std::string_view fixedOutputCode{};
    std::string_view fixedOutputOption{};
    std::string_view fixedOptionLetter{};
    int fixedSeriesSetting = -1;
    // The fixed fields, the test voltage and a fixed output type are set only
    // once the length has been decoded (else before it).
    bool fixedAfterLength = true;

    // Not from the maker's documents: our own reading, to be confirmed.
    bool assumed = false;
};

// One output code of the shared table: its first one or two characters.
struct OutputCodeEntry {
    std::string_view code;
    int type;
    bool hasRange = false; // start and end below apply
    double start = 0.0;
    double end = 0.0;
    // Third character "2": a second output of this type.
    int dualSecondary = noOutputType;
    // A further third character that gives a second output of another type.
    char otherDualChar = 0;
    int otherDualSecondary = noOutputType;
};

// A seven-character analog code: its first and second characters, and what
// they make of the primary output (type -1 keeps it) and the second one.
struct SevenCharacterForm {
    char first;
    char second;
    int type;
    bool hasRange;
    double start;
    double end;
    int secondary;
};

std::span<const DispatchRule> dispatchRules();
std::span<const DecoderLayout> decoderLayouts();
std::span<const OutputCodeEntry> outputCodes();
std::span<const SevenCharacterForm> sevenCharacterForms();

} // namespace modelnumber
