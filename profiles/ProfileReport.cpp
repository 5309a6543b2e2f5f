// The profile's report: the header lines, the results block and the HTML
// report written into the report folder.
#include "profiles/ProfileReport.h"

#include "core/HostStrings.h"
#include "core/LanguageManager.h"
#include "core/StationHost.h"
#include "core/StationMessages.h"
#include "core/TestManager.h"
#include "platform/MessageTarget.h"
#include "platform/Numbers.h"
#include "platform/OutputFile.h"
#include "platform/Paths.h"
#include "platform/TimeText.h"
#include "profiles/BaseResult.h"
#include "profiles/BaseTestProfile.h"

#include <cctype>
#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// generateReportHeader ends with this line, and buildReportHtml drops the application log up to
// and including its first copy of it.
constexpr const char* reportSeparator = "----------------------------------------";
// This copy is replaced on each print; the device's own copy takes a free numbered name instead.
constexpr const char* reportFileName = "TestReport.html";
// The device's own copy: TestReport_<serial>_<start time>.html.
constexpr const char* deviceReportTimeFormat = "%Y%m%d-%H%M%S";
// Serial numbers are cut to this many characters before they are sanitised.
constexpr std::size_t deviceNameLimit = 64;
// Separates the status, value and limits lines of one result in the results block.
constexpr const char* indent = "<br>&nbsp;&nbsp;&nbsp;&nbsp;";

// Host texts of the header and the results block.
constexpr unsigned textTest = 67;
constexpr unsigned textStartTime = 130;
constexpr unsigned textOperator = 82;
constexpr unsigned textStation = 83;
constexpr unsigned textDUTModel = 131;
constexpr unsigned textDUTSalesOrder = 235;
constexpr unsigned textDUTSerial = 132;
constexpr unsigned textPass = 117;
constexpr unsigned textNotAvailable = 15;
constexpr unsigned textFail = 137;
constexpr unsigned textStatus = 138;
constexpr unsigned textValue = 136;
constexpr unsigned textLimits = 139;
constexpr unsigned textWriteFailed = 134;

// The head of each "ReportStyle" (others have none) and the graph paragraph.
const char* reportHead(int style) {
    // Styles 0 to 2 each link their own stylesheet; with any other style the report starts
    // directly with reportTitle.
    switch (style) {
    case 0:
        return "<html>\n<head>\n\t<title> Ostrel Razezav Test Report</title>\r\t<link rel=\"stylesheet\" "
               "href=\"LargeFont style.css\">\r";
    case 1:
        return "<html>\n<head>\n\t<title> Ostrel Razezav Test Report</title>\r\t<link rel=\"stylesheet\" "
               "href=\"SmallFont style.css\">\r";
    case 2:
        return "<html>\n<head>\n\t<title> Ostrel Razezav Test Report</title>\r\t<link rel=\"stylesheet\" "
               "href=\"KYSig style.css\">\r";
    default:
        return "";
    }
}

const char* reportGraph(int style) {
    // Styles 0 and 1 share the linearity graph and style 2 shows the return signal graph; each
    // string also closes body and html.
    switch (style) {
    case 0:
    case 1:
        return "</p>\r<p class=\"graph\">\r<img src=\"graph.bmp\" alt=\"Linearity Graph\" height=\"305\" "
               "width=\"1049\"> \r</p>\r</body>\r</html>";
    case 2:
        return "</p>\r<p class=\"graph\">\r<img src=\"returnsignalGraphLarge.bmp\" alt=\"Return Signal "
               "Graph\" "
               "height=\"600\" width=\"1049\"> \r</p>\r</body>\r</html>";
    default:
        return "";
    }
}

constexpr const char* reportTitle =
    "</head>\r<body>\r<h1><img src=\"OstrelLogo_and_R_ PMS200C.jpg\" alt=\"Ostrel Razezav\" height=\"50\" "
    "width=\"54\">Ostrel Razezav Test Report</h1>\r";

// The serial number as part of a file name: letters, digits, '-', '_' and
// '.'; anything else (a '/' above all) becomes '_'.
std::string fileNamePart(const std::string& text) {
    std::string part;
    // As an example, "AB/12 x" becomes "AB_12_x".
    for (char c : text.substr(0, deviceNameLimit)) {
        const auto u = static_cast<unsigned char>(c);
        part += (std::isalnum(u) != 0 || c == '-' || c == '_' || c == '.') ? c : '_';
    }
    return part;
}

} // namespace

std::string defaultReportFolder() {
    // printReport creates this folder when it is the one in use; a configured folder is used as it
    // is.
    return (fs::path(platform::userDataDir()) / "ostrel" / "reports").string();
}

// As an example, a<b & 'c' becomes a&lt;b &amp; &#39;c&#39;.
std::string escapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// C:\Reports and \\host\share count as Windows paths; /srv/reports does not.
bool isWindowsPath(std::string_view path) {
    const bool driveLetter =
        path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) != 0 && path[1] == ':';
    return driveLetter || path.starts_with("\\\\");
}

void BaseTestProfile::generateReportHeader(CStringArray* lines, int dut) {
    if (lines == nullptr) {
        return;
    }
    // The array is emptied first, so afterwards it holds only this header.
    lines->clear();
    std::string startText;
    getTestStartTimeString(startText);
    std::string user;
    std::string station;
    TestManager::instance()->getUser(user);
    TestManager::instance()->getStationID(station);
    lines->push_back(formatHostMessage(textTest, description));
    lines->push_back(formatHostMessage(textStartTime, startText));
    lines->push_back(formatHostMessage(textOperator, user));
    lines->push_back(formatHostMessage(textStation, station));
    // These two lines come from place 0, whatever dut is asked for.
    lines->push_back(formatHostText("Model Number = %s", {dutInfo[0].modelNumber}));
    lines->push_back(formatHostText("Serial Number = %s", {dutInfo[0].serialNumber}));
    if ((flags & flagNoDUTLinesInHeader) == 0) {
        // A dut of -1 means all active places: with activeDUTs() at 3 the loop covers places 0 to
        // 2. Any other dut covers that one place only, and the loop stays below dutPlaces.
        const int first = dut == -1 ? 0 : dut;
        const int last = dut == -1 ? activeDUTs() - 1 : dut;
        for (int place = std::max(first, 0); place <= last && place < dutPlaces; ++place) {
            const DUTInfo& record = dutInfo[place];
            lines->push_back(formatHostMessage(textDUTModel, place + 1, record.modelNumber));
            lines->push_back(formatHostMessage(textDUTSalesOrder, place + 1, record.salesOrder));
            lines->push_back(formatHostMessage(textDUTSerial, place + 1, record.serialNumber));
        }
    }
    lines->push_back(reportSeparator);
}

void BaseTestProfile::generateResultsReport(int dut, std::string& out) {
    // An out-of-range dut adds nothing to out.
    if (dut < 0 || dut >= dutPlaces) {
        return;
    }
    for (CObject* item : results[dut]) {
        const auto* entry = static_cast<const BaseResult*>(item);
        if (entry->isEnabled() != 1) {
            continue;
        }
        std::string description;
        std::string value;
        std::string unit;
        std::string low;
        std::string high;
        entry->getDescription(description);
        entry->getValue(value);
        entry->getUnitString(unit);
        entry->getLimits(low, high);
        std::string statusText;
        // Warning statuses count as passed, a result not yet evaluated gets an empty status text,
        // and every status not listed counts as failed.
        switch (entry->getStatus()) {
        case BaseResult::statusNotEvaluated:
            break;
        case BaseResult::statusPassed:
        case BaseResult::statusBelowWarningLow:
        case BaseResult::statusAboveWarningHigh:
            statusText = hostString(textPass);
            break;
        case BaseResult::statusNoLimits:
            statusText = hostString(textNotAvailable);
            break;
        default:
            statusText = hostString(textFail);
        }
        // The host texts keep their markup; the result's own texts are escaped.
        out += escapeHtml(description) + " - ";
        out += formatHostMessage(textStatus, statusText) + indent;
        out += formatHostMessage(textValue, escapeHtml(value), unit) + indent;
        out += formatHostMessage(textLimits, escapeHtml(low), escapeHtml(high), unit) + "<br><br>";
    }
}

std::string BaseTestProfile::getReportFolder() {
    // An empty ReportName gives no folder, and printReport then writes nothing.
    if (reportName.empty()) {
        return {};
    }
    if (!isWindowsPath(reportName)) {
        return reportName;
    }
    std::string fallback = defaultReportFolder();
    // The fallback is reported once per profile object.
    if (!reportFolderFallbackTold) {
        reportFolderFallbackTold = true;
        putMsg(platform::formatC("ReportName '%s' is a Windows path; reports go to '%s'.", reportName.c_str(),
                                 fallback.c_str()));
    }
    return fallback;
}

std::string BaseTestProfile::buildReportHtml(int dut) {
    std::string html = reportHead(reportStyle);
    html += reportTitle;

    const TestCode& outcome = testCodes[dut];
    std::string outcomeText;
    // A negative stringID, or a text that cannot be loaded, leaves the status line out.
    if (outcome.stringID >= 0 && loadString(static_cast<unsigned>(outcome.stringID), outcomeText)) {
        // A passed device shows as passed even when its outcome text is not
        // exactly "Pass" (a retest pass, another language).
        const bool passed = outcomeText == "Pass" || outcome.passed == 1;
        html += passed ? "<p class=\"statusPass\">\r" : "<p class=\"statusFail\">\r";
        html += "Status: " + outcomeText;
    }
    html += "\r</p>\r<p class=\"left\">\r";

    CStringArray lines;
    // Header lines are escaped because they carry the operator, station and device texts.
    generateReportHeader(&lines, dut);
    for (const std::string& line : lines) {
        html += escapeHtml(line) + "<br>";
    }
    // The array is emptied beforehand, so only lines the application adds are read below.
    lines.clear();
    // The application fills in its log; without a main window there is none.
    if (platform::MessageTarget* window = platform::mainWindow(); window != nullptr) {
        window->send(msgFillReportLog, reinterpret_cast<std::uintptr_t>(&lines), 0);
    }
    const std::string ownPrefix = platform::formatC("DUT %d", dut + 1);
    bool afterSeparator = false;
    // Log lines up to and including the first separator are skipped; a log without a separator
    // adds nothing.
    for (const std::string& line : lines) {
        if (!afterSeparator) {
            afterSeparator = line == reportSeparator;
            continue;
        }
        // With the flag set, lines of other places are dropped. For dut 0 the prefix is "DUT 1",
        // so "DUT 2 ..." is skipped, while lines not starting with "DUT" are kept.
        if ((flags & flagReportOwnLogLinesOnly) != 0 && line.starts_with("DUT") &&
            line.compare(0, ownPrefix.size(), ownPrefix) != 0) {
            continue;
        }
        html += escapeHtml(line) + "<br>";
    }

    html += "</p>\r<p class=\"right\">\r";
    generateResultsReport(dut, html);
    // Sent after the results block and before the graph paragraph is appended.
    postToStation(msgReportUpToGraph, reinterpret_cast<std::uintptr_t>(this), 0);
    html += reportGraph(reportStyle);
    return html;
}

void BaseTestProfile::printReport(int dut, int /*copies*/) {
    // Checked here because buildReportHtml and the serial lookup index by dut without checking it.
    if (dut < 0 || dut >= dutPlaces) {
        putMsg(platform::formatC("No report: DUT number %d is outside 0 to %d.", dut, dutPlaces - 1));
        return;
    }
    const std::string folder = getReportFolder();
    if (folder.empty()) {
        return;
    }
    // Only the default folder is created here; a configured folder is used as it is.
    if (folder == defaultReportFolder()) {
        std::error_code ignored; // a failure shows when the file cannot be opened
        fs::create_directories(folder, ignored);
    }
    const std::string mainName = (fs::path(folder) / reportFileName).string();
    platform::OutputFile mainFile;
    // The main file is opened before anything is built, so a failure here writes neither copy.
    if (!mainFile.createReplacing(mainName)) {
        putMsg(platform::formatC("Error opening file %s", mainName.c_str()));
        return;
    }
    std::string serial = fileNamePart(dutInfo[dut].serialNumber);
    if (serial.empty()) {
        // A serial with nothing left after sanitising names the copy by place, such as DUT1 for
        // dut 0.
        serial = platform::formatC("DUT%d", dut + 1);
    }
    // For serial "AB/12" the name is TestReport_AB_12_, then the start time as year, month, day,
    // hour, minute and second, then .html.
    const std::string deviceName =
        (fs::path(folder) / ("TestReport_" + serial + "_" +
                             platform::formatLocalTime(startTime, deviceReportTimeFormat) + ".html"))
            .string();
    platform::OutputFile deviceFile;
    // A failed device copy is only reported; the main report is still written.
    if (!deviceFile.createFree(deviceName)) {
        putMsg(platform::formatC("Error opening file %s", deviceName.c_str()));
    }

    const std::string html = buildReportHtml(dut);

    mainFile.write(html);
    // Whether the main file reached the disk decides the announcement below; the device copy plays
    // no part in it.
    const bool mainWritten = mainFile.commit();
    if (!mainWritten) {
        putMsg(formatHostMessage(textWriteFailed, mainFile.path(), mainFile.errorText()));
    }
    // Skipped when the device copy could not be created.
    if (deviceFile.isOpen()) {
        deviceFile.write(html);
        if (!deviceFile.commit()) {
            putMsg(formatHostMessage(textWriteFailed, deviceFile.path(), deviceFile.errorText()));
        }
    }
    // Only a complete report is announced: the application may print it.
    if (mainWritten) {
        postToStation(msgReportFinished, reinterpret_cast<std::uintptr_t>(this), 0);
    }
}
