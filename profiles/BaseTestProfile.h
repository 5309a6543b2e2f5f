#pragma once
// The base of every production test. A derived test lives in a brick and is
// made by the test manager when the operator selects it; the base gives it
// its configuration, the records and results of up to four devices under
// test, its monitors, an operator message list, the step loop contract with
// the test manager, the conversation with the station application (questions,
// status bar text, graphs) and tools: component access, data buffers, the
// linearity numerics and the wiring check by supply current.
//
// Threads: the run (reset, testStarting, doStep, testStopping) is on the test
// manager's worker thread. The UI thread drains the messages (locked),
// answers questions (setUIEventResult, atomic) and reads results, graphs and
// records between runs.
#include "core/CObject.h"
#include "core/Types.h"
#include "profiles/DUTInfo.h"
#include "profiles/TestCode.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

class BaseComponent;
class BaseResult;
class BaseTestMonitor;
class DataBuffer;
class Registry;

// What the station application may plot: data buffer numbers (-1 none) and
// settings the derived test fills for the application.
class GraphInfo : public CObject {
public:
    int xBuffer = -1;
    int yBuffers[4] = {-1, -1, -1, -1};
    int settings[4] = {-1, -1, -1, -1};
    int moreSettings[2] = {-1, -1};
    double scales[2] = {0.0, 0.0};
};

// The component slots whose values the station application shows live,
// filled from the first entry on; -1 marks an empty entry.
class DataWatchInfo : public CObject {
public:
    static constexpr int entryCount = 35;
    DataWatchInfo();
    int slots[entryCount];
};

class BaseTestProfile : public CObject {
public:
    static constexpr int dutPlaces = 4;
    static constexpr int graphCount = 3;

    // Status of a run.
    enum Status { running = 0, complete = 1, aborted = 2 };

    // Framework bits of "Flags".
    static constexpr std::uint32_t flagFetchMechanicals = 0x4;
    static constexpr std::uint32_t flagSameModelNumber = 0x8;
    static constexpr std::uint32_t flagNoDUTLinesInHeader = 0x40;
    static constexpr std::uint32_t flagAllowDuplicateSerials = 0x400;
    static constexpr std::uint32_t flagReportOwnLogLinesOnly = 0x800;

    // Codes of message 1079 the framework uses.
    static constexpr int eventQuestion = 0;
    static constexpr int eventWaitProgress = 3;
    static constexpr int eventNotWaited = 6;
    static constexpr int eventStatusBar = 7;
    static constexpr int eventPrintFailureLabels = 15;

    BaseTestProfile();
    ~BaseTestProfile() override;
    BaseTestProfile(const BaseTestProfile&) = delete;
    BaseTestProfile& operator=(const BaseTestProfile&) = delete;

    // ---- Operations a derived test overrides (in this order) ----
    // Reads the profile's values, results and monitors from its open key; a
    // derived test calls the base first, then reads its own values.
    virtual void readConfig(Registry* key);
    virtual void gainingFocus();
    virtual void testStarting();
    virtual void doStep();
    virtual void testStopping();
    virtual void losingFocus();
    virtual int isReadyToRun();
    virtual int exportResults(int dut);
    // The report header as plain text lines (the application shows them too):
    // test, start time, operator, station, device 0's model and serial, the
    // per-device lines (all devices for dut -1; none with flag 0x40) and a
    // separator of 40 minus signs.
    virtual void generateReportHeader(CStringArray* lines, int dut);
    // Writes the HTML report of one device into the report folder as
    // TestReport.html (replaced whole) and under a free name of its own
    // (TestReport_<serial>_<start time>.html); the base does not use copies.
    // Failures go to the messages; with an empty "ReportName" nothing is written.
    virtual void printReport(int dut, int copies);
    virtual void profileUIEvent();
    // The base prints no label.
    virtual void printLabel(int dut, int copies);

    // ---- Used by the test manager and the station application ----
    void setIndex(int number) { index = number; }
    int getIndex() const { return index; }
    void setComponentPointers(const CObArray* table);
    void reset();
    int getStatus() const { return status.load(); }
    void setAbort() { status.store(aborted); }
    int getDUTCount() const { return dutCount; }
    void setDUTCount(int count) { dutCount = count; }
    int getMaxDUTs() const { return maxDUTs; }
    int dontCheckForNumOfDUTs() const { return dontAskForNumberOfDUTs; }
    // None for a DUT number outside 0 to 3.
    DUTInfo* getDUTInfo(int dut);
    TestCode* getTestCode(int dut);
    GraphInfo* getGraphInfo(int graph);
    DataWatchInfo* getDataWatchInfo() { return &dataWatch; }
    int hasGraphDataAvailable();
    void enumResults(int dut, CObArray* out);
    void enumDataBuffers(CObArray* out);
    int didAllResultsPass(int dut);
    // Moves the messages, oldest first, into `out` (emptied first).
    void getMessages(CStringArray* out);
    void setUIEventResult(int answer) { uiEventResult.store(answer); }
    void getDescription(std::string& out) const { out = description; }
    void getBrickInformation(std::string& classNameOut, std::string& brickNameOut) const;
    void getResultsExportTable(std::string& out) const { out = resultsTable; }
    std::uint32_t getFlags() const { return flags; }
    int getTestProfileID() const { return testProfileID; }
    int getLinearityLimit(int dut, double* out);
    int getAmplitudeLimit(int dut, double* out);
    void getTestStartTime(std::tm& out) const;
    void getTestStartTimeString(std::string& out) const;
    int calcTestDuration() const;
    int updateTestMonitors();
    // Appends the HTML results block of one device: each enabled result's
    // description, status, value and limits.
    void generateResultsReport(int dut, std::string& out);
    // The folder reports go to: "ReportName", the per-user default
    // ($XDG_DATA_HOME/ostrel/reports) for a Windows path, empty for none.
    std::string getReportFolder();

protected:
    void setComplete() { status.store(complete); }
    // The component of a slot of the table; none (with a message) outside it.
    BaseComponent* component(int slot);
    double dataPoint(int slot, int valueIndex);
    int sendCommands(int slot, int command, const CStringArray* texts);
    void createDataBuffer(int number);
    DataBuffer* dataBuffer(int number);
    void resetDataBuffers();
    void resetResults();
    void resetComponents();
    BaseResult* result(int resultIndex, int dut);
    BaseResult* previousResult(int resultIndex, int dut);
    int previousRunRecorded(int dut);
    int previouslyFailed(int dut, const std::string& serialNumber);
    void saveDUTInfoForNextRun();
    void putMsg(const std::string& text);
    void putMsg(unsigned stringID);
    void putMsg();
    void putStatusBarMsg();
    void clearStatusBarMsg();
    // Posts message 1079 (code, parameter); unless the code is 3, 6 or 7,
    // waits for the station application's answer and returns it (-1 when the
    // wait ended without one: stop requested, main window gone, none at all).
    int postUIEvent(int code, std::intptr_t parameter);
    // Posts the message buffer with `code`: a copy the application owns for
    // codes it does not answer (6, 7), else its address while waiting.
    int postStringPtrUIEvent(int code);
    void postGraphDataReady();
    void putLastComLog(int slot);
    void activateTestMonitors(int on);
    int checkForZeroCurrentDraw(int slot, double& current, int prompt);
    void promptToPrintFailures();
    static std::string intToString(int value);
    static std::string doubleToString(double value);

    // The linearity numerics (see profiles/BufferNumerics.h).
    static void lsq(const double* x, const double* y, int n, double& slope, double& intercept);
    static void linFit(const double* x, double* out, int n, double slope, double intercept);
    static void center(double* values, int n);
    static void multiply(double* values, int n, double factor);
    static void subtract(const double* a, double* b, int n);
    static double findMin(const double* values, int n, int* index);
    static double findMax(const double* values, int n, int* index);
    double calculateLSQLinearity(DataBuffer* reference, DataBuffer* measured, DataBuffer* residuals, int dut,
                                 double& gradient, int report);
    double correctGradientCalcLSQLinearity(DataBuffer* reference, DataBuffer* measured, DataBuffer* residuals,
                                           double factor, double& gradient, int report);
    double calcSubtractedLinearity(DataBuffer* reference, DataBuffer* measured, DataBuffer* residuals,
                                   double& slope);
    double calcAnalogAlgebraicLinearity(DataBuffer* reference, DataBuffer* measured, DataBuffer* residuals,
                                        DUTInfo* record);
    static double linearInterpolate(double x, DUTInfo* record, int output, int reversed);
    static double analyzePipeLengthBuffer(DataBuffer* position, DataBuffer* flag, int needed);
    static void trimDataBufferEnds(DataBuffer* buffer, int front, int end);
    int removeSpikes(int bufferNumber, int secondNumber);
    static double calculateStepSize(int unused, double current, double maximumStep, int steps, double target,
                                    double tolerance, double range, int maximumSteps);

    int step = 0;
    std::atomic<int> status{running};
    int duration = 0;
    int index = 0;
    int dutCount = 1;
    std::uint32_t flags = 0;
    TestCode testCodes[dutPlaces];
    int stepAdvance = 1;
    std::int64_t startTime = 0; // seconds since 1970
    std::int64_t endTime = 0;
    std::atomic<int> uiEventResult{-1};
    int trimFromFront = 0;
    int trimFromEnd = 0;
    double minCurrentDraw = 0.5;
    int maxDUTs = 4;
    int dontAskForNumberOfDUTs = 0;
    int dontRequireRetests = 0;
    std::string messageBuffer;
    std::string className;
    std::string brickName;
    std::string description;
    std::string resultsTable;
    std::string reportName;
    std::string calCertChartReportName;
    std::string stationID;
    std::string checkWiringSound;
    CObArray components;  // the manager's table; not owned
    CObArray dataBuffers; // DataBuffer*, owned; index = buffer number
    CObArray monitors;    // BaseTestMonitor*, owned
    CObArray results[dutPlaces];
    GraphInfo graphs[graphCount];
    DataWatchInfo dataWatch;
    DUTInfo dutInfo[dutPlaces];
    DUTInfo previousDUTInfo[dutPlaces];
    CObArray previousResults[dutPlaces];
    TestCode previousTestCodes[dutPlaces];
    int testProfileID = 0;
    int reportStyle = 0;
    int testedMarks[dutPlaces] = {0, 0, 0, 0};
    int wiringSoundPlayed = 0;

private:
    void appendMessage(std::string text);
    static void freeResults(CObArray& list);
    void releaseMonitors();
    // The DUTs of this run: the DUT count kept within 0 to 4.
    int activeDUTs() const;

    // The report as HTML, in the order its parts are made (1080 and 1083 on the way).
    std::string buildReportHtml(int dut);

    std::vector<std::string> monitorBricks; // the brick each monitor came from
    bool reportFolderFallbackTold = false;  // the Windows "ReportName" message was given
    // One flag per DUT for the failure-label offer; a member, since the
    // application may read it after a wait that ended without an answer.
    int failureLabelFlags[dutPlaces] = {0, 0, 0, 0};

    std::mutex lock; // guards messages
    CStringArray messages;
};
