// The General Parameters page with the real HART communicator over the real
// driver kit to the transmitter simulator on a pseudo-terminal. A wire tap
// between kit and simulator shows the exact bytes of every command 128 the
// page caused; waits run on a fake clock.
#include "app/ComboBox.h"
#include "app/EditableListView.h"
#include "app/FoundationHARTFactoryParametersPage.h"
#include "app/TransmitterToolHooks.h"
#include "core/Registry.h"
#include "core/TempHive.h"
#include "hart/FoundationHARTCommunicator.h"
#include "hart/HARTDLL_2013Component.h"
#include "hartkit/KitFixture.h"
#include "platform/Clock.h"
#include "platform/Numbers.h"
#include "platform/Report.h"
#include "sim/transmitter/HartBytes.h"
#include "support/FakeClock.h"
#include "support/ReportCapture.h"
#include "support/SimulatorOnPty.h"
#include "support/WireTap.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <atomic>
#include <map>
#include <memory>
#include <thread>

namespace {

using Page = FoundationHARTFactoryParametersPage;
using Bytes = std::vector<std::uint8_t>;
using Strings = std::vector<std::string>;
constexpr int value = EditableListView::valueColumn;
constexpr int unit = EditableListView::unitColumn;

// The request of command 128 the transmitter should receive.
Bytes configRequest(std::uint8_t flags, float gradientSeconds, std::uint8_t units, float length,
                    float headAdder) {
    // The expected request is built as the flags byte, a zero byte, the gradient float, the units
    // byte, the length float and the head adder float. Floats are appended with
    // hartbytes::appendFloat, so expected and sent bytes share one encoding. For example,
    // configRequest(0x8C, 9.0e-6f, 47, 120.0f, 0.0f) begins {0x8C, 0, ...}.
    Bytes bytes{flags, 0};
    hartbytes::appendFloat(bytes, gradientSeconds);
    bytes.push_back(units);
    hartbytes::appendFloat(bytes, length);
    hartbytes::appendFloat(bytes, headAdder);
    return bytes;
}

// The simulator's factory configuration: flags 0x8C, 9 us/inch, 120 inches, no head adder.
const Bytes factoryConfig = configRequest(0x8C, 9.0e-6f, 47, 120.0f, 0.0f);

// Each test gets a fresh registry hive from TempHive. RowTextsMapToTheFlagsByte calls TearDown and
// SetUp itself between cases to rebuild the whole chain.
class FactoryParametersPageTest : public TempHive {
protected:
    void SetUp() override {
        // The base hive must exist before the hooks are installed and before any page or
        // communicator reads the registry.
        TempHive::SetUp();
        installTransmitterToolHooks(); // the program's pages
    }

    void TearDown() override {
        // The objects are released from the page down to the simulator. The page was created with
        // communicator.get(), so it goes first, and the communicator's link goes before the tap
        // and simulator it talks through.
        page.reset();
        communicator.reset();
        tap.reset();
        simulator.reset();
        TempHive::TearDown();
    }

    // Simulator (with its configuration set to `config` by a command 128),
    // tap, component 17 on the tap, a connected communicator, and the page
    // created in a shown host the way the main window makes it.
    void startPage(const Bytes& config = factoryConfig) {
        // Before the simulator serves anything, its model receives a command 128 carrying
        // `config`, and the test requires response code 0. The page therefore reads this
        // configuration back as the transmitter's own.
        simulator =
            std::make_unique<stationtest::SimulatorOnPty>(SlaveOptions{}, [&](TransmitterModel& model) {
                ASSERT_EQ(model.handle(128, config).responseCode, 0);
            });
        ASSERT_TRUE(simulator->ready);
        // The tap joins the simulator's pty to a second path for the kit. The component's port is
        // derived from kitPath(), so every byte the kit sends crosses the tap.
        tap = std::make_unique<WireTap>(simulator->path);
        ASSERT_TRUE(tap->ready());
        comPort = stationtest::comNumberFor(tap->kitPath());
        // Component 17's registry entry must be written before start(), which reads it. COMPort
        // goes in as an 8-digit hex dword: port 12 becomes dword:0000000c, the text ChangeComPort
        // later searches for. Retries is 0.
        writeHive(platform::formatC("[Component17]\n\"Enabled\"=dword:00000001\n\"BrickName\"=\"\"\n"
                                    "\"ClassName\"=\"HARTDLL_2013Component\"\n"
                                    "\"COMPort\"=dword:%08x\n\"Retries\"=dword:00000000",
                                    comPort));
        communicator = std::make_unique<FoundationHARTCommunicator>();
        // start() returns 1 when the connection came up; the identity rows of the later tests come
        // from it.
        ASSERT_EQ(communicator->start(), 1);
        makePage();
    }

    // makePage follows the order the main window uses: createWindow, texts, geometry, show, then
    // activate. activate is the step that reads the configuration with command 129; with 129
    // silenced it ends in the read error. The 1000 x 900 host gives every row an on-screen
    // rectangle for clickValue.
    void makePage() {
        host.resize(1000, 900);
        // createPage returns a base page pointer, cast to the concrete page type. `page` owns it
        // from here, so page.reset() deletes it.
        page.reset(static_cast<Page*>(communicator->createPage(0, 0)));
        ASSERT_NE(page, nullptr);
        page->createWindow(&host, communicator.get());
        page->applyTranslatedTexts();
        page->setGeometry(0, 0, 1000, 900);
        host.show();
        page->show();
        page->activate();
    }

    EditableListView& list() { return page->list(); }
    std::string cell(int row, int column = value) { return list().cellText(row, column); }
    // The range is inclusive and reads the value column: column(3, 10) returns the 8 configuration
    // rows, and column(0, 2) returns the 3 identity rows.
    Strings column(int from, int to) {
        Strings texts;
        for (int row = from; row <= to; ++row) {
            texts.push_back(cell(row));
        }
        return texts;
    }

    // A real click on a row's value cell, as the user makes it.
    void clickValue(int row) {
        // The click point is the middle of the value column and the vertical centre of the row, in
        // viewport coordinates. This opens the row's editor or combo just as a real mouse click
        // would.
        const int x =
            list().header()->sectionViewportPosition(value) + list().header()->sectionSize(value) / 2;
        const int y = list().visualItemRect(list().topLevelItem(row)).center().y();
        QTest::mouseClick(list().viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
    }
    void typeInto(int row, const QString& text) {
        clickValue(row);
        // The text is set without being committed. Apply must still take it, as
        // AppliedEditsReachTheTransmitterExactly checks with the length row.
        ASSERT_NE(list().activeTextEditor(), nullptr);
        list().activeTextEditor()->setText(text);
    }
    void chooseIn(int row, const QString& text) {
        clickValue(row);
        ComboBox* combo = list().activeRowCombo();
        ASSERT_NE(combo, nullptr);
        // findText returns -1 when the combo has no such entry, so a misspelt choice fails here
        // and not later at Apply.
        const int entry = combo->findText(text);
        ASSERT_GE(entry, 0) << text.toStdString();
        combo->setCurrentIndex(entry);
    }
    void pressApply() {
        auto* apply = platform::ui::findControlAs<QPushButton>(*page, Page::applyButtonId);
        ASSERT_NE(apply, nullptr);
        QTest::mouseClick(apply, Qt::LeftButton);
    }
    // Only command 128 exchanges from index `from` on are returned. Tests pass the tap count taken
    // just before Apply, so the writes made at start-up are excluded.
    std::vector<TappedExchange> writes(std::size_t from = 0) { return tap->exchangesOf(128, from); }

    // A separate Registry reads back what the page stored. A failed open is reported, but the read
    // still runs and yields -1 in that case.
    static int storedComPort() {
        Registry registry;
        EXPECT_EQ(registry.openComponentKey(17, 0), 1);
        return registry.getValueInt("COMPort", -1, 1);
    }

    // The fake clock is installed for the fixture's whole life, so the kit's and page's waits
    // advance fake time instead of sleeping.
    platform::FakeClock clock;
    platform::ScopedClock useClock{clock};
    // Messages the page reports are collected here in order, so tests compare exact texts.
    platform::ReportCapture reports;
    std::unique_ptr<stationtest::SimulatorOnPty> simulator;
    std::unique_ptr<WireTap> tap;
    std::unique_ptr<FoundationHARTCommunicator> communicator;
    QWidget host;
    std::unique_ptr<Page> page;
    // comPort is the COM number mapped to the tap's kit path. It is what the page should preselect
    // and what the running link must keep.
    int comPort = 0;
};

TEST_F(FactoryParametersPageTest, ShowsIdentityAndSystemConfiguration) {
    // The gradient is stored in seconds and shown in microseconds per inch: 11.2e-6 appears as
    // "11.20000". Units 45 shows the length and head adder in meters, and flags 0x8C show as
    // Normal with four rows Enabled.
    startPage(configRequest(0x8C, 11.2e-6f, 45, 3.25f, 0.5f));

    EXPECT_EQ(column(0, 10), (Strings{"250", "129", "1", "11.20000", "3.25000", "0.50000", "Normal",
                                      "Enabled", "Enabled", "Enabled", "Enabled"}));
    EXPECT_EQ(cell(Page::gradientRow, unit), "uSec / inch");
    EXPECT_EQ(cell(Page::lengthRow, unit), "Meters");
    EXPECT_EQ(cell(Page::headAdderRow, unit), "Meters");
    EXPECT_EQ(cell(Page::alarmRow, 0), "Alarm");
    EXPECT_FALSE(page->progress().isVisible()) << "hidden once the read is done";
    EXPECT_TRUE(list().isVisible());
    EXPECT_EQ(page->shownTab(), 0);
    EXPECT_EQ(platform::ui::controlText(*page->control(Page::applyButtonId)), "Apply Changes");
    auto* tabs = platform::ui::findControlAs<QTabWidget>(*page, Page::tabControlId);
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->tabText(0), "General");
    EXPECT_EQ(page->portCombo().getSelectedData(), comPort) << "the configured port is preselected";
    // The port combo lists 256 entries. ChangeComPort shows that index 11 stores port 12, so entry
    // i holds COM i+1.
    EXPECT_EQ(page->portCombo().count(), 256);
    EXPECT_TRUE(reports.messages().empty());
}

TEST_F(FactoryParametersPageTest, AppliedEditsReachTheTransmitterExactly) {
    startPage();
    typeInto(Page::gradientRow, "11.2");
    chooseIn(Page::displayUnitsRow, "Percent");
    chooseIn(Page::float2Row, "Disabled");
    chooseIn(Page::temperatureRow, "Disabled");
    chooseIn(Page::displayRow, "Disabled");
    chooseIn(Page::alarmRow, "Disabled");
    // The last edit is still open when Apply is pressed: what the user sees is written.
    typeInto(Page::lengthRow, "12.5");
    // Counting before Apply separates the exchanges caused by Apply from those of the earlier
    // reads.
    const std::size_t before = tap->count();

    pressApply();

    const auto sent = writes(before);
    ASSERT_EQ(sent.size(), 1U);
    // Percent (2) and display off (0x20); the other switches cleared.
    EXPECT_EQ(sent[0].request, configRequest(0x22, 11.2f / 1000000.0f, 47, 12.5f, 0.0f));
    EXPECT_TRUE(sent[0].answered);
    EXPECT_EQ(reports.messages(), Strings{"Write Successful"});
    // Re-read from the transmitter after the write.
    EXPECT_EQ(tap->exchangesOf(129, before).size(), 1U);
    EXPECT_EQ(column(3, 10), (Strings{"11.20000", "12.50000", "0.00000", "Percent", "Disabled", "Disabled",
                                      "Disabled", "Disabled"}));
}

// Rows mapped to the flags byte; the "Display" row is inverted.
TEST_F(FactoryParametersPageTest, RowTextsMapToTheFlagsByte) {
    // Only the first request byte, the flags, is compared. Each case starts the page from
    // initialFlags and applies the row texts in `edits`.
    struct Case {
        const char* name;
        std::uint8_t initialFlags;
        std::map<int, std::string> edits;
        std::uint8_t writtenFlags;
    };
    // Taken together, these cases show the low two bits carry the display units (Normal 0, mA 1,
    // Percent 2, None 3) and that Disabled display sets 0x20. The three switches together make up
    // 0x8C.
    const Case cases[] = {
        {"display Disabled sets bit 5", 0x8C, {{Page::displayRow, "Disabled"}}, 0xAC},
        {"display Enabled clears bit 5", 0xAC, {{Page::displayRow, "Enabled"}}, 0x8C},
        {"None is written back as 3", 0x83, {}, 0x83},
        {"mA is 1", 0x8C, {{Page::displayUnitsRow, "mA"}}, 0x8D},
        {"switches on",
         0x00,
         {{Page::float2Row, "Enabled"}, {Page::temperatureRow, "Enabled"}, {Page::alarmRow, "Enabled"}},
         0x8C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startPage(configRequest(c.initialFlags, 9.0e-6f, 47, 120.0f, 0.0f));
        for (const auto& [row, text] : c.edits) {
            // The cell text is set directly, without opening an editor; Apply reads the list's
            // text either way.
            list().setCellText(row, value, text);
        }
        const std::size_t before = tap->count();
        pressApply();
        const auto sent = writes(before);
        ASSERT_EQ(sent.size(), 1U);
        ASSERT_FALSE(sent[0].request.empty());
        EXPECT_EQ(int{sent[0].request[0]}, int{c.writtenFlags});
        EXPECT_EQ(reports.messages(), Strings{"Write Successful"});
        // The capture must be emptied before TearDown and SetUp rebuild the fixture for the next
        // case, or the next case would see this message too.
        reports.clear();
        TearDown();
        SetUp();
    }
}

TEST_F(FactoryParametersPageTest, IdentityRowsAreNotWritten) {
    startPage();
    // The identity rows accept typed text, but Apply leaves them out of command 128.
    typeInto(Page::manufacturerRow, "99");
    typeInto(Page::deviceCodeRow, "1");
    const std::size_t before = tap->count();

    pressApply();

    const auto sent = writes(before);
    ASSERT_EQ(sent.size(), 1U);
    // The request equals the configuration the simulator started with, byte for byte.
    EXPECT_EQ(sent[0].request, factoryConfig) << "the configuration goes back as it was read";
    EXPECT_EQ(cell(Page::manufacturerRow), "250") << "the re-read restores it";
    EXPECT_EQ(cell(Page::deviceCodeRow), "129");
}

// Input that would reach the transmitter as a made-up value is refused with a
// message; nothing is sent and the typed text stays for correction.
TEST_F(FactoryParametersPageTest, BadInputIsRefusedAndNothingIsWritten) {
    struct Case {
        int row;
        const char* typed;
        std::string message;
    };
    // Every refusal message ends with this sentence.
    const std::string nothing = " Nothing was written to the transmitter.";
    const Case cases[] = {
        {Page::gradientRow, "abc",
         "\"abc\" is not a number. Please enter a number for \"Gradient\"." + nothing},
        {Page::lengthRow, "12,5",
         "\"12,5\" is not a number. Please enter a number for \"Length\"." + nothing},
        {Page::lengthRow, "12.5 ft",
         "\"12.5 ft\" is not a number. Please enter a number for \"Length\"." + nothing},
        {Page::headAdderRow, "", "\"Head Adder\" has no value." + nothing},
        {Page::gradientRow, "  ", "\"Gradient\" has no value." + nothing},
        {Page::headAdderRow, "1e39", "\"1e39\" is out of range for \"Head Adder\"." + nothing},
        {Page::gradientRow, "1e400", "\"1e400\" is out of range for \"Gradient\"." + nothing},
        {Page::lengthRow, "-1e39", "\"-1e39\" is out of range for \"Length\"." + nothing},
        {Page::gradientRow, "nan", "\"nan\" is out of range for \"Gradient\"." + nothing},
        {Page::lengthRow, "inf", "\"inf\" is out of range for \"Length\"." + nothing},
    };
    // One page serves all cases. The activate call in the loop reads the configuration again, so
    // each case starts from the transmitter's values and not from the previous case's refused
    // text.
    startPage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        page->activate();
        typeInto(c.row, c.typed);
        const std::size_t before = tap->count();

        pressApply();

        EXPECT_EQ(reports.messages(), Strings{c.message});
        // The count covers every command, so a refused Apply sends neither a command 128 nor the
        // re-read 129.
        EXPECT_EQ(tap->count(), before) << "nothing on the wire, not even a re-read";
        EXPECT_EQ(cell(c.row), c.typed);
        reports.clear();
    }
    // Numbers in the forms people type are accepted.
    for (const char* typed : {" +12.5 ", "1.25e1", "-3", ".5"}) {
        SCOPED_TRACE(typed);
        page->activate();
        typeInto(Page::lengthRow, typed);
        const std::size_t before = tap->count();
        pressApply();
        EXPECT_EQ(reports.messages(), Strings{"Write Successful"});
        EXPECT_EQ(writes(before).size(), 1U);
        reports.clear();
    }
}

TEST_F(FactoryParametersPageTest, FailedReadLeavesRowsEmptyAndApplySendsNothing) {
    startPage();
    // With command 129 unanswered, the read started by activate fails.
    tap->setSilentCommand(129);
    kittest::setTiming(communicator->getLink()->getChannel(), 0, 60);

    page->activate();

    // The identity rows still show what the connection learned at start-up; only the configuration
    // rows stay empty.
    EXPECT_EQ(column(0, 2), (Strings{"250", "129", "1"}));
    EXPECT_EQ(column(3, 10), Strings(8, ""));
    EXPECT_TRUE(page->progress().isVisible()) << "the bar stays after a failed read";
    EXPECT_EQ(reports.messages(), Strings{"Error reading SystemConfig from HART sensor"});
    reports.clear();

    const std::size_t before = tap->count();
    pressApply();
    // The first empty row in the order checked, Gradient, stops the write before anything is sent.
    EXPECT_EQ(reports.messages(),
              Strings{"\"Gradient\" has no value. Nothing was written to the transmitter."});
    EXPECT_EQ(tap->count(), before);
}

TEST_F(FactoryParametersPageTest, WriteIsTriedThreeTimesThenReportedAsFailed) {
    startPage();
    tap->setSilentCommand(128);
    kittest::setTiming(communicator->getLink()->getChannel(), 0, 60);
    typeInto(Page::lengthRow, "12.5");
    const std::size_t before = tap->count();

    pressApply();

    const auto sent = writes(before);
    // The page makes three write attempts, with no success in between, before reporting failure.
    ASSERT_EQ(sent.size(), 3U);
    for (const TappedExchange& write : sent) {
        EXPECT_EQ(write.request, configRequest(0x8C, 9.0e-6f, 47, 12.5f, 0.0f))
            << "every attempt sends the values taken before the first";
    }
    EXPECT_EQ(tap->exchangesOf(129, before).size(), 3U) << "each attempt is followed by a re-read";
    EXPECT_EQ(reports.messages(), Strings{"Write failed"});
}

TEST_F(FactoryParametersPageTest, SecondAttemptSucceedsAfterAFailedFirst) {
    startPage();
    kittest::setTiming(communicator->getLink()->getChannel(), 0, 400);
    typeInto(Page::headAdderRow, "2.5");
    const std::size_t before = tap->count();
    // Only the answer to the first command 128 is lost on the wire.
    tap->swallowAnswers(128, 1);

    pressApply();

    const auto sent = writes(before);
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[1].request, configRequest(0x8C, 9.0e-6f, 47, 120.0f, 2.5f));
    EXPECT_EQ(tap->exchangesOf(129, before).size(), 2U);
    EXPECT_EQ(reports.messages(), Strings{"Write Successful"});
    // The cell shows the value read back after the successful second attempt.
    EXPECT_EQ(cell(Page::headAdderRow), "2.50000");
}

TEST_F(FactoryParametersPageTest, ChangeComPortStoresThePortForTheNextStart) {
    startPage();
    // Index 11 is COM12, which is stored as dword 0000000c below.
    page->portCombo().setCurrentIndex(11);

    QTest::mouseClick(platform::ui::findControlAs<QPushButton>(*page, Page::changeComPortButtonId),
                      Qt::LeftButton);

    EXPECT_EQ(reports.messages(),
              Strings{"Please re-start the transmittertool application to use the new COM port setting"});
    EXPECT_NE(readRaw().find("\"COMPort\"=dword:0000000c"), std::string::npos) << readRaw();
    EXPECT_EQ(storedComPort(), 12);
    // The new port is only stored; the link already open is not moved.
    EXPECT_EQ(communicator->getLink()->getComPort(), comPort) << "the running link keeps its port";

    // A port typed into the field counts when it names a listed port.
    reports.clear();
    // Lower-case text is accepted as long as it names an entry of the list.
    page->portCombo().setEditText("com7");
    page->changeComPort();
    EXPECT_EQ(storedComPort(), 7);
}

TEST_F(FactoryParametersPageTest, NoSelectedPortStoresNothing) {
    startPage();
    Registry registry;
    // Port 0 is stored in the registry, and then the page is rebuilt so it reads that value.
    ASSERT_EQ(registry.openComponentKey(17, 1), 1);
    ASSERT_EQ(registry.setValueInt("COMPort", 0), 1);
    page.reset();
    makePage();
    EXPECT_EQ(page->portCombo().currentIndex(), -1) << "a stored port of 0 selects no entry";

    page->changeComPort();
    // COM999 lies outside the 256 listed ports, so it counts as no selection, just like the empty
    // choice before it.
    page->portCombo().setEditText("COM999");
    page->changeComPort();

    EXPECT_EQ(reports.messages(), Strings(2, Page::noPortSelectedText));
    EXPECT_EQ(storedComPort(), 0);
}

// Without a connection (start-up failed) the identity rows show 0 and no
// configuration is read or written.
TEST_F(FactoryParametersPageTest, UnconnectedCommunicatorShowsZerosAndWritesNothing) {
    // This hive has no COMPort, and start() is never called, so the communicator has no
    // connection.
    writeHive("[Component17]\n\"Enabled\"=dword:00000001\n\"BrickName\"=\"\"\n"
              "\"ClassName\"=\"HARTDLL_2013Component\"");
    communicator = std::make_unique<FoundationHARTCommunicator>();
    makePage();

    EXPECT_EQ(column(0, 2), (Strings{"0", "0", "0"}));
    EXPECT_EQ(column(3, 10), Strings(8, ""));
    // Without a stored port, the combo falls back to COM1.
    EXPECT_EQ(page->portCombo().getSelectedData(), 1) << "no stored port: the default, COM1";

    // Filling in the gradient alone is not enough: the other configuration rows are still empty,
    // so Apply is refused with a "has no value" message.
    list().setCellText(Page::gradientRow, value, "9");
    pressApply();
    ASSERT_EQ(reports.messages().size(), 1U);
    EXPECT_NE(reports.messages()[0].find("has no value"), std::string::npos);
}

} // namespace
