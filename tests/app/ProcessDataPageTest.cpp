// The Process Data page on the real HART communicator, the real driver kit and
// the transmitter simulator on a pseudo-terminal, with a wire tap in between
// that records every exchange (and can swallow answers).
#include "app/FoundationHARTProcessDataPage.h"
#include "app/TransmitterToolHooks.h"

#include "core/TempHive.h"
#include "hart/FoundationHARTCommunicator.h"
#include "hart/HARTDLL_2013Component.h"
#include "hartkit/KitFixture.h"
#include "platform/Clock.h"
#include "platform/Numbers.h"
#include "platform/Report.h"
#include "platform/ui/DialogBuilder.h"
#include "platform/ui/QtText.h"
#include "support/FakeClock.h"
#include "support/ReportCapture.h"
#include "support/SimulatorOnPty.h"
#include "support/WireTap.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Page = FoundationHARTProcessDataPage;
using Codes = std::array<std::uint8_t, 3>;

// The real communicator; the variable setup it read can be altered before the
// page sees it, for codes the simulated transmitter never sends (a units code
// this program has no name for, a variable code without a row).
class AlteredSetupCommunicator : public FoundationHARTCommunicator {
public:
    int readVariableSetup(std::uint8_t* pvCode, std::uint8_t* svCode, std::uint8_t* tvCode,
                          std::uint8_t* pvUnits, std::uint8_t* svUnits, std::uint8_t* tvUnits) override {
        const int result =
            FoundationHARTCommunicator::readVariableSetup(pvCode, svCode, tvCode, pvUnits, svUnits, tvUnits);
        if (alter) {
            alter(*pvCode, *svCode, *tvCode, *pvUnits, *svUnits, *tvUnits);
        }
        return result;
    }
    std::function<void(std::uint8_t&, std::uint8_t&, std::uint8_t&, std::uint8_t&, std::uint8_t&,
                       std::uint8_t&)>
        alter;
};

// The real communicator with a hook that runs inside each dynamic value read,
// the way an event loop nested in a transaction would run page code.
class HookedReadCommunicator : public FoundationHARTCommunicator {
public:
    double readDynamicValue(int index) override {
        const double value = FoundationHARTCommunicator::readDynamicValue(index);
        if (duringRead) {
            auto hook = std::move(duringRead); // once
            duringRead = nullptr;
            hook();
        }
        return value;
    }
    std::function<void()> duringRead;
};

float bigEndianFloat(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    if (at + 4 > bytes.size()) {
        ADD_FAILURE() << "no float at " << at << " of " << bytes.size() << " bytes";
        return 0.0f;
    }
    const std::uint32_t bits = (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
                               (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

class ProcessDataPageTest : public TempHive {
protected:
    void SetUp() override {
        TempHive::SetUp();
        installTransmitterToolHooks(); // the program's pages
        HARTDLL_2013Component::setComPortChooser([](int&) { return false; });
    }

    void TearDown() override {
        delete page; // before its parent, which would delete it too
        page = nullptr;
        host.reset();
        communicator.reset();
        tap.reset();
        sim.reset();
        HARTDLL_2013Component::setComPortChooser({});
        TempHive::TearDown();
    }

    // The simulator with PV, SV and TV assigned `assignments`, the real
    // communicator connected to it, and the page created the way the main
    // window creates it, shown inside a host window.
    template <class Communicator = FoundationHARTCommunicator>
    Communicator& connect(Codes assignments = {0, 2, 1}) {
        sim = std::make_unique<stationtest::SimulatorOnPty>(SlaveOptions{}, [&](TransmitterModel& model) {
            const HartReply reply = model.handle(
                51, {assignments[0], assignments[1], assignments[2], TransmitterModel::NoVariable});
            EXPECT_EQ(reply.responseCode, HartResponse::Success);
        });
        tap = std::make_unique<WireTap>(sim->path);
        EXPECT_TRUE(sim->ready && tap->ready());
        writeHive(platform::formatC("[Component17]\n\"Enabled\"=dword:00000001\n"
                                    "\"ClassName\"=\"HARTDLL_2013Component\"\n\"BrickName\"=\"\"\n"
                                    "\"COMPort\"=dword:%08x\n\"Retries\"=dword:00000000",
                                    static_cast<unsigned>(stationtest::comNumberFor(tap->kitPath()))));
        auto made = std::make_unique<Communicator>();
        Communicator& typed = *made;
        communicator = std::move(made);
        {
            platform::FakeClock clock; // the connect sequence's pauses take no time
            platform::ScopedClock useClock(clock);
            EXPECT_EQ(communicator->start(), 1);
        }
        host = std::make_unique<QWidget>();
        host->resize(1000, 700);
        page = dynamic_cast<Page*>(communicator->createPage(1, 0));
        EXPECT_NE(page, nullptr);
        if (page != nullptr) {
            page->createWindow(host.get(), communicator.get());
            page->applyTranslatedTexts();
            host->show();
            page->show();
        }
        return typed;
    }

    QTreeWidget& list() const { return *platform::ui::findControlAs<QTreeWidget>(*page, Page::valueListId); }
    QLabel& readout() const { return *platform::ui::findControlAs<QLabel>(*page, Page::readoutTextId); }
    QPushButton& button() const {
        return *platform::ui::findControlAs<QPushButton>(*page, Page::continuousUpdateButtonId);
    }

    // The cells of one column, row by row.
    std::vector<std::string> column(int index) const {
        std::vector<std::string> cells;
        for (int row = 0; row < list().topLevelItemCount(); ++row) {
            cells.push_back(platform::ui::fromQString(list().topLevelItem(row)->text(index)));
        }
        return cells;
    }

    // Shortens the kit's wait for an answer that never comes.
    void answerTimeout(unsigned milliseconds) {
        kittest::setTiming(communicator->getLink()->getChannel(), 0, milliseconds);
    }

    std::size_t exchangesOf(std::uint8_t command, std::size_t from = 0) const {
        return tap->exchangesOf(command, from).size();
    }

    platform::ReportCapture reports;
    std::unique_ptr<stationtest::SimulatorOnPty> sim;
    std::unique_ptr<WireTap> tap;
    std::unique_ptr<FoundationHARTCommunicator> communicator;
    std::unique_ptr<QWidget> host;
    Page* page = nullptr;
};

TEST_F(ProcessDataPageTest, WindowIsBuiltFromItsTemplate) {
    connect();
    ASSERT_NE(page, nullptr);
    ASSERT_NE(platform::ui::findControl(*page, Page::valueListId), nullptr);
    ASSERT_NE(platform::ui::findControl(*page, Page::readoutTextId), nullptr);
    ASSERT_NE(platform::ui::findControl(*page, Page::continuousUpdateButtonId), nullptr);

    QTreeWidget& view = list();
    ASSERT_EQ(view.columnCount(), 3);
    const QTreeWidgetItem* header = view.headerItem();
    EXPECT_EQ(header->text(0).toStdString(), "Data Item");
    EXPECT_EQ(header->text(1).toStdString(), "Value");
    EXPECT_EQ(header->text(2).toStdString(), "Unit");
    const int width = (view.contentsRect().width() - 3) / 3;
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(view.columnWidth(c), width) << "column " << c;
    }
    EXPECT_FALSE(view.header()->sectionsClickable());
    EXPECT_EQ(view.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(view.selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(view.palette().color(QPalette::Text), QColor(0, 0, 255));

    // The template's "*Continuous Update" is replaced by string 124.
    EXPECT_EQ(button().text().toStdString(), "Continuous Update");
    EXPECT_TRUE(button().isCheckable());
    EXPECT_FALSE(button().isChecked());

    EXPECT_EQ(readout().font().family().toStdString(), "Liberation Sans");
    EXPECT_EQ(readout().font(), page->getReadoutFont());
    EXPECT_GT(readout().font().pixelSize(), 3 * list().font().pixelSize()) << "the large readout";
    EXPECT_EQ(readout().text().toStdString(), "");
}

TEST_F(ProcessDataPageTest, ActivateShowsRowsAndUnitsButNoValues) {
    connect();
    const std::size_t before = tap->count();

    page->activate();

    EXPECT_EQ(column(Page::itemColumn), (std::vector<std::string>{"Loop 1", "Loop 2", "Temperature"}));
    EXPECT_EQ(column(Page::unitColumn), (std::vector<std::string>{"Inches", "Inches", "Celsius"}));
    EXPECT_EQ(column(Page::valueColumn), (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(readout().text().toStdString(), "");
    // Assignments and units for the rows, then the assignments the value reads rely on.
    EXPECT_EQ(exchangesOf(50, before), 2U);
    EXPECT_EQ(exchangesOf(3, before), 1U);
    EXPECT_TRUE(reports.messages().empty());
}

struct RowCase {
    const char* name;
    Codes assignments;
    std::vector<std::string> labels;
    std::vector<std::string> units;
};

void PrintTo(const RowCase& c, std::ostream* os) {
    *os << c.name;
}

class ProcessDataRowsTest : public ProcessDataPageTest, public ::testing::WithParamInterface<RowCase> {};

TEST_P(ProcessDataRowsTest, RowsFollowTheAssignments) {
    const RowCase& c = GetParam();
    connect(c.assignments);
    page->activate();
    EXPECT_EQ(column(Page::itemColumn), c.labels);
    EXPECT_EQ(column(Page::unitColumn), c.units);
}

INSTANTIATE_TEST_SUITE_P(
    Assignments, ProcessDataRowsTest,
    ::testing::Values(
        // No variable: a row labelled "None" whose unit cell stays empty.
        RowCase{"NoneOnPv", {255, 1, 0}, {"None", "Temperature", "Loop 1"}, {"", "Celsius", "Inches"}},
        RowCase{"Volumes", {3, 4, 2}, {"Volume (Loop 1)", "Volume (Loop 2)", "Loop 2"}, {"", "", "Inches"}},
        RowCase{"AllNone", {255, 255, 255}, {"None", "None", "None"}, {"", "", ""}}),
    [](const ::testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });

TEST_F(ProcessDataPageTest, UnitsCodeWithoutANameLeavesTheCellEmpty) {
    auto& altered = connect<AlteredSetupCommunicator>();
    altered.alter = [](auto&, auto&, auto&, auto&, std::uint8_t& svUnits, auto&) { svUnits = 46; };

    page->activate();

    EXPECT_EQ(column(Page::itemColumn), (std::vector<std::string>{"Loop 1", "Loop 2", "Temperature"}));
    EXPECT_EQ(column(Page::unitColumn), (std::vector<std::string>{"Inches", "", "Celsius"}));
}

TEST_F(ProcessDataPageTest, CodeWithoutANameGetsNoRowAndTextsGoByPosition) {
    auto& altered = connect<AlteredSetupCommunicator>();
    altered.alter = [](auto&, std::uint8_t& svCode, auto&, auto&, std::uint8_t& svUnits, auto&) {
        svCode = 7;
        svUnits = 45;
    };

    page->activate();
    page->onTimer(Page::updateTimerId);

    // PV, then TV moved up into row 1, which takes SV's units and value.
    EXPECT_EQ(column(Page::itemColumn), (std::vector<std::string>{"Loop 1", "Temperature"}));
    EXPECT_EQ(column(Page::unitColumn), (std::vector<std::string>{"Inches", "Meters"}));
    EXPECT_EQ(column(Page::valueColumn),
              (std::vector<std::string>{platform::formatC("%0.5f", page->value(0)),
                                        platform::formatC("%0.5f", page->value(1))}));
}

TEST_F(ProcessDataPageTest, AnUpdateShowsTheTransmitterValuesWithFiveDecimals) {
    connect();
    page->activate();
    const std::size_t before = tap->count();

    page->onTimer(Page::updateTimerId);

    // One command 3 per value; each shows that answer's field for its variable
    // (level 1 in PV, level 2 in SV, temperature in TV as assigned).
    const auto reads = tap->exchangesOf(3, before);
    ASSERT_EQ(reads.size(), 3U);
    std::vector<std::string> expected;
    for (std::size_t row = 0; row < 3; ++row) {
        ASSERT_TRUE(reads[row].answered);
        const float value = bigEndianFloat(reads[row].response, 5 + 5 * row);
        expected.push_back(platform::formatC("%0.5f", static_cast<double>(value)));
        EXPECT_DOUBLE_EQ(page->value(static_cast<int>(row)), static_cast<double>(value));
    }
    EXPECT_EQ(column(Page::valueColumn), expected);
    EXPECT_EQ(readout().text().toStdString(), expected[0]);
    EXPECT_EQ(expected[0].substr(expected[0].find('.') + 1).size(), 5U) << expected[0];
    EXPECT_FALSE(page->isUpdating());
}

TEST_F(ProcessDataPageTest, ContinuousUpdateShowsValuesAfterASecondAndStopsOnLeave) {
    connect();
    page->activate();

    QElapsedTimer sincePress;
    sincePress.start();
    QTest::mouseClick(&button(), Qt::LeftButton);
    ASSERT_TRUE(button().isChecked());
    EXPECT_TRUE(page->isContinuous());
    EXPECT_EQ(column(Page::valueColumn), (std::vector<std::string>{"", "", ""})) << "no value before a tick";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !readout().text().isEmpty(); }, 5000));
    // A busy machine can only make the first tick later, never earlier.
    EXPECT_GE(sincePress.elapsed(), 900) << "the first values come with the first tick, after a second";
    EXPECT_NE(column(Page::valueColumn)[2], "");

    page->commitPage(); // the user leaves the page
    EXPECT_FALSE(button().isChecked());
    EXPECT_FALSE(page->isContinuous());
    const std::size_t reads = exchangesOf(3);
    const QString shown = readout().text();
    QTest::qWait(1300);
    EXPECT_EQ(exchangesOf(3), reads) << "no update after leaving";
    EXPECT_EQ(readout().text(), shown) << "the last values stay";

    // Back on the page: rows and units, the value column empty again.
    page->activate();
    EXPECT_EQ(column(Page::valueColumn), (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(column(Page::unitColumn), (std::vector<std::string>{"Inches", "Inches", "Celsius"}));
}

TEST_F(ProcessDataPageTest, RefreshDuringContinuousUpdateStopsTheTimerButLeavesTheButtonDown) {
    connect();
    page->activate();
    QTest::mouseClick(&button(), Qt::LeftButton);
    ASSERT_TRUE(page->isContinuous());

    page->activate(); // "Refresh" of the main window

    EXPECT_FALSE(page->isContinuous());
    EXPECT_TRUE(button().isChecked());
    // The next press releases the button and still starts nothing...
    QTest::mouseClick(&button(), Qt::LeftButton);
    EXPECT_FALSE(button().isChecked());
    EXPECT_FALSE(page->isContinuous());
    // ...the press after that starts the updates again.
    QTest::mouseClick(&button(), Qt::LeftButton);
    EXPECT_TRUE(button().isChecked());
    EXPECT_TRUE(page->isContinuous());
    page->commitPage();
}

TEST_F(ProcessDataPageTest, ClickBelowTheRowsEmptiesTheReadoutUntilTheNextUpdate) {
    connect();
    page->activate();
    page->onTimer(Page::updateTimerId);
    const QString first = readout().text();
    ASSERT_FALSE(first.isEmpty());
    QTreeWidget& view = list();
    EXPECT_EQ(page->getSelectedRow(), -1);

    // A click on row 1 selects it; the readout keeps showing row 0.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                      view.visualItemRect(view.topLevelItem(1)).center());
    EXPECT_EQ(page->getSelectedRow(), 1);
    EXPECT_EQ(readout().text(), first);

    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(10, view.viewport()->height() - 5));
    EXPECT_EQ(page->getSelectedRow(), -1);
    EXPECT_EQ(readout().text().toStdString(), "");

    page->onTimer(Page::updateTimerId);
    EXPECT_FALSE(readout().text().isEmpty());
}

TEST_F(ProcessDataPageTest, UnansweredUnitsGiveRowsWithoutUnitsAndOneMessage) {
    connect();
    answerTimeout(100);
    tap->setSilentCommand(3);

    page->activate();

    EXPECT_EQ(column(Page::itemColumn), (std::vector<std::string>{"Loop 1", "Loop 2", "Temperature"}));
    EXPECT_EQ(column(Page::unitColumn), (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(reports.messages(), (std::vector<std::string>{"Error reading Units"}));
}

TEST_F(ProcessDataPageTest, UnansweredSetupReadLeavesTheListEmpty) {
    connect();
    page->activate();
    ASSERT_EQ(list().topLevelItemCount(), 3);
    answerTimeout(100);
    tap->setSilent(true);

    page->activate();

    EXPECT_EQ(list().topLevelItemCount(), 0);
    EXPECT_EQ(readout().text().toStdString(), "");
    EXPECT_TRUE(reports.messages().empty()) << "the assignments failing shows nothing";
    // An update on the empty list still does not fail.
    page->onTimer(Page::updateTimerId);
    EXPECT_EQ(list().topLevelItemCount(), 0);
}

// Page operations arriving while an update is inside its reads (from an event
// loop nested in a transaction).
struct NestedCase {
    const char* name;
    std::function<void(Page&)> during;
    std::size_t commandThreeReads; // in the update, the nested call included
    std::size_t assignmentReads;
    bool buttonDownAfter;
    bool valuesShown;
};

void PrintTo(const NestedCase& c, std::ostream* os) {
    *os << c.name;
}

class ProcessDataNestedTest : public ProcessDataPageTest, public ::testing::WithParamInterface<NestedCase> {};

TEST_P(ProcessDataNestedTest, NestedCallsDuringAnUpdate) {
    const NestedCase& c = GetParam();
    auto& hooked = connect<HookedReadCommunicator>();
    page->activate();
    QTest::mouseClick(&button(), Qt::LeftButton);
    const std::size_t before = tap->count();
    hooked.duringRead = [&] {
        EXPECT_TRUE(page->isUpdating());
        c.during(*page);
    };

    page->onTimer(Page::updateTimerId);

    EXPECT_FALSE(page->isUpdating());
    EXPECT_EQ(exchangesOf(3, before), c.commandThreeReads);
    EXPECT_EQ(exchangesOf(50, before), c.assignmentReads);
    EXPECT_EQ(button().isChecked(), c.buttonDownAfter);
    EXPECT_EQ(page->isContinuous(), c.buttonDownAfter);
    EXPECT_EQ(!readout().text().isEmpty(), c.valuesShown);
    page->commitPage();
}

INSTANTIATE_TEST_SUITE_P(
    DuringAnUpdate, ProcessDataNestedTest,
    ::testing::Values(
        // A second tick is dropped, not queued.
        NestedCase{"TickIsDropped", [](Page& p) { p.onTimer(Page::updateTimerId); }, 3, 0, true, true},
        // Refresh does nothing while an update runs.
        NestedCase{"ActivateIsIgnored", [](Page& p) { p.activate(); }, 3, 0, true, true},
        // Leaving the page ends continuous update without waiting for the
        // update below it, which stops after its current read.
        NestedCase{"CommitStopsTheUpdate", [](Page& p) { p.commitPage(); }, 1, 0, false, false}),
    [](const ::testing::TestParamInfo<NestedCase>& info) { return std::string(info.param.name); });

} // namespace
