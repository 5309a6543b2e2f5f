// The station window on a real session and a real test manager: a profile
// from a test brick runs while a scripted operator answers the question and
// the override; the plot gets the graph data; Stop ends a long wait at once;
// closing the window during a run stops it and shuts the station down; the
// window still opens when the station cannot be used.
#include "core/StationFixture.h"

#include "core/bricks/BrickJournal.h"
#include "database/Database.h"
#include "database/SqlConnection.h"
#include "stationhost/session/StationSession.h"
#include "stationhost/window/LivePlot.h"
#include "stationhost/window/OperatorDialogs.h"
#include "stationhost/window/ResultsTableModel.h"
#include "stationhost/window/SlotTableModel.h"
#include "stationhost/window/StationStatusBar.h"
#include "stationhost/window/StationWindow.h"
#include "support/ChildProcess.h"
#include "support/ScopedEnv.h"
#include "ui/UiTestSupport.h"

#include <QApplication>
#include <QBrush>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBrowser>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

using namespace stationhost;
using ::testing::HasSubstr;

namespace {

// Generous bound for anything the event loop delivers on a loaded machine.
constexpr int settleMs = 60000;

// Answers the next modal dialog of type T once it is up (other modal windows
// are left alone), keeping an eye out for it for `timeoutMs`.
template <class T> void answerWhenUp(std::function<void(T&)> answer, int timeoutMs = settleMs) {
    auto* poll = new QTimer;
    auto deadline = std::make_shared<QDeadlineTimer>(timeoutMs);
    QObject::connect(poll, &QTimer::timeout, [poll, answer = std::move(answer), deadline] {
        if (auto* dialog = dynamic_cast<T*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            answer(*dialog);
        } else if (deadline->hasExpired()) {
            poll->stop();
            poll->deleteLater();
        }
    });
    poll->start(5);
}

QString cell(const QAbstractItemModel& model, int row, int column) {
    return model.data(model.index(row, column), Qt::DisplayRole).toString();
}

class WindowRun : public StationFixture {
protected:
    void SetUp() override {
        StationFixture::SetUp();
        if (findSQLiteOdbcDriver().empty()) {
            GTEST_SKIP() << "SQLite3 ODBC driver (libsqliteodbc) not installed";
        }
        // The station's default database: a real SQLite file with two override operators.
        dataHome = std::make_unique<ScopedEnv>("XDG_DATA_HOME", (dir_ + "/data").c_str());
        ChildProcess init(STATIONDB_PATH, {"init"},
                          {{"OSTREL_REGISTRY", path_}, {"XDG_DATA_HOME", dir_ + "/data"}});
        ASSERT_EQ(init.wait(60000), 0) << init.errors();
        OdbcSqlConnection seed(sqliteConnectString(dir_ + "/data/ostrel/station.sqlite"));
        seed.open();
        seed.execute("INSERT INTO [Result Override Operators] VALUES (?,?)",
                     {odbc::Value::ofText("Alice"), odbc::Value::ofText("a1")});
        seed.execute("INSERT INTO [Result Override Operators] VALUES (?,?)",
                     {odbc::Value::ofText("Bob"), odbc::Value::ofText("")});
    }
    void TearDown() override {
        window.reset();
        session.reset();
        Database::shutDown();
        dataHome.reset();
        StationFixture::TearDown();
    }

    // The station: profile 0 runs ScriptedRunProfile with `profileValues`
    // added to its key; its DUT 0 has a pass/fail result "Wiring" and a result
    // "Output" with limits 0.5 .. 2 that asks for an override when below its low limit (above the high one it
    // is beyond any override).
    void writeStation(const std::string& profileValues, const std::string& moreKeys = "") {
        writeHive("[]\n\"StationID\"=\"ST-W\"\n\"Language\"=dword:00000000\n\n"
                  "[TestProfiles\\TestProfile0]\n\"Enabled\"=dword:00000001\n"
                  "\"ClassName\"=\"ScriptedRunProfile\"\n\"BrickName\"=\"WindowRunBrick\"\n"
                  "\"Description_Lang0\"=\"Scripted run\"\n" +
                  profileValues +
                  "\n"
                  "[TestProfiles\\TestProfile0\\Results\\DUT0\\Result0]\n\"Enabled\"=dword:00000001\n"
                  "\"Description_Lang0\"=\"Wiring\"\n\"Unit\"=dword:00000003\n\n"
                  "[TestProfiles\\TestProfile0\\Results\\DUT0\\Result1]\n\"Enabled\"=dword:00000001\n"
                  "\"Description_Lang0\"=\"Output\"\n\"Unit\"=dword:00000000\n\"ErrorLow\"=\"0.5\"\n"
                  "\"ErrorHigh\"=\"2\"\n\"Flags\"=dword:00000010\n\n" +
                  moreKeys);
    }

    // Opens the window on a new session, as the program does.
    bool openWindow() {
        window = std::make_unique<StationWindow>();
        session = std::make_unique<StationSession>(*window, window->waker());
        window->attach(*session);
        const bool opened = window->openStation();
        window->show();
        return opened;
    }
    bool readyToStart() {
        return uitest::waitUntil([this] { return window->startButton()->isEnabled(); }, settleMs);
    }
    bool runEnded() {
        return uitest::waitUntil(
            [this] { return window->verdict() != "RUNNING" && !window->verdict().isEmpty(); }, settleMs);
    }
    int rowOf(const std::string& name) const {
        const auto& results = window->resultsModel().results();
        for (std::size_t row = 0; row < results.size(); ++row) {
            if (results[row].name == name) {
                return static_cast<int>(row);
            }
        }
        return -1;
    }

    ScopedEnv noOverride{"OSTREL_DB", nullptr};
    std::unique_ptr<ScopedEnv> dataHome;
    std::unique_ptr<StationWindow> window;
    std::unique_ptr<StationSession> session;
};

struct OperatorCase {
    const char* name;
    bool checkAgain;     // Yes to the wiring question
    bool acceptOverride; // Alice accepts the failed output
    int wiringStatus;
    int outputStatus;
    const char* overrideBy;
    const char* verdict;
};

class OperatorAnswers : public WindowRun, public ::testing::WithParamInterface<OperatorCase> {};

TEST_P(OperatorAnswers, ScriptedOperatorAnswersTheQuestionAndTheOverride) {
    const OperatorCase& c = GetParam();
    writeStation("\"Question\"=dword:000000ee\n\"OutputValue\"=\"0.25\"\n"); // host text 238
    ASSERT_TRUE(openWindow());
    ASSERT_TRUE(readyToStart());
    EXPECT_EQ(window->profileBox()->currentText(), "0: Scripted run");
    window->serialEdit()->setText("SN-42");

    QString asked;
    bool overrideAsked = false;
    QString overrideOperators;
    answerWhenUp<QuestionDialog>([&](QuestionDialog& dialog) {
        asked = dialog.findChild<QLabel*>()->text();
        (c.checkAgain ? dialog.yesButton() : dialog.noButton())->click();
    });
    answerWhenUp<OverrideDialog>([&](OverrideDialog& dialog) {
        overrideAsked = true;
        for (int k = 0; k < dialog.operatorBox()->count(); ++k) {
            overrideOperators += dialog.operatorBox()->itemText(k) + ";";
        }
        if (c.acceptOverride) {
            dialog.operatorBox()->setCurrentText("Alice");
            dialog.passwordEdit()->setText("a1");
            dialog.acceptButton()->click();
        } else {
            dialog.keepButton()->click();
        }
    });
    window->startButton()->click();
    ASSERT_TRUE(runEnded());

    EXPECT_EQ(asked, "DUT 1 draws no current. Check its wiring: Yes checks again.");
    EXPECT_TRUE(overrideAsked);
    EXPECT_EQ(overrideOperators, "Alice;Bob;"); // from the station's database
    EXPECT_EQ(window->verdict(), c.verdict);
    const int wiring = rowOf("Wiring");
    const int output = rowOf("Output");
    ASSERT_GE(wiring, 0);
    ASSERT_GE(output, 0);
    const auto& results = window->resultsModel().results();
    EXPECT_EQ(results[static_cast<std::size_t>(wiring)].status, c.wiringStatus);
    EXPECT_EQ(results[static_cast<std::size_t>(output)].status, c.outputStatus);
    EXPECT_EQ(results[static_cast<std::size_t>(output)].overrideOperator, c.overrideBy);
    const QVariant colour = window->resultsModel().data(
        window->resultsModel().index(output, ResultsTableModel::nameColumn), Qt::BackgroundRole);
    EXPECT_EQ(colour.value<QBrush>().color(), ResultsTableModel::statusColour(c.outputStatus));

    // The graph data reached the plot: 20 points of buffer 1 against buffer 0.
    EXPECT_EQ(window->plot().graphsShown(), 1);
    EXPECT_EQ(window->plot().pointCount(0, 0), 20);
    // The report came back and is shown; the run's status text was shown on the way.
    EXPECT_THAT(window->reportView()->toPlainText().toStdString(), HasSubstr("SN-42"));
    EXPECT_FALSE(window->stopButton()->isEnabled());
    EXPECT_TRUE(window->startButton()->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Window, OperatorAnswers,
                         ::testing::Values(OperatorCase{"YesAndAccept", true, true, 1, 1, "Alice", "PASS"},
                                           OperatorCase{"NoAndKeep", false, false, 2, 2, "", "FAIL"}),
                         [](const ::testing::TestParamInfo<OperatorCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(WindowRun, StopDuringAWaitEndsTheRunPromptly) {
    writeStation("\"WaitMs\"=dword:000927c0\n"); // a wait of 600 s
    ASSERT_TRUE(openWindow());
    ASSERT_TRUE(readyToStart());
    window->startButton()->click();
    ASSERT_TRUE(uitest::waitUntil([this] { return window->stationStatusBar().waiting(); }, settleMs));
    EXPECT_EQ(window->stationStatusBar().statusText(), "Measuring the output");
    EXPECT_EQ(window->stationStatusBar().progressBar()->maximum(), 600000);
    EXPECT_TRUE(window->stopButton()->isEnabled());
    EXPECT_FALSE(window->startButton()->isEnabled());

    const auto stopped = std::chrono::steady_clock::now();
    window->stopButton()->click();
    ASSERT_TRUE(runEnded());
    // Far less than the wait: the run did not sit the wait out.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(120));
    EXPECT_EQ(window->verdict(), "ABORTED");
    EXPECT_FALSE(window->stationStatusBar().waiting());
    EXPECT_EQ(brickJournalCount("testStopping"), 1);
}

TEST_F(WindowRun, ClosingTheWindowDuringARunStopsItAndShutsTheStationDown) {
    writeStation("\"WaitMs\"=dword:000927c0\n");
    ASSERT_TRUE(openWindow());
    ASSERT_TRUE(readyToStart());
    window->startButton()->click();
    ASSERT_TRUE(uitest::waitUntil([this] { return window->stationStatusBar().waiting(); }, settleMs));

    EXPECT_TRUE(window->close());
    // The run stopped before the profile went, and the station is shut.
    const auto journal = brickJournalEntries();
    std::vector<std::string> events;
    for (const auto& entry : journal) {
        events.push_back(entry.event);
    }
    EXPECT_THAT(events, ::testing::ElementsAre("testStopping", "destroyed"));
    EXPECT_FALSE(session->isOpen());
    EXPECT_EQ(platform::mainWindow(), nullptr);
}

TEST_F(WindowRun, AFailingSlotIsMarkedAndTheRestOfTheStationWorks) {
    writeStation("", "[Component3]\n\"Enabled\"=dword:00000001\n\"ClassName\"=\"Meter\"\n"
                     "\"BrickName\"=\"NoSuchBrick\"\n\n");
    ASSERT_TRUE(openWindow());
    ASSERT_TRUE(readyToStart()); // the profile can still be run
    const SlotTableModel& table = window->slotModel();
    EXPECT_EQ(table.slotInfo(3).state, ComponentInfo::State::FailedToLoad);
    EXPECT_EQ(cell(table, 3, SlotTableModel::classColumn), "Meter");
    EXPECT_EQ(cell(table, 3, SlotTableModel::brickColumn), "NoSuchBrick");
    EXPECT_TRUE(table.data(table.index(3, SlotTableModel::nameColumn), Qt::BackgroundRole).isValid());
    EXPECT_FALSE(table.data(table.index(4, SlotTableModel::nameColumn), Qt::BackgroundRole).isValid());
    EXPECT_THAT(window->logView()->toPlainText().toStdString(), HasSubstr("NoSuchBrick"));
}

TEST_F(WindowRun, TheWindowOpensWhenTheConfigurationIsMissing) {
    ScopedEnv missing("OSTREL_REGISTRY", (dir_ + "/no-such-station.reg").c_str());
    EXPECT_FALSE(openWindow());
    EXPECT_TRUE(window->isVisible());
    EXPECT_THAT(window->logView()->toPlainText().toStdString(), HasSubstr("no-such-station.reg"));
    EXPECT_THAT(window->stationStatusBar().statusText().toStdString(), HasSubstr("no-such-station.reg"));
    EXPECT_FALSE(window->startButton()->isEnabled());
    EXPECT_EQ(window->profileBox()->count(), 0);
    EXPECT_TRUE(window->close());
}

} // namespace
