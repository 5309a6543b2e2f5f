#pragma once
// The station's main window: the component slots, the profile and DUT entry,
// Start and Stop, the configured buttons, the results, the report, the live
// plot and the status bar, with the run's questions as modal dialogs. It is
// the session's listener; the session calls it on the UI thread only.
#include "stationhost/session/HostListener.h"
#include "stationhost/session/StationSession.h"

#include <QMainWindow>

#include <functional>
#include <string>
#include <vector>

class CStringToCStringAssoc;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class QTextBrowser;

namespace stationhost {

class LivePlot;
class ResultsTableModel;
class SlotTableModel;
class StationStatusBar;

class StationWindow : public QMainWindow, public HostListener {
public:
    // The override operators and their passwords; by default the database's list.
    using OperatorSource = std::function<CStringToCStringAssoc()>;

    explicit StationWindow(QWidget* parent = nullptr);
    ~StationWindow() override;

    // What the session calls from any thread when it has messages queued:
    // has them delivered on this window's thread.
    StationSession::Wake waker();
    // Binds the window to its session (not owned; it must outlive the window's
    // use of it, and is shut down by closing the window).
    void attach(StationSession& session);
    // Opens the station; when that fails the window still shows, with the
    // reason in its log and status bar and Start disabled.
    bool openStation();
    void setOperatorSource(OperatorSource source) { operators_ = std::move(source); }

    // ---- HostListener ----
    void componentsBuilt(bool allOk, const std::vector<ComponentInfo>& components) override;
    void runStarted() override;
    void runEnded(const RunSummary& summary) override;
    int askQuestion(const Question& question) override;
    OverrideAnswer askOverride(const OverrideQuestion& question) override;
    void statusText(const std::string& text) override;
    void waitProgress(const WaitProgress& progress) override;
    void graphData(const GraphData& data) override;
    void report(const ReportInfo& info) override;
    void operatorMessages(const std::vector<OperatorMessage>& messages) override;
    void logLine(const std::string& line) override;

    // The window's parts, for the review pictures and the tests.
    SlotTableModel& slotModel() const { return *slotModel_; }
    ResultsTableModel& resultsModel() const { return *resultsModel_; }
    LivePlot& plot() const { return *plot_; }
    StationStatusBar& stationStatusBar() const { return *statusBar_; }
    QComboBox* profileBox() const { return profileBox_; }
    QLineEdit* serialEdit() const { return serialEdit_; }
    QLineEdit* modelEdit() const { return modelEdit_; }
    QLabel* modelLabel() const { return modelLabel_; }
    QPushButton* startButton() const { return startButton_; }
    QPushButton* stopButton() const { return stopButton_; }
    const std::vector<QPushButton*>& stationButtons() const { return stationButtons_; }
    QTextBrowser* reportView() const { return reportView_; }
    QPlainTextEdit* logView() const { return logView_; }
    QTabWidget* tabs() const { return tabs_; }
    // The verdict shown after a run ("PASS", "FAIL", "ABORTED"); empty before.
    QString verdict() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void fillProfiles();
    void fillButtons();
    void profileChosen(int index);
    void modelEdited();
    void start();
    void stop();
    void runButton(int number);
    void problem(const std::string& text);
    void setRunning(bool running);

    StationSession* session_ = nullptr;
    OperatorSource operators_;
    bool opened_ = false;
    bool closing_ = false;

    SlotTableModel* slotModel_;
    ResultsTableModel* resultsModel_;
    LivePlot* plot_;
    StationStatusBar* statusBar_;
    QComboBox* profileBox_;
    QLineEdit* serialEdit_;
    QLineEdit* modelEdit_;
    QLabel* modelLabel_;
    QLabel* verdictLabel_;
    QPushButton* startButton_;
    QPushButton* stopButton_;
    QWidget* buttonRow_;
    std::vector<QPushButton*> stationButtons_;
    QTableView* slotView_;
    QTableView* resultsView_;
    QTextBrowser* reportView_;
    QPlainTextEdit* logView_;
    QTabWidget* tabs_;
};

} // namespace stationhost
