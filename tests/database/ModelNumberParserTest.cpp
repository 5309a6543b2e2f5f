// The model-number parser on a station whose databases are all closed: the
// case table, the dispatch table's coverage by well-formed examples, and the
// operator report for S-style magnets.
#include "ModelNumberCases.h"

#include "core/HostStrings.h"
#include "core/TempHive.h"
#include "database/Database.h"
#include "database/ModelNumberParser.h"
#include "database/ModelNumberTables.h"
#include "profiles/DUTInfo.h"
#include "profiles/DUTInfoFields.h"
#include "support/ReportCapture.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

using modelnumbertest::Case;
using modelnumbertest::cases;

// "a=1 b= message=84 6": a token without "=" continues the value before it.
std::map<std::string, std::string> expectations(std::string_view text) {
    // Tokens are split on whitespace; a token holding '=' starts a field named by the text before
    // its first '=', so 'b=' sets b to an empty string and 'x=a=b' sets x to 'a=b'.
    std::map<std::string, std::string> out;
    std::istringstream in{std::string(text)};
    std::string token;
    std::string last;
    while (in >> token) {
        auto eq = token.find('=');
        if (eq == std::string::npos) {
            // Appends with one space, so a run of spaces inside an expected value collapses to
            // one; a value token before any '=' lands under the empty name.
            out[last] += " " + token;
        } else {
            last = token.substr(0, eq);
            out[last] = token.substr(eq + 1);
        }
    }
    return out;
}

// A station with its four main connections configured empty: closed.
class ClosedStation : public TempHive {
protected:
    void SetUp() override {
        TempHive::SetUp();
        writeHive("[]\n"
                  "\"TesterInfoConnect\"=\"\"\n"
                  "\"ResultsConnect\"=\"\"\n"
                  "\"PartNumToModelNumConnect\"=\"\"\n"
                  "\"PartNumToParameterConnect\"=\"\"\n");
        // Messages as "<id> <arguments>", so rows pin the id and what went in.
        setHostString(84, "84 %d");
        // These ids take a string argument, so their messages read '<id> <text>' and a row can pin
        // the rejected text.
        for (unsigned id : {85U, 86U, 87U, 181U}) {
            setHostString(id, std::to_string(id) + " %s");
        }
    }
    // Database is one process-wide instance; shutting it down before the hive is torn down keeps
    // one test's connections and messages out of the next.
    void TearDown() override {
        Database::shutDown();
        resetHostStrings();
        TempHive::TearDown();
    }

    // The parser reads its input from the record's modelNumber, not from an argument, so the text
    // is stored there first.
    int parse(std::string_view text, DUTInfo& dut, std::string& message) {
        dut.modelNumber = std::string(text);
        return ModelNumberParser().parse(&dut, message);
    }

    ScopedEnv noOverride{"OSTREL_DB", nullptr};
};

// Each case checks the return value, then only the fields its expectation string names; fields it
// leaves out may hold anything.
TEST_F(ClosedStation, CaseTable) {
    // One capture serves the whole loop: its messages are held but not checked here.
    platform::ReportCapture reports; // the S-style note of "O" rows
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        DUTInfo dut;
        std::string message;
        EXPECT_EQ(parse(c.text, dut, message), c.result) << message;
        std::map<std::string, std::string> shown;
        for (const DUTInfoField& f : dutInfoFields(dut)) {
            shown[f.name] = f.text;
        }
        // Added after the fields, so an expectation can pin the parser's message beside them.
        shown["message"] = message;
        for (const auto& [name, value] : expectations(c.expect)) {
            // Checked first because operator[] below would insert an empty entry for a misspelled
            // name and compare against that.
            ASSERT_TRUE(shown.count(name) == 1) << "no field " << name;
            EXPECT_EQ(shown[name], value) << name;
        }
    }
}

// Every length the dispatch sends to a decoder has a well-formed example in
// the case table that decodes (so no layout reads past its texts).
TEST_F(ClosedStation, EveryDispatchRuleHasADecodingExample) {
    std::set<std::pair<int, std::string>> decoded;
    for (const Case& c : cases) {
        // Only decoding examples count, so a rule covered only by failing cases is still reported.
        if (c.result != 1) {
            continue;
        }
        // An empty name means no rule sends this text to a decoder; such texts say nothing about
        // coverage.
        std::string_view decoder = ModelNumberParser::decoderFor(c.text);
        if (!decoder.empty()) {
            decoded.insert({static_cast<int>(c.text.size()), std::string(decoder)});
        }
    }
    // The match is on length and decoder only, so two rules that differ just in prefix are both
    // met by one example.
    for (const modelnumber::DispatchRule& rule : modelnumber::dispatchRules()) {
        EXPECT_TRUE(decoded.count({rule.length, std::string(rule.decoder)}) == 1)
            << "no example of " << rule.length << " characters for decoder " << rule.decoder << " (prefix "
            << rule.prefix << ")";
    }
}

TEST(ModelNumberTables, EveryDecoderHasALayoutWithUsableDivisors) {
    for (const modelnumber::DispatchRule& rule : modelnumber::dispatchRules()) {
        bool found = false;
        for (const modelnumber::DecoderLayout& row : modelnumber::decoderLayouts()) {
            // Keeps scanning after a hit; the outcome is the same as stopping at the first match.
            found = found || row.decoder == rule.decoder;
        }
        EXPECT_TRUE(found) << rule.decoder;
    }
    for (const modelnumber::DecoderLayout& row : modelnumber::decoderLayouts()) {
        EXPECT_GT(row.divisor, 0.0) << row.decoder;
        EXPECT_GT(row.metricDivisor, 0.0) << row.decoder;
        EXPECT_NE(row.length.width, 0) << row.decoder;
    }
}

TEST_F(ClosedStation, SStyleMagnetIsReportedWhateverTheResult) {
    struct Row {
        const char* text;
        int result;
        std::size_t reports;
    };
    const Row rows[] = {
        {"VRO0100MD601A0", 1, 1},
        {"VRO0100MD601X1", 0, 1}, // decoded up to the output
        {"VRS0100MD601A0", 1, 0},
        {"VRO0100MD601", 0, 0}, // never decoded: no style
    };
    // A fresh capture per row keeps report counts from adding up across rows.
    for (const Row& r : rows) {
        platform::ReportCapture reports;
        DUTInfo dut;
        std::string message;
        EXPECT_EQ(parse(r.text, dut, message), r.result) << r.text;
        // ASSERT so that messages()[0] is read only when exactly the expected number arrived.
        ASSERT_EQ(reports.messages().size(), r.reports) << r.text;
        if (r.reports == 1) {
            EXPECT_EQ(reports.messages()[0], "You must use the S-Style Magnet when testing.");
        }
    }
}

// The first parse sets customFlag to 1; the second must bring customFlag, customModifier and
// numberOfOutputs back to their plain values, while salesOrder and serialNumber survive.
TEST_F(ClosedStation, EachParseStartsFromAFreshRecordButKeepsTheIdentity) {
    DUTInfo dut;
    dut.salesOrder = "SO-1";
    dut.serialNumber = "123";
    std::string message;
    ASSERT_EQ(parse("VRS0100MD601A02C03", dut, message), 1);
    ASSERT_EQ(dut.customFlag, 1);
    ASSERT_EQ(parse("VRS0100MD601A0", dut, message), 1) << message;
    EXPECT_EQ(dut.customFlag, 0);
    EXPECT_EQ(dut.customModifier, "");
    EXPECT_EQ(dut.numberOfOutputs, 1);
    EXPECT_EQ(dut.salesOrder, "SO-1");
    EXPECT_EQ(dut.serialNumber, "123");
    EXPECT_EQ(dut.modelNumber, "VRS0100MD601A0");
}

// With the format set in SetUp, message 84 with argument 0 reads '84 0'.
TEST_F(ClosedStation, NullRecordIsRefused) {
    std::string message;
    EXPECT_EQ(ModelNumberParser().parse(nullptr, message), 0);
    EXPECT_EQ(message, "84 0");
}

} // namespace
