// The station window's parts on their own, fed plain data:
// the slot table, the results table and its colours, the live plot, the
// operator's dialogs and the status bar's wait progress.
#include "stationhost/window/LivePlot.h"
#include "stationhost/window/OperatorDialogs.h"
#include "stationhost/window/ResultsTableModel.h"
#include "stationhost/window/SlotTableModel.h"
#include "stationhost/window/StationStatusBar.h"
#include "ui/UiTestSupport.h"

#include <QBrush>
#include <QChart>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

using namespace stationhost;
using ::testing::ElementsAre;

namespace {

// Returns an invalid QColor when the model gives no brush, so a missing background can be checked
// with isValid().
QColor background(const QAbstractItemModel& model, int row, int column) {
    const QVariant brush = model.data(model.index(row, column), Qt::BackgroundRole);
    return brush.isValid() ? brush.value<QBrush>().color() : QColor();
}

QString text(const QAbstractItemModel& model, int row, int column) {
    return model.data(model.index(row, column), Qt::DisplayRole).toString();
}

// ---- Slot table --------------------------------------------------------------------

TEST(SlotTable, ShowsEverySlotAndMarksTheFailingOne) {
    SlotTableModel model;
    using State = ComponentInfo::State;
    // Slots 0, 3, 5 and 7 fall inside the table; slot 40 lies outside the 35 rows.
    model.setSlots({{0, "Power supply", "PSU_PSS", "stationdevices", State::Ok, false},
                    {3, "Multimeter", "DMM_X", "missingbrick", State::FailedToLoad, false},
                    {5, "Counter", "CNT", "stationdevices", State::NotOk, false},
                    {7, "Relay", "Relay", "stationdevices", State::Disabled, false},
                    {40, "beyond the table", "X", "Y", State::FailedToLoad, false}});
    // The row count stays 35 with slot 40 listed; rows are indexed by slot number, so row 3 is
    // slot 3.
    ASSERT_EQ(model.rowCount(), 35);
    EXPECT_EQ(text(model, 3, SlotTableModel::classColumn), "DMM_X");
    EXPECT_EQ(text(model, 3, SlotTableModel::brickColumn), "missingbrick");
    EXPECT_EQ(text(model, 3, SlotTableModel::stateColumn), stateName(State::FailedToLoad));
    EXPECT_EQ(text(model, 5, SlotTableModel::stateColumn), stateName(State::NotOk));
    // NotOk and FailedToLoad rows get the same background.
    EXPECT_EQ(background(model, 5, SlotTableModel::nameColumn),
              background(model, 3, SlotTableModel::nameColumn));
    // The whole failing row stands out, not only its state cell.
    EXPECT_EQ(background(model, 3, SlotTableModel::nameColumn),
              background(model, 3, SlotTableModel::stateColumn));
    EXPECT_TRUE(background(model, 3, SlotTableModel::nameColumn).isValid());
    // An Ok row has no background brush, while its state cell differs from the failing row's.
    EXPECT_FALSE(background(model, 0, SlotTableModel::nameColumn).isValid());
    EXPECT_NE(background(model, 0, SlotTableModel::stateColumn),
              background(model, 3, SlotTableModel::stateColumn));
    EXPECT_EQ(text(model, 7, SlotTableModel::stateColumn), stateName(State::Disabled));
    EXPECT_FALSE(background(model, 7, SlotTableModel::nameColumn).isValid());
    // Slots that are not listed show as Empty, up to the last row, 34.
    EXPECT_EQ(text(model, 12, SlotTableModel::stateColumn), stateName(State::Empty));
    EXPECT_EQ(text(model, 34, SlotTableModel::stateColumn), stateName(State::Empty));

    // A rebuilt table forgets the old failure.
    model.setSlots({{0, "Power supply", "PSU_PSS", "stationdevices", State::Ok, false}});
    EXPECT_EQ(text(model, 3, SlotTableModel::stateColumn), stateName(State::Empty));
    EXPECT_FALSE(background(model, 3, SlotTableModel::nameColumn).isValid());
    EXPECT_TRUE(text(model, 3, SlotTableModel::classColumn).isEmpty());
}

TEST(SlotTable, KeepsTheNewestMessagesOfEachSlot) {
    SlotTableModel model;
    model.addMessages(2, {"one", "two"});
    // Six messages arrive for slot 2 in all; only the newest five are kept, so "one" is dropped.
    model.addMessages(2, {"three", "four", "five", "six"});
    model.addMessages(5, {"other slot"});
    // Slots 35 and -1 are outside rows 0 to 34; slots 2 and 5 must come through unchanged.
    model.addMessages(35, {"outside"});
    model.addMessages(-1, {"outside"});
    EXPECT_THAT(model.messages(2), ElementsAre("two", "three", "four", "five", "six"));
    // The cell shows only the newest message, and the tooltip joins all kept messages with
    // newlines.
    EXPECT_EQ(text(model, 2, SlotTableModel::messageColumn), "six");
    EXPECT_EQ(model.data(model.index(2, SlotTableModel::messageColumn), Qt::ToolTipRole).toString(),
              "two\nthree\nfour\nfive\nsix");
    EXPECT_EQ(text(model, 5, SlotTableModel::messageColumn), "other slot");
    // Messages survive a rebuild of the table: they say what happened to the slot.
    model.setSlots({});
    EXPECT_EQ(text(model, 5, SlotTableModel::messageColumn), "other slot");
}

// ---- Results ----------------------------------------------------------------------

TEST(ResultsTable, StatusTextsAndColours) {
    struct Case {
        int status;
        const char* text;
        const char* colourGroup; // results of one group share a colour
    };
    // Statuses 2 and 5 fail, 3 and 4 warn, 1 passes and 6 is grey; status 0 has no colour.
    const Case cases[] = {{0, "not judged", ""},    {1, "PASS", "pass"},        {2, "FAIL low", "fail"},
                          {5, "FAIL high", "fail"}, {3, "warning low", "warn"}, {4, "warning high", "warn"},
                          {6, "no limits", "grey"}};
    std::map<std::string, QColor> groups;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(ResultsTableModel::statusText(c.status), c.text);
        const QColor colour = ResultsTableModel::statusColour(c.status);
        // An empty group means statusColour must return an invalid colour.
        if (std::string(c.colourGroup).empty()) {
            EXPECT_FALSE(colour.isValid());
            continue;
        }
        ASSERT_TRUE(colour.isValid());
        // emplace keeps the first colour seen for a group, and each later member is compared with
        // it, so every member of a group must share one colour.
        const auto [it, fresh] = groups.emplace(c.colourGroup, colour);
        EXPECT_EQ(it->second, colour);
    }
    // Exactly four coloured groups, with pass, fail and warn all different from each other.
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_NE(groups["pass"], groups["fail"]);
    EXPECT_NE(groups["pass"], groups["warn"]);
    EXPECT_NE(groups["fail"], groups["warn"]);
    EXPECT_NE(groups["grey"], groups["pass"]);
}

TEST(ResultsTable, RowsShowTheResultsAndColourByStatus) {
    ResultInfo pass;
    pass.name = "Output";
    pass.valueText = "1.250000";
    pass.units = "mA";
    pass.low = "0.500000";
    pass.high = "2.000000";
    pass.status = 1;
    pass.passed = true;
    // high is a copy of pass with a new DUT, name, value and status, so the units and limits stay
    // the same.
    ResultInfo high = pass;
    high.dut = 1;
    high.name = "Linearity";
    high.valueText = "3.000000";
    high.status = 5;
    high.passed = false;
    ResultInfo overridden = high;
    // Status 2 with an operator is shown as "FAIL low (override: Alice)".
    overridden.status = 2;
    overridden.overrideOperator = "Alice";

    ResultsTableModel model;
    model.setResults({pass, high, overridden});
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(text(model, 0, ResultsTableModel::nameColumn), "Output");
    EXPECT_EQ(text(model, 0, ResultsTableModel::valueColumn), "1.250000");
    EXPECT_EQ(text(model, 0, ResultsTableModel::unitsColumn), "mA");
    EXPECT_EQ(text(model, 0, ResultsTableModel::lowColumn), "0.500000");
    EXPECT_EQ(text(model, 0, ResultsTableModel::highColumn), "2.000000");
    // pass keeps the default DUT and is shown as 1, while high with dut 1 is shown as 2.
    EXPECT_EQ(text(model, 0, ResultsTableModel::dutColumn), "1"); // DUTs count from 1 for the operator
    EXPECT_EQ(text(model, 1, ResultsTableModel::dutColumn), "2");
    EXPECT_EQ(text(model, 0, ResultsTableModel::statusColumn), "PASS");
    EXPECT_EQ(text(model, 1, ResultsTableModel::statusColumn), "FAIL high");
    EXPECT_EQ(text(model, 2, ResultsTableModel::statusColumn), "FAIL low (override: Alice)");
    // Every column of a row takes the status colour, not just the status cell.
    for (int column = 0; column < ResultsTableModel::columns; ++column) {
        EXPECT_EQ(background(model, 0, column), ResultsTableModel::statusColour(1));
        EXPECT_EQ(background(model, 1, column), ResultsTableModel::statusColour(5));
    }
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
}

// ---- Live plot ---------------------------------------------------------------------

TEST(LivePlotWidget, DrawsTheGraphsOfTheProfilesData) {
    GraphData data;
    GraphData::Graph& first = data.graphs[0];
    first.present = true;
    first.xBuffer = 0;
    first.x = {0.0, 1.0, 2.0, 3.0};
    // yBuffers holds the buffer number; the drawn values come from the y vector in the same
    // position.
    first.yBuffers[0] = 1;
    first.y[0] = {10.0, 11.0, 12.0, 13.0};
    first.yBuffers[1] = 2;
    // A y series shorter than x is cut to its own length, so the series uses only the first two x
    // values.
    first.y[1] = {5.0, 6.0}; // shorter than X: two points
    first.yBuffers[3] = 7;   // named but empty: no series
    GraphData::Graph& second = data.graphs[1];
    second.present = false; // no X points: nothing to draw
    second.yBuffers[0] = 1;
    second.y[0] = {1.0};

    // Three graphs come back although only graph 0 is present; graphs 1 and 2 have no series, so
    // graph 1's y data is not drawn.
    const std::vector<PlotGraph> graphs = plotGraphsOf(data);
    ASSERT_EQ(graphs.size(), 3u);
    ASSERT_EQ(graphs[0].series.size(), 2u);
    EXPECT_THAT(graphs[0].series[0].x, ElementsAre(0.0, 1.0, 2.0, 3.0));
    EXPECT_THAT(graphs[0].series[0].y, ElementsAre(10.0, 11.0, 12.0, 13.0));
    EXPECT_THAT(graphs[0].series[1].x, ElementsAre(0.0, 1.0));
    EXPECT_THAT(graphs[0].series[1].y, ElementsAre(5.0, 6.0));
    EXPECT_TRUE(graphs[1].series.empty());
    EXPECT_TRUE(graphs[2].series.empty());

    LivePlot plot;
    plot.setGraphs(graphs);
    // Only graphs with series count as shown. pointCount gives 0 for series index 2, which does
    // not exist.
    EXPECT_EQ(plot.graphsShown(), 1);
    EXPECT_EQ(plot.pointCount(0, 0), 4);
    EXPECT_EQ(plot.pointCount(0, 1), 2);
    EXPECT_EQ(plot.pointCount(0, 2), 0);

    // New data redraws the graph instead of adding series.
    first.x.push_back(4.0);
    first.y[0].push_back(14.0);
    plot.setGraphs(plotGraphsOf(data));
    // Still two series after the second setGraphs.
    EXPECT_EQ(plot.chart(0)->series().size(), 2);
    EXPECT_EQ(plot.pointCount(0, 0), 5);
}

TEST(LivePlotWidget, SkipsSamplesThatCannotBeDrawnAndClears) {
    LivePlot plot;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // One graph titled "Position" with one series "out": four x values, and y values with a NaN
    // and an infinity among them.
    PlotGraph graph{"Position", {{"out", {0.0, 1.0, 2.0, 3.0}, {1.0, nan, inf, 4.0}}}};
    plot.setGraph(2, graph);
    // The NaN and infinity samples are skipped, leaving the points at x 0 and 3.
    EXPECT_EQ(plot.pointCount(2, 0), 2);
    // Index 3 and index -1 change nothing, while index 2 is accepted, so the shown count stays at
    // 1.
    plot.setGraph(3, graph); // no such graph: ignored
    plot.setGraph(-1, graph);
    EXPECT_EQ(plot.graphsShown(), 1);
    plot.clear();
    EXPECT_EQ(plot.graphsShown(), 0);
}

// ---- Operator dialogs ---------------------------------------------------------------

TEST(OperatorQuestion, YesNoAndClosingGiveTheFrameworksAnswers) {
    struct Case {
        const char* how;
        int answer;
    };
    // Yes answers 1, while No and rejecting the dialog both answer 0.
    for (const Case& c : {Case{"yes", 1}, Case{"no", 0}, Case{"escape", 0}}) {
        SCOPED_TRACE(c.how);
        QuestionDialog dialog(QStringLiteral("DUT 1 draws no current. Check its wiring: Yes checks again."));
        const std::string how = c.how;
        // ask() blocks until the dialog is answered, so the answer is scheduled before the call
        // and runs once the dialog is modal. how is copied so the callback does not depend on the
        // loop variable.
        uitest::whenModalAppears([&dialog, how](QWidget*) {
            if (how == "yes") {
                dialog.yesButton()->click();
            } else if (how == "no") {
                dialog.noButton()->click();
            } else {
                dialog.reject();
            }
        });
        EXPECT_EQ(dialog.ask(), c.answer);
    }
}

// Maps each operator name to its password; Bob's password is empty.
CStringToCStringAssoc overrideOperators() {
    CStringToCStringAssoc operators;
    operators.setAt("Alice", "a1");
    operators.setAt("Bob", "");
    return operators;
}

// One result shared by the override tests, with value 3.000000 and limits 0.500000 and 2.000000.
const OverrideQuestion highResult{0, "Linearity", "3.000000", "%", "0.500000", "2.000000"};

TEST(OverrideQuestion, AnOperatorWithTheRightPasswordAccepts) {
    OverrideDialog dialog(highResult, overrideOperators());
    std::vector<QString> problems;
    uitest::whenModalAppears([&](QWidget*) {
        dialog.operatorBox()->setCurrentIndex(0);
        dialog.passwordEdit()->setText("wrong");
        // A wrong password keeps the dialog open and sets the problem label; exactly one problem
        // is recorded before the right password is accepted.
        dialog.acceptButton()->click(); // refused: the dialog stays
        problems.push_back(dialog.problemLabel()->text());
        dialog.passwordEdit()->setText("a1");
        dialog.acceptButton()->click();
    });
    EXPECT_EQ(dialog.ask(), 1);
    EXPECT_EQ(dialog.acceptedBy(), "Alice");
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], "Wrong password for Alice.");
}

TEST(OverrideQuestion, KeepingOrClosingLeavesTheResultAsJudged) {
    for (bool close : {false, true}) {
        OverrideDialog dialog(highResult, overrideOperators());
        uitest::whenModalAppears([&](QWidget*) {
            // Bob is chosen but never accepts, so the answer stays 0 either way.
            dialog.operatorBox()->setCurrentIndex(1); // Bob needs no password
            if (close) {
                dialog.reject();
            } else {
                dialog.keepButton()->click();
            }
        });
        EXPECT_EQ(dialog.ask(), 0);
        EXPECT_TRUE(dialog.acceptedBy().empty());
    }
}

TEST(OverrideQuestion, WithoutOperatorsNobodyCanAccept) {
    // With an empty map, the accept button is disabled from the start and the operator box is
    // empty.
    OverrideDialog dialog(highResult, CStringToCStringAssoc{});
    EXPECT_FALSE(dialog.acceptButton()->isEnabled());
    EXPECT_EQ(dialog.operatorBox()->count(), 0);
    uitest::whenModalAppears([&](QWidget*) {
        // In Qt, click() on a disabled button does nothing; keep then ends the dialog with 0.
        dialog.acceptButton()->click(); // disabled: nothing happens
        dialog.keepButton()->click();
    });
    EXPECT_EQ(dialog.ask(), 0);
}

// ---- Status bar --------------------------------------------------------------

TEST(StatusBar, WaitProgressRunsFromStartToEnd) {
    StationStatusBar bar;
    bar.setStatusText("Measuring");
    EXPECT_EQ(bar.statusText(), "Measuring");
    // isVisibleTo checks visibility relative to the bar, so the check works although the bar
    // itself is never shown. The progress bar stays hidden until a wait starts.
    EXPECT_FALSE(bar.progressBar()->isVisibleTo(&bar));
    // A tick with no wait running does not start a wait.
    bar.waitElapsed(100); // no wait running: ignored
    EXPECT_FALSE(bar.waiting());

    bar.startWait(2000);
    EXPECT_TRUE(bar.waiting());
    EXPECT_TRUE(bar.progressBar()->isVisibleTo(&bar));
    EXPECT_EQ(bar.progressBar()->maximum(), 2000);
    EXPECT_EQ(bar.progressBar()->value(), 0);
    bar.waitElapsed(1900);
    EXPECT_EQ(bar.progressBar()->value(), 1900);
    // A tick past the length is clamped, so 2500 shows as 2000.
    bar.waitElapsed(2500); // a late tick never passes the end
    EXPECT_EQ(bar.progressBar()->value(), 2000);
    bar.endWait();
    EXPECT_FALSE(bar.waiting());
    EXPECT_FALSE(bar.progressBar()->isVisibleTo(&bar));

    // The next wait starts afresh with its own length; a zero wait still has a range.
    bar.startWait(0);
    EXPECT_GE(bar.progressBar()->maximum(), 1);
    EXPECT_EQ(bar.progressBar()->value(), 0);
    bar.endWait();
    bar.setStatusText("");
    EXPECT_TRUE(bar.statusText().isEmpty());
}

} // namespace
