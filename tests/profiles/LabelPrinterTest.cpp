// The label printer on the real loader with the simulated label library (and
// a build of it without SLPDELETEFONT): the connection from the station's
// configuration, each operation's call with its arguments and the error check
// after it, error codes from the script, and libraries that are missing or
// incomplete.
#include "core/Registry.h"
#include "profiles/SeikoSmartLabelPrinter.h"
#include "support/ReportCapture.h"
#include "support/ScopedEnv.h"
#include "support/TempStation.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// The simulation's test interface, from the same object the printer loads.
class SlpStandIn {
public:
    // Opening the path that OSTREL_SLPAPI42_LIBRARY also names gives this object and the printer
    // one shared copy of the simulation, because dlopen of an already loaded object returns that
    // same object. Scripts set here therefore reach the printer's calls, and the journal read here
    // holds them. RTLD_NOW binds every symbol at once.
    SlpStandIn() {
        handle_ = ::dlopen(SLP_SIM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(handle_, nullptr) << ::dlerror();
        if (handle_ != nullptr) {
            reset_ = reinterpret_cast<void (*)()>(::dlsym(handle_, "OstrelSlpSim_Reset"));
            script_ =
                reinterpret_cast<void (*)(const char*, int, int)>(::dlsym(handle_, "OstrelSlpSim_Script"));
            journal_ = reinterpret_cast<long (*)(char*, long)>(::dlsym(handle_, "OstrelSlpSim_Journal"));
            printed_ = reinterpret_cast<int (*)()>(::dlsym(handle_, "OstrelSlpSim_PrintedLabels"));
            // The object stays loaded while any handle holds it, so journal lines and scripted
            // results from an earlier test could otherwise still be there. Resetting first gives
            // each test an empty journal and the simulation's default answers.
            reset_();
        }
    }
    // Resetting before dlclose keeps this test's scripted failures out of the next test if another
    // handle keeps the object loaded.
    ~SlpStandIn() {
        if (handle_ != nullptr) {
            reset_();
            ::dlclose(handle_);
        }
    }
    // Both copies would hold one handle, and each would reset it and dlclose it.
    SlpStandIn(const SlpStandIn&) = delete;
    SlpStandIn& operator=(const SlpStandIn&) = delete;

    void reset() { reset_(); }
    void script(const char* call, int result, int errorCode) { script_(call, result, errorCode); }
    int printedLabels() const { return printed_(); }
    // The journal's lines from line `from` on.
    std::vector<std::string> lines(std::size_t from = 0) const {
        // Two passes. With a null buffer, the return value is taken as the journal's length. The
        // buffer then gets one extra byte for the terminator, which resize drops. Example: a
        // 20-character journal is read into 21 bytes and trimmed back to 20.
        const long size = journal_(nullptr, 0);
        std::string text(static_cast<std::size_t>(size) + 1, '\0');
        journal_(text.data(), size + 1);
        text.resize(static_cast<std::size_t>(size));
        std::vector<std::string> all;
        std::size_t start = 0;
        // A trailing newline ends the loop without adding an empty last line. For example,
        // "a\nb\n" gives {"a", "b"}.
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            all.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        // `from` is clamped to the line count, so a start past the end gives an empty vector and
        // not an iterator out of range. Callers pass a count taken before an operation, so the
        // result shows only that operation's calls.
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
    }

private:
    void* handle_ = nullptr;
    void (*reset_)() = nullptr;
    void (*script_)(const char*, int, int) = nullptr;
    long (*journal_)(char*, long) = nullptr;
    int (*printed_)() = nullptr;
};

// The Labels key sets all four settings; its dword values are hexadecimal, so 3 and 5 here.
// EmptyLabels has none of the four, so a printer configured from it must fall back on its
// defaults.
const char* const labelKey = "[Labels]\n"
                             "\"SeikoConnection\"=\"USB001\"\n"
                             "\"SeikoPrinterType\"=dword:00000003\n"
                             "\"SeikoLabelType\"=dword:00000005\n"
                             "\"SeikoPortraitMode\"=dword:00000000\n"
                             "\n"
                             "[EmptyLabels]\n"
                             "\"Other\"=\"x\"\n";

class LabelPrinterTest : public ::testing::Test {
protected:
    // SetUp runs after all members are built, so the hive is written to the path that
    // OSTREL_REGISTRY already names.
    void SetUp() override { station_.writeHive(labelKey); }

    // A printer configured from `key`.
    void configure(SeikoSmartLabelPrinter& printer, const char* key) {
        Registry registry;
        // ASSERT in a void helper returns only from the helper. The calling test keeps running
        // with an unconfigured printer, but the failure is already recorded.
        ASSERT_EQ(registry.openKey(key, 0, 0), 1);
        printer.readConfig(&registry);
    }
    static std::string message(const SeikoSmartLabelPrinter& printer) {
        std::string text;
        printer.getMessage(text);
        return text;
    }

    stationtest::TempStation station_;
    ScopedEnv hive_{"OSTREL_REGISTRY", station_.hivePath()};
    ScopedEnv library_{"OSTREL_SLPAPI42_LIBRARY", SLP_SIM_LIBRARY};
    platform::ReportCapture reports_;
    SlpStandIn standIn_;
};

// The journal shows the configured printer type and connection, then label type 5 with portrait
// flag 0, and one error-code query after the last call.
TEST_F(LabelPrinterTest, InitConnectsWithTheConfiguredSettings) {
    SeikoSmartLabelPrinter printer;
    configure(printer, "Labels");
    EXPECT_EQ(printer.init(), 1);
    EXPECT_THAT(standIn_.lines(), ElementsAre(R"(SLPSETPRINTER(3,"USB001") = 1)", "SLPSETLABELTYPE(5,0) = 1",
                                              "SLPGETERRORCODE() = 0"));
    EXPECT_EQ(message(printer), "Label printer connected on 'USB001'");
    EXPECT_THAT(reports_.messages(), IsEmpty());
}

// The simulation refuses an empty connection by default. Scripting both setup calls to succeed
// then exposes the other defaults, which no hive value hides.
TEST_F(LabelPrinterTest, MissingConnectionIsReportedAndTheDefaultsApply) {
    SeikoSmartLabelPrinter printer;
    configure(printer, "EmptyLabels");
    EXPECT_THAT(reports_.messages(),
                ElementsAre("Error getting string value for registry key 'SeikoConnection'. Error = 2"))
        << "only the connection is reported missing";
    EXPECT_EQ(printer.init(), 0);
    EXPECT_THAT(standIn_.lines(), ElementsAre(R"(SLPSETPRINTER(0,"") = 0)", "SLPGETERRORCODE() = 4"))
        << "the printer refuses an empty connection";
    EXPECT_EQ(message(printer), "Label printer error 4");

    // A printer that takes the empty connection shows the other defaults.
    standIn_.script("SLPSETPRINTER", 1, 0);
    standIn_.script("SLPSETLABELTYPE", 1, 0);
    // Counting lines before the second init lets lines(before) leave out the first, failed init.
    const std::size_t before = standIn_.lines().size();
    EXPECT_EQ(printer.init(), 1);
    EXPECT_THAT(standIn_.lines(before), ElementsAre(R"(SLPSETPRINTER(0,"") = 1)", "SLPSETLABELTYPE(0,1) = 1",
                                                    "SLPGETERRORCODE() = 0"))
        << "printer type 0, label type 0, portrait mode 1";
    EXPECT_EQ(message(printer), "Label printer connected on ''");
}

// One step of a label's life: what the test does, what it answers, and the
// calls that reach the library.
struct Step {
    const char* what;
    // The action returns intptr_t so that a font handle and an int result fit the same expected
    // field.
    std::function<std::intptr_t(SeikoSmartLabelPrinter&)> action;
    // For createFont, 0x100 is the handle the simulation returns, which the journal prints as 256.
    std::intptr_t result;
    std::vector<std::string> calls;
};

TEST_F(LabelPrinterTest, EachOperationCallsTheLibraryThenChecksItsError) {
    SeikoSmartLabelPrinter printer;
    configure(printer, "Labels");
    ASSERT_EQ(printer.init(), 1);

    // font is captured by reference and filled by the createFont step, so the later steps rely on
    // the list running in order.
    SeikoSmartLabelPrinter::FontHandle font = nullptr;
    // An arbitrary pointer value: 0x55 shows up as 85 in the journal, which proves the handle is
    // passed through unchanged.
    const auto bitmap = reinterpret_cast<SeikoSmartLabelPrinter::BitmapHandle>(std::uintptr_t{0x55});
    const std::vector<Step> label{
        {"createFont",
         [&](SeikoSmartLabelPrinter& p) {
             font = p.createFont("Liberation Sans", 12, 1);
             return reinterpret_cast<std::intptr_t>(font);
         },
         0x100,
         {R"(SLPCREATEFONT("Liberation Sans",12,1) = 256)", "SLPGETERRORCODE() = 0"}},
        {"newLabel",
         [](SeikoSmartLabelPrinter& p) { return p.newLabel(); },
         1,
         {"SLPNEWLABEL() = 1", "SLPGETERRORCODE() = 0"}},
        {"setBarcodeStyle",
         [](SeikoSmartLabelPrinter& p) { return p.setBarcodeStyle(7, 3); },
         1,
         {"SLPSETBARCODESTYLE(7,3) = 1", "SLPGETERRORCODE() = 0"}},
        {"drawText",
         [&](SeikoSmartLabelPrinter& p) { return p.drawText(10, 20, font, "SN 0042 \"A\""); },
         1,
         {R"(SLPDRAWTEXTXY(10,20,256,"SN 0042 "A"") = 1)", "SLPGETERRORCODE() = 0"}},
        {"drawBarcode",
         [](SeikoSmartLabelPrinter& p) { return p.drawBarcode(30, 40, "0042"); },
         1,
         {R"(SLPDRAWBARCODEXY(30,40,"0042") = 1)", "SLPGETERRORCODE() = 0"}},
        {"drawBitmap",
         [&](SeikoSmartLabelPrinter& p) { return p.drawBitmap(1, 2, bitmap); },
         1,
         {"SLPDRAWBITMAP(1,2,85) = 1", "SLPGETERRORCODE() = 0"}},
        {"printLabel",
         [](SeikoSmartLabelPrinter& p) { return p.printLabel(2); },
         1,
         {"SLPPRINTLABEL(2) = 1", "SLPGETERRORCODE() = 0"}},
        {"deleteFont (no error check)",
         [&](SeikoSmartLabelPrinter& p) {
             // deleteFont returns nothing, so 0 fills the result. Its expected journal has no
             // error-code query after the delete.
             p.deleteFont(font);
             return std::intptr_t{0};
         },
         0,
         {"SLPDELETEFONT(256) = 1"}},
    };
    // Each step is checked only against the journal lines it added itself.
    for (const Step& step : label) {
        const std::size_t before = standIn_.lines().size();
        EXPECT_EQ(step.action(printer), step.result) << step.what;
        EXPECT_THAT(standIn_.lines(before), ElementsAreArray(step.calls)) << step.what;
    }
    // The single printLabel(2) is the only print, and the count of 2 matches its argument.
    EXPECT_EQ(standIn_.printedLabels(), 2);
    // A successful operation leaves the message that init set.
    EXPECT_EQ(message(printer), "Label printer connected on 'USB001'") << "no step failed";
}

TEST_F(LabelPrinterTest, ErrorCodesComeFromTheLibrary) {
    SeikoSmartLabelPrinter printer;
    configure(printer, "Labels");
    ASSERT_EQ(printer.init(), 1);

    // script(call, result, code): SLPPRINTLABEL now returns 0 and leaves error code 17.
    standIn_.script("SLPPRINTLABEL", 0, 17);
    std::size_t before = standIn_.lines().size();
    EXPECT_EQ(printer.newLabel(), 1);
    EXPECT_EQ(printer.printLabel(1), 0);
    EXPECT_THAT(standIn_.lines(before), ElementsAre("SLPNEWLABEL() = 1", "SLPGETERRORCODE() = 0",
                                                    "SLPPRINTLABEL(1) = 0", "SLPGETERRORCODE() = 17"));
    EXPECT_EQ(message(printer), "Label printer error 17");

    // A call that succeeds with an error code left behind still reports it.
    standIn_.script("SLPSETBARCODESTYLE", 1, 23);
    // The call's result and the reported message are independent. The library's result 1 is
    // returned even though the message carries code 23.
    EXPECT_EQ(printer.setBarcodeStyle(1, 2), 1);
    EXPECT_EQ(message(printer), "Label printer error 23");

    // The simulated printer's own complaint: text on a font it never made.
    EXPECT_EQ(printer.drawText(0, 0, nullptr, "x"), 0);
    // Code 3 was never scripted. It is the simulation's own answer for a font it did not create.
    EXPECT_EQ(message(printer), "Label printer error 3");
}

struct InitCase {
    const char* name;
    std::vector<std::pair<const char*, int>> failing; // call, error code (result 0)
    // The whole journal, since each case starts from a reset.
    std::vector<std::string> calls;
    // Empty when the failing call leaves error code 0: a failure without a code sets no message.
    std::string message;
};

TEST_F(LabelPrinterTest, InitStopsAtTheFirstFailingCall) {
    const std::vector<InitCase> cases{
        {"SetPrinterFails",
         {{"SLPSETPRINTER", 9}},
         {R"(SLPSETPRINTER(3,"USB001") = 0)", "SLPGETERRORCODE() = 9"},
         "Label printer error 9"},
        {"SetLabelTypeFails",
         {{"SLPSETLABELTYPE", 11}},
         {R"(SLPSETPRINTER(3,"USB001") = 1)", "SLPSETLABELTYPE(5,0) = 0", "SLPGETERRORCODE() = 11"},
         "Label printer error 11"},
        {"SetLabelTypeFailsWithoutCode",
         {{"SLPSETLABELTYPE", 0}},
         {R"(SLPSETPRINTER(3,"USB001") = 1)", "SLPSETLABELTYPE(5,0) = 0", "SLPGETERRORCODE() = 0"},
         ""},
    };
    // The reset clears the previous case's scripts. Without it, an SLPSETPRINTER failure scripted
    // earlier would stop every later case at the first call.
    for (const InitCase& c : cases) {
        standIn_.reset();
        for (const auto& [call, code] : c.failing) {
            standIn_.script(call, 0, code);
        }
        SeikoSmartLabelPrinter printer;
        configure(printer, "Labels");
        EXPECT_EQ(printer.init(), 0) << c.name;
        EXPECT_THAT(standIn_.lines(), ElementsAreArray(c.calls)) << c.name;
        EXPECT_EQ(message(printer), c.message) << c.name;
    }
}

struct LibraryCase {
    const char* name;
    const char* library;
    std::string message;
};

// Entry points missing from a library give error 127, and a library that does not load gives 126.
// The message names the library by one fixed name whatever path was set.
TEST_F(LabelPrinterTest, MissingOrIncompleteLibraryLeavesThePrinterUnusable) {
    const std::vector<LibraryCase> cases{
        {"NoDeleteFont", SLP_NODELETEFONT_LIBRARY,
         "Error finding entry point 'SLPDELETEFONT' in library 'SLPAPI42.DLL'. Error = 127"},
        // Another maker's library has none of the calls: the lookup names the
        // first in its order and stops there.
        {"NoLabelCalls", OTHER_LIBRARY,
         "Error finding entry point 'SLPDRAWBARCODEXY' in library 'SLPAPI42.DLL'. Error = 127"},
        {"NotThere", "/nonexistent/libslpapi42.so", "Error loading library 'SLPAPI42.DLL'. Error = 126"},
    };
    for (const LibraryCase& c : cases) {
        // Set before the printer is built, so this case's init loads the case's library and not
        // the simulation.
        ScopedEnv library("OSTREL_SLPAPI42_LIBRARY", c.library);
        SeikoSmartLabelPrinter printer;
        configure(printer, "Labels");
        EXPECT_EQ(printer.init(), 0) << c.name;
        EXPECT_EQ(message(printer), c.message) << c.name;
        // Once init has failed, operations return 0 or a null font without reaching any library.
        EXPECT_EQ(printer.newLabel(), 0) << c.name;
        EXPECT_EQ(printer.createFont("Liberation Sans", 12, 0), nullptr) << c.name;
        // deleteFont on a failed printer must leave the init message unchanged, which the next
        // check confirms.
        printer.deleteFont(nullptr);
        EXPECT_EQ(message(printer), c.message) << c.name << ": nothing called after a failed init";
    }
    EXPECT_THAT(standIn_.lines(), IsEmpty());
}

} // namespace
