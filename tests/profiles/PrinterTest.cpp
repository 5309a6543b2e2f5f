// Printer over a backend that records each step and fails where a case says:
// the message of each failure with the failing step's code, the job withdrawn
// whenever it failed part way, the page and the document ended once started.
#include "profiles/Printer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// The number createJob hands out. It shows up in the start call, in any cancel, and in the success
// message.
constexpr int jobNumber = 7;

// What the fake did, and where it fails: the failing step's name (for
// writes "write#N", N counted from 1) and the code it reports.
struct FakeState {
    // Every backend call in order, including calls that fail.
    std::vector<std::string> calls;
    // Steps whose names are listed here fail, and each reports codeOf(name).
    std::vector<std::string> failAt;
    // Counts writes across the whole backend, so "write#2" names the second write.
    int writes = 0;
};

// The code a failing step reports: distinct per step, so a message with the
// wrong step's code shows.
int codeOf(const std::string& step) {
    // 1000 plus the sum of the name's byte values. For example, "page" gives 1000+112+97+103+101 =
    // 1413.
    int code = 1000;
    for (const char c : step) {
        code += static_cast<unsigned char>(c);
    }
    return code;
}

// Every call goes through step, which logs it and may fail it. closePrinter and cancelJob only log
// and cannot fail.
class FakeBackend : public PrinterBackend {
public:
    // The state is shared with the test, so the test can set failAt and read calls after this
    // backend has moved into the Printer.
    explicit FakeBackend(std::shared_ptr<FakeState> state) : state_(std::move(state)) {}

    bool openPrinter(const std::string& name) override { return step("open " + name, "open"); }
    void closePrinter() override { state_->calls.push_back("close"); }
    int createJob(const std::string& title) override {
        // A failed create returns 0 in place of a job number.
        return step("create " + title, "create") ? jobNumber : 0;
    }
    bool startDocument(int job, const std::string& name) override {
        return step("start " + std::to_string(job) + " " + name, "start");
    }
    bool startPage() override { return step("page", "page"); }
    bool write(std::string_view bytes) override {
        std::string hex;
        for (const char c : bytes) {
            char two[4];
            // Four bytes hold the space, two hex digits and the terminator. For example, "AB\r\n"
            // logs as " 41 42 0d 0a".
            std::snprintf(two, sizeof two, " %02x", static_cast<unsigned char>(c));
            hex += two;
        }
        // The counter is incremented before the name is built, so the first write is write#1.
        return step("write" + hex, "write#" + std::to_string(++state_->writes));
    }
    bool endPage() override { return step("endpage", "endpage"); }
    bool finishDocument() override { return step("finish", "finish"); }
    void cancelJob(int job) override { state_->calls.push_back("cancel " + std::to_string(job)); }
    int lastError() const override { return error_; }

private:
    // The call is logged before the failure check, so a failing call still shows in calls.
    bool step(const std::string& call, const std::string& name) {
        state_->calls.push_back(call);
        for (const std::string& failing : state_->failAt) {
            if (failing == name) {
                // error_ is set only on failure and never cleared. lastError keeps the code of the
                // last failing step even after later steps succeed.
                error_ = codeOf(name);
                return false;
            }
        }
        return true;
    }

    std::shared_ptr<FakeState> state_;
    int error_ = 0;
};

// state is declared first, so it already exists when printer's initializer hands the backend the
// same state.
struct PrinterUnderTest {
    std::shared_ptr<FakeState> state = std::make_shared<FakeState>();
    Printer printer{std::make_unique<FakeBackend>(state)};

    std::string message() const {
        std::string text;
        printer.getMessage(text);
        return text;
    }
};

std::string codeText(const std::string& step) {
    return std::to_string(codeOf(step));
}

struct JobCase {
    const char* name;
    std::vector<std::string> failAt;
    int result;
    std::string message;
    std::vector<std::string> calls; // after "open lp1"
};

// The explicit length 2 keeps the embedded NUL and the 0xff byte, which the C-string constructor
// would cut off at the NUL.
const CStringArray lines{"AB\r\n", std::string("\0\xff", 2), "C"};

// The expected calls show which stages still run after a failure. A failed create stops at once. A
// failed start cancels without finishing. A failed page or write still runs finish, then cancel.
// Writing stops at the first failing write.
const std::vector<JobCase> jobCases{
    {"WholeJob",
     {},
     1,
     "Print job 7 sent to printer 'lp1'",
     {"create OstrelTest_RawPrinter", "start 7 OstrelTest_RawPrinter", "page", "write 41 42 0d 0a",
      "write 00 ff", "write 43", "endpage", "finish"}},
    {"CreateFails",
     {"create"},
     0,
     "Printer 'lp1' could not start a document. Error = " + codeText("create"),
     {"create OstrelTest_RawPrinter"}},
    {"StartDocumentFails",
     {"start"},
     0,
     "Printer 'lp1' could not start a document. Error = " + codeText("start"),
     {"create OstrelTest_RawPrinter", "start 7 OstrelTest_RawPrinter", "cancel 7"}},
    {"StartPageFails",
     {"page"},
     0,
     "The printer could not start a page. Error = " + codeText("page"),
     {"create OstrelTest_RawPrinter", "start 7 OstrelTest_RawPrinter", "page", "finish", "cancel 7"}},
    {"SecondWriteFails",
     {"write#2"},
     0,
     "Writing to printer 'lp1' failed. Error = " + codeText("write#2"),
     {"create OstrelTest_RawPrinter", "start 7 OstrelTest_RawPrinter", "page", "write 41 42 0d 0a",
      "write 00 ff", "endpage", "finish", "cancel 7"}},
    {"EndPageFails",
     {"endpage"},
     0,
     "The printer could not end the page. Error = " + codeText("endpage"),
     {"create OstrelTest_RawPrinter", "start 7 OstrelTest_RawPrinter", "page", "write 41 42 0d 0a",
      "write 00 ff", "write 43", "endpage", "finish", "cancel 7"}},
    {"FinishFails",
     {"finish"},
     0,
     "The printer could not end the document. Error = " + codeText("finish"),
     {"create OstrelTest_RawPrinter", "start 7 OstrelTest_RawPrinter", "page", "write 41 42 0d 0a",
      "write 00 ff", "write 43", "endpage", "finish", "cancel 7"}},
    // The first failure is the cause the operator needs to see.
    {"WriteAndFinishFail",
     {"write#1", "finish"},
     0,
     "Writing to printer 'lp1' failed. Error = " + codeText("write#1"),
     {"create OstrelTest_RawPrinter", "start 7 OstrelTest_RawPrinter", "page", "write 41 42 0d 0a", "endpage",
      "finish", "cancel 7"}},
};

class PrinterJobTest : public ::testing::TestWithParam<JobCase> {};

TEST_P(PrinterJobTest, StepsMessageAndCancel) {
    const JobCase& c = GetParam();
    PrinterUnderTest p;
    p.state->failAt = c.failAt;
    // Each case opens "lp1" first, so that open is the first logged call and is prepended below.
    ASSERT_EQ(p.printer.init("lp1"), 1);

    EXPECT_EQ(p.printer.sendStrings(&lines), c.result);
    EXPECT_EQ(p.message(), c.message);
    std::vector<std::string> expected{"open lp1"};
    expected.insert(expected.end(), c.calls.begin(), c.calls.end());
    EXPECT_THAT(p.state->calls, ElementsAreArray(expected));
}

// The name generator uses each case's name as the test name's suffix.
INSTANTIATE_TEST_SUITE_P(Printer, PrinterJobTest, ::testing::ValuesIn(jobCases),
                         [](const ::testing::TestParamInfo<JobCase>& info) { return info.param.name; });

// An empty list still starts and ends a page and a document, and reports a sent job.
TEST(PrinterTest, EmptyListIsAWholeJobWithoutData) {
    PrinterUnderTest p;
    ASSERT_EQ(p.printer.init("lp1"), 1);
    const CStringArray none;
    EXPECT_EQ(p.printer.sendStrings(&none), 1);
    EXPECT_THAT(p.state->calls, ElementsAre("open lp1", "create OstrelTest_RawPrinter",
                                            "start 7 OstrelTest_RawPrinter", "page", "endpage", "finish"));
    EXPECT_EQ(p.message(), "Print job 7 sent to printer 'lp1'");
}

TEST(PrinterTest, PrinterThatDoesNotOpenNamesItselfAndPrintsNothing) {
    PrinterUnderTest p;
    p.state->failAt = {"open"};
    // A failed open names the printer asked for and the open step's code.
    EXPECT_EQ(p.printer.init("Label Desk"), 0);
    EXPECT_EQ(p.message(), "Printer 'Label Desk' could not be opened. Error = " + codeText("open"));

    EXPECT_EQ(p.printer.sendStrings(&lines), 0);
    // After the failed open the name is gone and no backend call is made, so the message has an
    // empty name and code 0.
    EXPECT_EQ(p.message(), "Printer '' could not start a document. Error = 0");
    EXPECT_THAT(p.state->calls, ElementsAre("open Label Desk")) << "no job without a printer";
}

TEST(PrinterTest, OpenPrinterIsKeptUntilClosedOnce) {
    auto state = std::make_shared<FakeState>();
    {
        Printer printer{std::make_unique<FakeBackend>(state)};
        ASSERT_EQ(printer.init("lp1"), 1);
        // While a printer is open, init with another name keeps the open one and makes no new open
        // call.
        EXPECT_EQ(printer.init("lp2"), 1) << "an open printer stays the one in use";
        printer.close();
        // The second close makes no backend call, so only one "close" is logged.
        printer.close();
        ASSERT_EQ(printer.init("lp2"), 1);
    }
    EXPECT_THAT(state->calls, ElementsAre("open lp1", "close", "open lp2", "close"))
        << "the destructor closes the printer still open";
}

} // namespace
