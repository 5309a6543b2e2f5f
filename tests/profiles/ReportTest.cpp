// The profile's report: header lines, results block and the HTML file, byte for byte against
// golden files, with the station application's log from message 1080, the report folder and
// what becomes of bad texts, missing folders and a file that cannot be written.
#include "core/StationFixture.h"

#include "core/HostStrings.h"
#include "core/Registry.h"
#include "core/StationMessages.h"
#include "core/TestManager.h"
#include "profiles/BaseResult.h"
#include "profiles/BaseTestProfile.h"
#include "profiles/TestCodeInterpreters.h"
#include "support/ScopedEnv.h"
#include "support/ScriptedStationHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using stationtest::ScriptedStationHost;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

namespace fs = std::filesystem;

// Opens protected members of BaseTestProfile to the tests. The setters write the flags, report
// style, start second and report name directly, so a test can change them between reports without
// going through the registry.
class ReportProfile : public BaseTestProfile {
public:
    using BaseTestProfile::result;
    void setFlags(std::uint32_t value) { flags = value; }
    void setStyle(int style) { reportStyle = style; }
    void setStart(std::int64_t seconds) { startTime = seconds; }
    void setReportName(const std::string& name) { reportName = name; }
    // Collects the messages the profile has queued through getMessages. The tests expect an empty
    // array after every report that was written without trouble.
    CStringArray drain() {
        CStringArray out;
        getMessages(&out);
        return out;
    }
};

// Returns the file names in a folder, sorted so that ElementsAre does not depend on directory
// order. A folder that does not exist yields an empty list, and directory_iterator is never
// reached for it.
std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    if (fs::exists(dir)) {
        for (const auto& entry : fs::directory_iterator(dir)) {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Forty dashes. The header block ends with this line, and the log lines taken into the report
// start after the first such line in the log.
const std::string separator(40, '-');

// The left column's header part of the reported device (DUT 2), as the golden files hold it.
const std::string headerColumn =
    "Test: Stroke &amp; &lt;Linearity&gt;<br>Started: 11/14/2023 10:13:20 PM<br>"
    "Operator: Ann &quot;QA&quot;<br>Station: ST-4<br>Model Number = M-100<br>"
    "Serial Number = S1<br>DUT 2 Model = M-100<br>DUT 2 Order = SO &quot;2&quot;<br>"
    "DUT 2 Serial = S&lt;2&gt;&amp;<br>" +
    separator + "<br>";

// The name of DUT 2's own copy: its serial made safe for a file name and the start time.
const std::string deviceCopy = "TestReport_S_2___20231114-221320.html";

// Each test starts with profile 0 read from a written hive, two DUTs, a fixed start second and a
// six-line log that the host hands out on message 1080.
class ReportTest : public StationFixture {
protected:
    void SetUp() override {
        StationFixture::SetUp();
        reportDir = fs::path(dir_) / "reports";
        dataHome = fs::path(dir_) / "data";
        fs::create_directories(reportDir);
        // TZ=UTC0 makes the start second print the same start text and copy name wherever the
        // golden files are compared.
        zone = std::make_unique<ScopedEnv>("TZ", "UTC0");
        // XDG_DATA_HOME points into the test folder, so the fallback report folder of
        // ReportFolderFromReportName is created there.
        data = std::make_unique<ScopedEnv>("XDG_DATA_HOME", dataHome.string());
        // The hive must exist before readConfig below. stationKeys calls the virtual
        // profileValues, and because SetUp runs after construction, a derived fixture's override
        // would take effect here.
        writeHive(stationKeys());
        // Fixed texts: the golden files do not follow changes of the built-in wording. One
        // carries markup of its own, which the report keeps.
        for (const auto& [id, text] : std::vector<std::pair<unsigned, const char*>>{
                 {67, "Test: %s"},
                 {130, "Started: %s"},
                 {82, "Operator: %s"},
                 {83, "Station: %s"},
                 {131, "DUT %d Model = %s"},
                 {235, "DUT %d Order = %s"},
                 {132, "DUT %d Serial = %s"},
                 {117, "Pass"},
                 {320, "Passed on retest"},
                 {15, "N/A"},
                 {137, "Fail"},
                 {138, "<b>Status</b>: %s"},
                 {136, "Value: %s %s"},
                 {139, "Limits: %s to %s %s"},
                 {118, "Fail: Linearity"},
                 {134, "Cannot write %s: %s"},
             }) {
            setHostString(id, text);
        }
        // With the host as main window, the report asks it for the log on message 1080. Without
        // one, no log is fetched, as WithoutAMainWindowTheReportHasNoLogLines shows.
        platform::setMainWindow(&host);
        // On message 1080, wParam carries a CStringArray pointer. The handler notes whether the
        // array came in empty, then replaces its contents with the current log, so a test that
        // assigns log before printReport changes what the report gets. Every message returns 0.
        host.setSendHandler([this](const ScriptedStationHost::Record& message) -> std::intptr_t {
            if (message.message == msgFillReportLog) {
                auto* lines = reinterpret_cast<CStringArray*>(message.wParam);
                logArrivedEmpty = lines->empty();
                *lines = log;
            }
            return 0;
        });
        // The quotes in the operator name check escaping: the golden header holds them as &quot;.
        TestManager::instance()->setUser("Ann \"QA\"");

        profile = std::make_unique<ReportProfile>();
        Registry key;
        // A fatal failure here ends SetUp, and the test body then does not run on a profile
        // without configuration.
        ASSERT_EQ(key.openTestProfileKey(0, 0), 1);
        profile->readConfig(&key);
        profile->setDUTCount(2);
        profile->setStart(1700000000);
        *profile->getDUTInfo(0) = DUTInfo();
        profile->getDUTInfo(0)->modelNumber = "M-100";
        profile->getDUTInfo(0)->serialNumber = "S1";
        profile->getDUTInfo(0)->salesOrder = "SO1";
        profile->getDUTInfo(1)->modelNumber = "M-100";
        // The serial carries <, > and & for two checks. The report shows it escaped, and the
        // device copy's name replaces each of the three with an underscore, so S<2>& becomes
        // S_2__, followed by the underscore before the time.
        profile->getDUTInfo(1)->serialNumber = "S<2>&";
        profile->getDUTInfo(1)->salesOrder = "SO \"2\"";
        SensorTestCode codes;
        // DUT 2's test code is set through SensorTestCode before any report, because the status
        // paragraph follows the test code.
        codes.init(profile->getTestCode(1));
        codes.setCode(10);
        // Results of DUT 2: passed, above its limit, disabled, never set, without limits
        // (database mode with no look-up installed), below its warning limit.
        profile->result(0, 1)->setValue(1.25);
        profile->result(1, 1)->setValue(3.0);
        profile->result(4, 1)->setValue(4.5);
        profile->result(5, 1)->setValue(0.5);
        // Drops whatever reading the configuration left in the report capture, so a test sees only
        // what its own calls produce.
        reports->clear();
    }
    void TearDown() override {
        // The profile goes first, while host strings, TZ and XDG_DATA_HOME are still in place; the
        // ScopedEnv objects then restore the two variables in reverse order of setting.
        profile.reset();
        resetHostStrings();
        data.reset();
        zone.reset();
        StationFixture::TearDown();
    }

    // ReportName names the test's report folder. Flags holds 0x800, which per
    // LogLinesAfterTheFirstSeparatorFilteredByDevice limits the log to the reported device's own
    // DUT lines.
    virtual std::string profileValues() {
        return "\"ReportName\"=\"" + reportDir.string() + "\"\n\"Flags\"=dword:00000800\n";
    }

    std::string stationKeys() {
        // Builds one result section under the DUT1 key, which is the second device, called DUT 2
        // in the report texts.
        const auto result = [](int number, const std::string& values) {
            return "[TestProfiles\\TestProfile0\\Results\\DUT1\\Result" + std::to_string(number) + "]\n" +
                   values + "\n";
        };
        // Error limits 0.5 to 2, shared by results 0, 1 and 3: result 0 at 1.25 lies inside them,
        // result 1 at 3.0 lies above.
        const std::string limits = "\"ErrorLow\"=\"0.5\"\n\"ErrorHigh\"=\"2\"\n";
        // The profile description carries & and <, so the report header shows their escaped forms.
        return "[]\n\"StationID\"=\"ST-4\"\n\n"
               "[TestProfiles\\TestProfile0]\n\"Description_Lang0\"=\"Stroke & <Linearity>\"\n" +
               profileValues() + "\n" +
               result(0, "\"Enabled\"=dword:00000001\n\"Description_Lang0\"=\"Linearity <a&b>\"\n"
                         "\"Unit\"=dword:00000000\n" +
                             limits) +
               result(
                   1,
                   "\"Enabled\"=dword:00000001\n\"Description_Lang0\"=\"Offset\"\n\"Unit\"=dword:00000000\n" +
                       limits) +
               result(2, "\"Enabled\"=dword:00000000\n\"Description_Lang0\"=\"Hidden\"\n") +
               result(3, "\"Enabled\"=dword:00000001\n\"Description_Lang0\"=\"Untouched\"\n"
                         "\"Unit\"=dword:00000000\n" +
                             limits) +
               result(
                   4,
                   "\"Enabled\"=dword:00000001\n\"Description_Lang0\"=\"FromDb\"\n\"Unit\"=dword:00000000\n"
                   "\"Mode\"=dword:00000001\n\"DatabaseField\"=\"F\"\n") +
               result(
                   5,
                   "\"Enabled\"=dword:00000001\n\"Description_Lang0\"=\"Warned\"\n\"Unit\"=dword:00000009\n"
                   "\"ErrorLow\"=\"0\"\n\"WarningLow\"=\"0.01\"\n\"ErrorHigh\"=\"10\"\n");
    }

    // The left column of the report file.
    static std::string leftColumn(const std::string& html) {
        // Lines in the report end with a lone \r, so the markers include it.
        const std::string open = "<p class=\"left\">\r";
        const std::size_t start = html.find(open);
        const std::size_t end = html.find("</p>\r<p class=\"right\">");
        // Without both markers the caller gets a text that no expectation matches, and substr is
        // never called with npos.
        if (start == std::string::npos || end == std::string::npos) {
            return "(no column)";
        }
        return html.substr(start + open.size(), end - start - open.size());
    }

    ScriptedStationHost host;
    std::unique_ptr<ReportProfile> profile;
    std::unique_ptr<ScopedEnv> zone;
    std::unique_ptr<ScopedEnv> data;
    fs::path reportDir;
    fs::path dataHome;
    // The first line stands before the first separator and is never reported. With flag 0x800, the
    // bare "DUT" line is dropped for either device while "Summary & done" is kept, as the log
    // cases show.
    CStringArray log{"before the run",    separator, "DUT 1 reading 5",
                     "DUT 2 reading <7>", "DUT",     "Summary & done"};
    // Set by the host's handler on message 1080; true means the array arrived empty.
    bool logArrivedEmpty = false;
};

// The same start second gives every style the same copy name. Each later report therefore adds _1,
// _2 and _3 instead of replacing an earlier copy, while TestReport.html is rewritten each time.
TEST_F(ReportTest, EachStyleWritesItsGoldenFileAndFreshDeviceCopies) {
    const int styles[] = {0, 1, 2, 7};
    for (std::size_t i = 0; i < std::size(styles); ++i) {
        SCOPED_TRACE("style " + std::to_string(styles[i]));
        // Clears the host's records so the count below holds only this report's messages.
        host.clearRecords();
        profile->setStyle(styles[i]);
        profile->printReport(1, 1);

        const std::string golden =
            readFile(fs::path(REPORT_GOLDEN_DIR) / ("report_style" + std::to_string(styles[i]) + ".html"));
        ASSERT_FALSE(golden.empty());
        EXPECT_EQ(readFile(reportDir / "TestReport.html"), golden);
        // Every report also keeps a copy of its own: the earlier ones are never overwritten.
        const std::string copy =
            i == 0 ? deviceCopy : "TestReport_S_2___20231114-221320_" + std::to_string(i) + ".html";
        EXPECT_EQ(readFile(reportDir / copy), golden);
        EXPECT_THAT(profile->drain(), IsEmpty());

        // 1080 is sent once with an emptied array; 1083 and 1084 are posted with the profile.
        const auto all = host.records();
        ASSERT_EQ(all.size(), 3U);
        EXPECT_EQ(all[0].message, msgFillReportLog);
        EXPECT_TRUE(all[0].sent);
        EXPECT_EQ(all[0].lParam, 0);
        EXPECT_TRUE(logArrivedEmpty);
        // The posted messages carry the profile's address in wParam, compared here as an unsigned
        // integer.
        const auto self = reinterpret_cast<std::uintptr_t>(profile.get());
        EXPECT_EQ(all[1].message, msgReportUpToGraph);
        EXPECT_EQ(all[2].message, msgReportFinished);
        for (const auto& posted : {all[1], all[2]}) {
            EXPECT_FALSE(posted.sent);
            EXPECT_EQ(posted.wParam, self);
            EXPECT_EQ(posted.lParam, 0);
        }
    }
    // One shared TestReport.html plus one copy per style: 1 + 4 = 5 files.
    EXPECT_EQ(filesIn(reportDir).size(), 1U + std::size(styles));
}

TEST_F(ReportTest, HeaderLinesArePlainTextAndCountedByDeviceAndFlag) {
    struct Case {
        int dut;
        std::uint32_t flags;
        std::size_t lines;
    };
    // The header has six common lines (test, start, operator, station, model, serial), three lines
    // per device, and the separator. -1 covers both devices: 6 + 2×3 + 1 = 13. One device gives 6
    // + 3 + 1 = 10. Flag 0x40 leaves only the common lines, 6 + 1 = 7, for either choice.
    const Case cases[] = {{-1, 0, 13}, {1, 0, 10}, {-1, 0x40, 7}, {1, 0x40, 7}, {0, 0x800, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE("dut " + std::to_string(c.dut) + " flags " + std::to_string(c.flags));
        profile->setFlags(c.flags);
        // The sizes above hold only if the header replaces this left-over line rather than
        // appending after it.
        CStringArray lines{"left over"};
        profile->generateReportHeader(&lines, c.dut);
        ASSERT_EQ(lines.size(), c.lines);
        EXPECT_EQ(lines.back(), separator);
        EXPECT_EQ(lines[0], "Test: Stroke & <Linearity>");
        EXPECT_EQ(lines[2], "Operator: Ann \"QA\"");
        EXPECT_EQ(lines[4], "Model Number = M-100");
        EXPECT_EQ(lines[5], "Serial Number = S1");
    }
    profile->setFlags(0);
    CStringArray lines;
    profile->generateReportHeader(&lines, -1);
    // Skips the six common lines and the closing separator, leaving the device lines in DUT order,
    // unescaped.
    EXPECT_THAT(std::vector<std::string>(lines.begin() + 6, lines.end() - 1),
                ElementsAre("DUT 1 Model = M-100", "DUT 1 Order = SO1", "DUT 1 Serial = S1",
                            "DUT 2 Model = M-100", "DUT 2 Order = SO \"2\"", "DUT 2 Serial = S<2>&"));
}

TEST_F(ReportTest, ResultsBlockIsAppended) {
    std::string text = "kept ";
    // The block is appended after the existing "kept ". The description is escaped, while the
    // markup carried by text 138 stays as it is.
    profile->generateResultsReport(1, text);
    EXPECT_EQ(text.rfind("kept Linearity &lt;a&amp;b&gt; - <b>Status</b>: Pass<br>", 0), 0U) << text;
    std::string none = "kept";
    // DUT 1 has no results, 4 lies beyond the two devices, and -1 names none; none of the three
    // adds anything.
    profile->generateResultsReport(0, none); // DUT 1 has no results
    profile->generateResultsReport(4, none);
    profile->generateResultsReport(-1, none);
    EXPECT_EQ(none, "kept");
}

TEST_F(ReportTest, LogLinesAfterTheFirstSeparatorFilteredByDevice) {
    struct Case {
        const char* what;
        std::uint32_t flags;
        int dut;
        CStringArray log;
        std::string expected; // the column after the header
    };
    const Case cases[] = {
        {"only the device's own DUT lines", 0x800, 1, log,
         "DUT 2 reading &lt;7&gt;<br>Summary &amp; done<br>"},
        {"every line without the flag", 0, 1, log,
         "DUT 1 reading 5<br>DUT 2 reading &lt;7&gt;<br>DUT<br>Summary &amp; done<br>"},
        {"no separator, no log", 0, 1, {"DUT 2 a", "b"}, ""},
        {"lines after the first separator, the second one too",
         0,
         1,
         {"a", separator, "b", separator, "c"},
         "b<br>" + separator + "<br>c<br>"},
        {"DUT 1 keeps its own", 0x800, 0, log, "DUT 1 reading 5<br>Summary &amp; done<br>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        profile->setFlags(c.flags);
        // log is the fixture member the host handler copies from, so this case's report sees
        // c.log.
        log = c.log;
        profile->printReport(c.dut, 1);
        const std::string column = leftColumn(readFile(reportDir / "TestReport.html"));
        // The column always holds at least the header, so it is longer than expected even when
        // expected is empty.
        ASSERT_GT(column.size(), c.expected.size());
        // The first separator in the column is the header's own. The log part must start right
        // after it and its <br> (40 + 4 characters), so the case's text is the whole log part and
        // not just its tail; with no separator in the log, the column ends at the header's
        // separator.
        EXPECT_EQ(column.substr(column.size() - c.expected.size()), c.expected);
        EXPECT_EQ(column.find(separator + "<br>") + separator.size() + 4, column.size() - c.expected.size())
            << column;
    }
}

// With no main window, message 1080 is not sent, so the left column is exactly the header and no
// message is queued.
TEST_F(ReportTest, WithoutAMainWindowTheReportHasNoLogLines) {
    platform::setMainWindow(nullptr);
    profile->printReport(1, 1);
    EXPECT_EQ(leftColumn(readFile(reportDir / "TestReport.html")), headerColumn);
    EXPECT_THAT(profile->drain(), IsEmpty());
}

TEST_F(ReportTest, StatusParagraphFollowsTheTestCode) {
    struct Case {
        const char* what;
        int stringID;
        int passed;
        std::string expected; // between the title and the left column
    };
    // Text 117 gives a passing paragraph even when passed is 0, and 118 a failing one. A string ID
    // of -1, or one without a text, leaves no status paragraph at all.
    const Case cases[] = {
        {"passed", 117, 1, "<p class=\"statusPass\">\rStatus: Pass"},
        {"a retest pass with a text of its own", 320, 1,
         "<p class=\"statusPass\">\rStatus: Passed on retest"},
        {"the text Pass alone", 117, 0, "<p class=\"statusPass\">\rStatus: Pass"},
        {"failed", 118, 0, "<p class=\"statusFail\">\rStatus: Fail: Linearity"},
        {"no code set", -1, 0, ""},
        {"a code without a text", 99999, 0, ""},
    };
    // Ends right where the status paragraph would begin.
    const std::string title = "Ostrel Razezav Test Report</h1>\r";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only DUT 2's test code changes; each case prints a fresh report over the last one.
        profile->getTestCode(1)->stringID = c.stringID;
        profile->getTestCode(1)->passed = c.passed;
        profile->printReport(1, 1);
        const std::string html = readFile(reportDir / "TestReport.html");
        const std::size_t start = html.find(title) + title.size();
        EXPECT_EQ(html.substr(start, html.find("\r</p>\r<p class=\"left\">") - start), c.expected);
    }
}

TEST_F(ReportTest, ReportFolderFromReportName) {
    // The folder used when the report name cannot be used here, below the XDG_DATA_HOME set in
    // SetUp.
    const fs::path fallback = dataHome / "ostrel" / "reports";
    struct Case {
        const char* what;
        const char* name;  // none: the profile's default
        fs::path folder;   // where the reports land (empty: nowhere)
        bool toldFallback; // one message about the Windows path
    };
    // The default name lands in the fallback silently. A drive path and a share also land there,
    // with one message naming both. An empty name writes nothing anywhere and sends nothing to the
    // host.
    const Case cases[] = {
        {"the default", nullptr, fallback, false},
        {"a Windows drive path", "I:\\APPS\\OstrelTest\\Reports\\LinearityTestReport_LargeFont.html",
         fallback, true},
        {"a network share", "\\\\server\\reports", fallback, true},
        {"an empty value", "", {}, false},
        {"a folder", nullptr, reportDir, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty fallback and an empty report folder.
        fs::remove_all(fallback);
        fs::remove_all(reportDir);
        fs::create_directories(reportDir);
        host.clearRecords();
        // A new profile without readConfig, so the report name is the default unless set below.
        // Only DUT 1's serial is set, and it appears in the copy names.
        profile = std::make_unique<ReportProfile>();
        profile->setStart(1700000000);
        profile->getDUTInfo(0)->serialNumber = "S1";
        if (c.name != nullptr) {
            profile->setReportName(c.name);
        } else if (c.folder == reportDir) {
            profile->setReportName(reportDir.string());
        }
        // Two reports give the shared file, one copy, and a second copy ending in _1.
        profile->printReport(0, 1);
        profile->printReport(0, 1);
        if (c.folder.empty()) {
            EXPECT_THAT(filesIn(reportDir), IsEmpty());
            EXPECT_FALSE(fs::exists(fallback));
            EXPECT_THAT(host.records(), IsEmpty());
        } else {
            EXPECT_THAT(filesIn(c.folder),
                        ElementsAre("TestReport.html", "TestReport_S1_20231114-221320.html",
                                    "TestReport_S1_20231114-221320_1.html"));
            // One "report finished" message per report written.
            EXPECT_EQ(host.records(msgReportFinished).size(), 2U);
        }
        const CStringArray messages = profile->drain();
        if (c.toldFallback) {
            ASSERT_EQ(messages.size(), 1U);
            EXPECT_THAT(messages[0], HasSubstr(c.name));
            EXPECT_THAT(messages[0], HasSubstr(fallback.string()));
        } else {
            EXPECT_THAT(messages, IsEmpty());
        }
    }
}

TEST_F(ReportTest, AFolderThatCannotBeOpenedIsOneMessageAndNothingElse) {
    const fs::path missing = reportDir / "missing";
    profile->setReportName(missing.string());
    profile->printReport(1, 1);
    // Exactly one message names the file it tried. The host records stay empty, so message 1080 is
    // not sent either, and the folder is not created.
    EXPECT_THAT(profile->drain(),
                ElementsAre("Error opening file " + (missing / "TestReport.html").string()));
    EXPECT_THAT(host.records(), IsEmpty());
    EXPECT_FALSE(fs::exists(missing));
}

// The report folder on a "full disk": files may not grow beyond a few bytes while the report
// is written (SIGXFSZ ignored, so the write fails with EFBIG as it would with ENOSPC).
TEST_F(ReportTest, AFailedWriteLeavesTheOldReportAndNoCopy) {
    {
        // An old report that the failed write must leave as it is.
        std::ofstream old(reportDir / "TestReport.html", std::ios::binary);
        old << "report of the device before";
    }
    // Ignoring SIGXFSZ keeps the process alive when a write passes the size limit; the write then
    // fails with EFBIG.
    const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit drops to 512 bytes; the hard limit stays, so the saved value can be
    // restored below.
    small.rlim_cur = 512;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    profile->printReport(1, 1);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previousHandler);

    // The old content is still whole after the failed write, and neither a copy nor any other file
    // is left in the folder.
    EXPECT_EQ(readFile(reportDir / "TestReport.html"), "report of the device before");
    EXPECT_THAT(filesIn(reportDir), ElementsAre("TestReport.html"));
    // One message per file, in order: the shared report, then the device copy, each with the
    // system's text for EFBIG.
    EXPECT_THAT(profile->drain(),
                ElementsAre("Cannot write " + (reportDir / "TestReport.html").string() + ": File too large",
                            "Cannot write " + (reportDir / deviceCopy).string() + ": File too large"));
    // No "report finished": the application must not print the old report as this one.
    EXPECT_THAT(host.records(msgReportFinished), IsEmpty());
}

} // namespace
