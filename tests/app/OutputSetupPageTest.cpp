// The Output Setup page and its four tabs on the real HART communicator, the
// real driver kit and the transmitter simulator on a pseudo-terminal. What a
// tab wrote is checked in the simulated transmitter's own state.
#include "app/FoundationHARTCalcRTDPage.h"
#include "app/FoundationHARTOutputSetupCalibratePage.h"
#include "app/FoundationHARTOutputSetupEEPROMPage.h"
#include "app/FoundationHARTOutputSetupPage.h"
#include "app/FoundationHARTOutputSetupUnitsPage.h"
#include "app/TransmitterToolHooks.h"

#include "core/TempHive.h"
#include "hart/FoundationHARTCommunicator.h"
#include "hart/HARTDLL_2013Component.h"
#include "platform/Clock.h"
#include "platform/Numbers.h"
#include "platform/Report.h"
#include "platform/ui/QtText.h"
#include "sim/transmitter/HartBytes.h"
#include "support/FakeClock.h"
#include "support/ReportCapture.h"
#include "support/SimulatorOnPty.h"
#include "support/WireTap.h"

#include <gtest/gtest.h>

#include <QPushButton>

#include <array>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Commands = std::vector<std::uint8_t>;
using Bytes = std::vector<std::uint8_t>;
using Page = FoundationHARTOutputSetupPage;
using UnitsTab = FoundationHARTOutputSetupUnitsPage;
using CalibrateTab = FoundationHARTOutputSetupCalibratePage;
using EepromTab = FoundationHARTOutputSetupEEPROMPage;
using RtdTab = FoundationHARTCalcRTDPage;

// The real communicator; the variable setup it read can be altered before the
// page sees it, for codes the simulated transmitter never sends.
class AlteredSetupCommunicator : public FoundationHARTCommunicator {
public:
    // Calls the base read first so the real transmitter fills all six outputs, then lets alter
    // rewrite only the three assignment codes. The units are never touched, and the base result is
    // returned unchanged. alter runs whatever that result was, so a test can also feed the page a
    // code the simulator would never send.
    int readVariableSetup(std::uint8_t* pvCode, std::uint8_t* svCode, std::uint8_t* tvCode,
                          std::uint8_t* pvUnits, std::uint8_t* svUnits, std::uint8_t* tvUnits) override {
        const int result =
            FoundationHARTCommunicator::readVariableSetup(pvCode, svCode, tvCode, pvUnits, svUnits, tvUnits);
        if (alter) {
            alter(*pvCode, *svCode, *tvCode);
        }
        return result;
    }
    // Empty by default, which leaves the communicator reading exactly as its base does. A test
    // sets it after openPage and before activate, so the altered codes reach the page on its next
    // read.
    std::function<void(std::uint8_t&, std::uint8_t&, std::uint8_t&)> alter;
};

std::string text(const QLineEdit& edit) {
    return platform::ui::fromQString(edit.text());
}

// An empty string here means nothing is selected (index -1), not an entry whose text is empty. The
// expectations below rely on that, for example an empty TV combo or temperature units combo.
std::string shown(const QComboBox& combo) {
    return combo.currentIndex() < 0 ? std::string() : platform::ui::fromQString(combo.currentText());
}

// Matches the whole entry text exactly. A missing entry fails the test with the entry named in the
// message, and the fatal assertion returns from this helper only.
void choose(QComboBox& combo, const std::string& entry) {
    const int index = combo.findText(platform::ui::toQString(entry));
    ASSERT_GE(index, 0) << entry;
    combo.setCurrentIndex(index);
}

// Sets the text directly, as typing would. The tabs read their edits only when a read, write or
// Apply runs, so nothing is sent at this point.
void type(QLineEdit& edit, const std::string& value) {
    edit.setText(platform::ui::toQString(value));
}

// Encodes the float with the same hartbytes routine the simulator uses, so EEPROM slices can be
// compared byte for byte. For example, 1.5 gives 3F C0 00 00.
Bytes bigEndian(float value) {
    Bytes bytes;
    hartbytes::appendFloat(bytes, value);
    return bytes;
}

// Each test builds its own simulator, hive entry, communicator and page, in that order. TearDown
// takes them down in reverse, because each one uses the one built before it. TempHive supplies the
// temporary directory dir_ and writeHive.
class OutputSetupTest : public TempHive {
protected:
    // The pages are installed before any test asks the communicator for one. The driver's COM port
    // chooser is replaced by one that returns false, so the port always comes from the hive entry
    // written in connect.
    void SetUp() override {
        TempHive::SetUp();
        installTransmitterToolHooks(); // the program's pages
        HARTDLL_2013Component::setComPortChooser([](int&) { return false; });
    }

    void TearDown() override {
        page.reset(); // the page uses the communicator, the communicator the simulator
        communicator.reset();
        tap.reset();
        simulator.reset();
        // The empty chooser is restored only after the communicator that might call it is gone.
        HARTDLL_2013Component::setComPortChooser({});
        TempHive::TearDown();
    }

    // The simulated transmitter, set up before it serves, and a connected
    // communicator (no link retries, so a silent transmitter fails quickly).
    // Its values hold still, so readings taken seconds apart on a loaded
    // machine still give the exact results the tests expect.
    void connect(const std::function<void(TransmitterModel&)>& setup = {}) {
        SlaveOptions steady;
        steady.drift = false;
        // The setup callback runs on the model before the pty starts serving. State a test puts
        // there is therefore already in place when the page's first read arrives.
        simulator = std::make_unique<stationtest::SimulatorOnPty>(steady, setup);
        ASSERT_TRUE(simulator->ready);
        int comPort = 0;
        // With a tap, the driver is pointed at the tap's own terminal rather than the simulator's.
        // Silencing the tap then drops the answers while the driver's port stays open.
        if (withTap) {
            tap = std::make_unique<WireTap>(simulator->path);
            ASSERT_TRUE(tap->ready());
            comPort = stationtest::comNumberFor(tap->kitPath());
        } else {
            comPort = simulator->comNumber();
        }
        // Registers the driver component with zero retries on the chosen port, written as eight
        // hex digits (port 5 becomes dword:00000005). It is written before the communicator is
        // made and started.
        writeHive(platform::formatC("[Component17]\n\"Enabled\"=dword:00000001\n"
                                    "\"ClassName\"=\"HARTDLL_2013Component\"\n\"BrickName\"=\"\"\n"
                                    "\"COMPort\"=dword:%08x\n\"Retries\"=dword:00000000",
                                    comPort));
        communicator = std::make_unique<AlteredSetupCommunicator>();
        // The test expects start to return 1 once the driver has connected through that hive
        // entry.
        ASSERT_EQ(communicator->start(), 1);
    }

    // The page as the main window makes it: from createPage, window created in a host.
    void openPage(int factoryMode) {
        // The page must come from the communicator's own factory, as the main window gets it. The
        // dynamic_cast check makes sure the static_cast below names the real type before the
        // unique_ptr takes ownership.
        BasePage* made = communicator->createPage(2, factoryMode);
        ASSERT_NE(dynamic_cast<Page*>(made), nullptr);
        page.reset(static_cast<Page*>(made));
        page->createWindow(&host, communicator.get());
        host.resize(900, 700);
        page->setGeometry(0, 0, 900, 700);
        // Messages from creating the window are dropped, so each test sees only what its own steps
        // report.
        reports.clear();
    }

    // Shows tab `index` the way a click on its header does.
    void selectTab(int index) { page->tabs().setCurrentIndex(index); }

    // Gives a tab by its index with the type the test expects. A wrong or missing tab records a
    // failure that names the index.
    template <class Tab> Tab& tab(int index) {
        auto* found = dynamic_cast<Tab*>(page->subPage(index));
        EXPECT_NE(found, nullptr) << "tab " << index;
        return *found;
    }

    // The number of commands the simulator has received so far. A test takes a mark before an
    // action, and commandsSince then returns exactly the commands that action sent.
    std::size_t mark() const { return simulator->session.receivedCommands().size(); }
    Commands commandsSince(std::size_t from) const {
        const Commands all = simulator->session.receivedCommands();
        // A mark past the end is clamped to the end, which gives an empty list rather than an
        // iterator beyond the vector.
        return Commands(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
    }

    // The transmitter's answer to a read, straight from a copy of its model.
    Bytes modelReply(std::uint8_t command, const Bytes& request) {
        // Asks a copy of the model directly, not over the wire. The answer is read without adding
        // anything to receivedCommands, so the counts after a mark stay exact. A non-zero response
        // code fails the check, but the data is still returned.
        const HartReply reply = simulator->model().handle(command, request);
        EXPECT_EQ(reply.responseCode, 0) << "command " << int{command};
        return reply.data;
    }
    Bytes eepromBytes(std::size_t address, std::size_t size) const {
        // The bytes at [address, address + size) of the model's EEPROM image. For example, (58, 4)
        // gives bytes 58 through 61, where the RTD factor float is stored.
        const auto image = simulator->model().eeprom();
        return Bytes(image.begin() + static_cast<long>(address),
                     image.begin() + static_cast<long>(address + size));
    }

    // Loads simulator state lines ("key = value") into the model.
    void loadState(TransmitterModel& model, const std::string& lines) {
        // Each call overwrites the same file in the temporary directory. A load failure stops the
        // setup with the model's error text.
        const std::string file = dir_ + "/transmitter.state";
        std::ofstream(file) << lines;
        std::string error;
        ASSERT_TRUE(model.load(file, error)) << error;
    }

    // The fake clock is installed for the fixture's whole life, so waits the pages make add to
    // totalSlept instead of taking real time. useClock is declared after clock, so it is destroyed
    // first.
    platform::FakeClock clock;
    platform::ScopedClock useClock{clock};
    // Collects the messages the pages report. Tests compare its list exactly and clear it between
    // steps.
    platform::ReportCapture reports;
    // The parent widget the page window is created in, as in the main window. It outlives the page
    // because page is reset in TearDown.
    QWidget host;
    // Set before connect(): the link runs through a wire tap that can silence
    // the transmitter while the port stays open, as a modem does.
    bool withTap = false;
    // Several tests reset the simulator on its own, so that the transmitter goes away while the
    // communicator and page stay.
    std::unique_ptr<stationtest::SimulatorOnPty> simulator;
    std::unique_ptr<WireTap> tap;
    std::unique_ptr<AlteredSetupCommunicator> communicator;
    std::unique_ptr<Page> page;
};

// ---- the tab host ----

TEST_F(OutputSetupTest, FactoryTabsOnlyInFactoryMode) {
    connect();
    // Factory mode 0 must show only the first two tabs, and factory mode 1 must add EEPROM and RTD
    // Calibration.
    const struct {
        int factoryMode;
        std::vector<std::string> tabs;
    } cases[] = {
        {0, {"Output", "Calibrate"}},
        {1, {"Output", "Calibrate", "EEPROM", "RTD Calibration"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.factoryMode);
        // Opening a second page replaces the first. The reset inside openPage destroys the old
        // page before the new one is owned.
        openPage(c.factoryMode);
        std::vector<std::string> tabs;
        for (int i = 0; i < page->tabs().count(); ++i) {
            tabs.push_back(platform::ui::fromQString(page->tabs().tabText(i)));
        }
        EXPECT_EQ(tabs, c.tabs);
        EXPECT_NE(dynamic_cast<UnitsTab*>(page->subPage(0)), nullptr);
        EXPECT_NE(dynamic_cast<CalibrateTab*>(page->subPage(1)), nullptr);
        // Outside factory mode, subPage is expected to return null for indices 2 and 3, not a
        // hidden tab.
        EXPECT_EQ(dynamic_cast<EepromTab*>(page->subPage(2)) != nullptr, c.factoryMode == 1);
        EXPECT_EQ(dynamic_cast<RtdTab*>(page->subPage(3)) != nullptr, c.factoryMode == 1);
        // A new page starts on the first tab, and only that tab's widget is visible.
        EXPECT_EQ(page->shownTab(), 0);
        EXPECT_TRUE(page->subPage(0)->isVisibleTo(page.get()));
        EXPECT_FALSE(page->subPage(1)->isVisibleTo(page.get()));
        auto* apply = platform::ui::findControlAs<QPushButton>(*page, Page::applyButtonId);
        ASSERT_NE(apply, nullptr);
        // The Apply button's caption is checked only after applyTranslatedTexts has set it.
        page->applyTranslatedTexts();
        EXPECT_EQ(platform::ui::fromQString(apply->text()), "Apply Changes");
    }
}

TEST_F(OutputSetupTest, SelectingATabShowsAndReadsItOnce) {
    connect();
    openPage(1);
    std::size_t from = mark();
    selectTab(Page::calibrateTab);
    // The Calibrate tab reads its three range groups (135 each) and then its two offset groups
    // (131 each). Each group is read exactly once.
    EXPECT_EQ(commandsSince(from), (Commands{135, 135, 135, 131, 131}));
    EXPECT_TRUE(page->subPage(1)->isVisibleTo(page.get()));
    EXPECT_FALSE(page->subPage(0)->isVisibleTo(page.get()));

    from = mark();
    selectTab(Page::calibrateTab); // the current tab again
    // Reselecting the tab already shown must send nothing.
    EXPECT_EQ(commandsSince(from), Commands{});

    from = mark();
    selectTab(Page::outputTab);
    // The Output tab's read is the pair 50, 3.
    EXPECT_EQ(commandsSince(from), (Commands{50, 3}));

    from = mark();
    page->activate(); // the main window's Refresh re-reads the current tab
    EXPECT_EQ(commandsSince(from), (Commands{50, 3}));
}

TEST_F(OutputSetupTest, ApplyCommitsTheShownTab) {
    connect();
    openPage(1);
    // The cases run in order on one page, and each one commits only the tab shown at that moment.
    // Both the EEPROM and RTD cases end in a single 125 write.
    const struct {
        int tab;
        std::function<void()> prepare;
        Commands sent;
    } cases[] = {
        // The read setup written back: units of PV, SV and TV, then the assignments.
        {Page::outputTab, [] {}, {53, 53, 53, 51}},
        // The five groups written, then read back.
        {Page::calibrateTab, [] {}, {134, 134, 134, 130, 130, 135, 135, 135, 131, 131}},
        {Page::eepromTab,
         [&] {
             choose(tab<EepromTab>(2).fieldCombo, "LCD Contrast");
             type(tab<EepromTab>(2).dataEdit, "21");
         },
         {125}},
        {Page::rtdTab, [&] { type(tab<RtdTab>(3).factorEdit, "0.03"); }, {125}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tab);
        selectTab(c.tab);
        // The tab is read before prepare runs. Otherwise the read would replace the values prepare
        // types.
        page->activate();
        c.prepare();
        reports.clear();
        const std::size_t from = mark();
        page->applyChanges();
        EXPECT_EQ(commandsSince(from), c.sent);
    }
    // The two EEPROM writes landed: LCD Contrast at address 89 and the RTD factor float at 58.
    EXPECT_EQ(eepromBytes(89, 1), Bytes{21});
    EXPECT_EQ(eepromBytes(58, 4), bigEndian(0.03f));
}

// ---- the Output tab ----

TEST_F(OutputSetupTest, OutputTabShowsAssignmentsAndUnits) {
    // Assignments go in through command 51, four bytes long, where 255 shows as "None". Units go
    // in through command 53 as (variable, units) pairs. The temperature units combo is empty in
    // the second case, where no slot carries code 1.
    const struct {
        Bytes assignments;                // PV, SV, TV, QV
        std::vector<Bytes> units;         // (variable, units) writes
        std::array<std::string, 5> shown; // PV, SV, TV, length units, temperature units
    } cases[] = {
        {{2, 1, 255, 255},
         {{2, 45}, {1, 33}},
         {"Level Float 2", "Temperature", "None", "Meters", "Fahrenheit"}},
        {{2, 255, 255, 255}, {{2, 49}}, {"Level Float 2", "None", "None", "Millimeters", ""}},
        {{0, 3, 1, 255},
         {{0, 44}, {1, 32}},
         {"Level Float 1", "Volume Float 1 (Unsupported)", "Temperature", "Feet", "Celsius"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown[0] + "/" + c.shown[1]);
        // The old page and communicator are dropped before connect replaces the simulator, so
        // neither outlives the simulator it talked to.
        page.reset();
        communicator.reset();
        connect([&](TransmitterModel& model) {
            // A fatal assertion here returns from the setup lambda, and the failure is still
            // recorded for the test.
            ASSERT_EQ(model.handle(51, c.assignments).responseCode, 0);
            for (const Bytes& write : c.units) {
                ASSERT_EQ(model.handle(53, write).responseCode, 0);
            }
        });
        openPage(0);
        page->activate();
        auto& output = tab<UnitsTab>(0);
        EXPECT_EQ(shown(output.pvCombo), c.shown[0]);
        EXPECT_EQ(shown(output.svCombo), c.shown[1]);
        EXPECT_EQ(shown(output.tvCombo), c.shown[2]);
        EXPECT_EQ(shown(output.lengthUnitsCombo), c.shown[3]);
        EXPECT_EQ(shown(output.temperatureUnitsCombo), c.shown[4]);
        // After a successful read the progress bar is hidden. After a failed read it stays
        // visible, as OutputTabReadFailureIsReported checks.
        EXPECT_FALSE(output.progressBar.isVisibleTo(&output));
        EXPECT_TRUE(reports.messages().empty());
    }
}

TEST_F(OutputSetupTest, OutputTabWritesAssignmentsAndUnits) {
    connect();
    openPage(0);
    page->activate();
    auto& output = tab<UnitsTab>(0);
    // Temperature on the PV and the two level floats on the SV and TV. The written assignments
    // must come back in slot order as 1, 0, 2.
    choose(output.pvCombo, "Temperature");
    choose(output.svCombo, "Level Float 1");
    choose(output.tvCombo, "Level Float 2");
    choose(output.lengthUnitsCombo, "Centimeters");
    choose(output.temperatureUnitsCombo, "Fahrenheit");
    page->applyChanges();

    EXPECT_EQ(reports.messages(), std::vector<std::string>{"Values written successfully!"});
    const Bytes assignments = modelReply(50, {});
    EXPECT_EQ(Bytes(assignments.begin(), assignments.begin() + 3), (Bytes{1, 0, 2}));
    // One length units choice is written to both level variables, so both hold the same code.
    EXPECT_EQ(simulator->model().variableUnits(TransmitterModel::Level1), 48);
    EXPECT_EQ(simulator->model().variableUnits(TransmitterModel::Level2), 48);
    EXPECT_EQ(simulator->model().variableUnits(TransmitterModel::Temperature), 33);
}

TEST_F(OutputSetupTest, VolumeSlotIsWrittenAsNone) {
    connect();
    openPage(0);
    page->activate();
    auto& output = tab<UnitsTab>(0);
    choose(output.svCombo, "Volume Float 1 (Unsupported)");
    const std::size_t from = mark();
    page->applyChanges();

    // Choosing the volume slot reports an error but does not stop the Apply. The rest of the setup
    // is still written and success is reported.
    EXPECT_EQ(reports.messages(),
              (std::vector<std::string>{"Error!  Volume measurement is currently unsupported!",
                                        "Values written successfully!"}));
    // Only the PV and TV get a units write. The SV is then written as 255 in the assignment
    // command.
    EXPECT_EQ(commandsSince(from), (Commands{53, 53, 51})) << "no units write for the SV";
    EXPECT_EQ(modelReply(50, {})[1], 255);
}

TEST_F(OutputSetupTest, ApplyIsRefusedWhileAComboIsEmpty) {
    connect();
    openPage(0);
    // A TV code this program has no entry for leaves the TV combo empty.
    communicator->alter = [](std::uint8_t&, std::uint8_t&, std::uint8_t& tv) { tv = 7; };
    page->activate();
    auto& output = tab<UnitsTab>(0);
    EXPECT_EQ(shown(output.tvCombo), "");
    const std::size_t from = mark();
    // One empty combo blocks the whole Apply: a message is shown and no command is sent.
    page->applyChanges();
    EXPECT_EQ(reports.messages(),
              std::vector<std::string>{"An entry is required in all fields on the dialog!"});
    EXPECT_EQ(commandsSince(from), Commands{});
}

TEST_F(OutputSetupTest, OutputTabReadFailureIsReported) {
    connect();
    openPage(0);
    // With the simulator gone, the page's read gets no answer. The single retry-free attempt in
    // the hive keeps the failure quick.
    simulator.reset(); // the transmitter goes away
    page->activate();
    auto& output = tab<UnitsTab>(0);
    EXPECT_EQ(reports.messages(), std::vector<std::string>{"Error reading parameters from sensor"});
    EXPECT_EQ(shown(output.pvCombo), "");
    EXPECT_TRUE(output.progressBar.isVisibleTo(&output));
}

// ---- the Calibrate tab ----

TEST_F(OutputSetupTest, CalibrateTabShowsRangesAndOffsetsWithTwoDecimals) {
    // The range write (134) carries the variable, the units, then the upper and then the lower
    // float. Here variable 0 gets upper 3.45678 and lower 0.125.
    connect([](TransmitterModel& model) {
        // Level 1 in metres, level 2 in inches, temperature in Fahrenheit.
        ASSERT_EQ(model.handle(53, {0, 45}).responseCode, 0);
        ASSERT_EQ(model.handle(53, {1, 33}).responseCode, 0);
        Bytes range{0, 45};
        hartbytes::appendFloat(range, 3.45678f);
        hartbytes::appendFloat(range, 0.125f);
        ASSERT_EQ(model.handle(134, range).responseCode, 0);
        // Offsets are written with command 130 as the offset index, the units, then the float.
        // Offset index 1 is the level 2 offset, which is why the level 2 edit shows -0.50.
        Bytes offset{1, 47};
        hartbytes::appendFloat(offset, -0.5f);
        ASSERT_EQ(model.handle(130, offset).responseCode, 0);
    });
    openPage(0);
    const std::size_t from = mark();
    selectTab(Page::calibrateTab);
    EXPECT_EQ(commandsSince(from), (Commands{135, 135, 135, 131, 131}));

    auto& calibrate = tab<CalibrateTab>(1);
    // Values are shown with two decimals, so 0.125 shows as "0.12" and 3.45678 as "3.46".
    EXPECT_EQ(text(calibrate.level1LowerEdit), "0.12");
    EXPECT_EQ(text(calibrate.level1UpperEdit), "3.46");
    EXPECT_EQ(shown(calibrate.level1UnitsCombo), "Meters");
    EXPECT_EQ(text(calibrate.level1OffsetEdit), "0.00");
    EXPECT_EQ(text(calibrate.level2LowerEdit), "0.00");
    EXPECT_EQ(text(calibrate.level2UpperEdit), "120.00"); // 3048 mm
    EXPECT_EQ(shown(calibrate.level2UnitsCombo), "Inches");
    EXPECT_EQ(text(calibrate.level2OffsetEdit), "-0.50");
    EXPECT_EQ(text(calibrate.temperatureLowerEdit), "-4.00");  // -20 °C
    EXPECT_EQ(text(calibrate.temperatureUpperEdit), "248.00"); // 120 °C
    EXPECT_EQ(shown(calibrate.temperatureUnitsCombo), "Fahrenheit");
    EXPECT_FALSE(calibrate.progressBar.isVisibleTo(&calibrate));
    EXPECT_FALSE(calibrate.level1UnitsCombo.isEnabled()) << "units are changed on the Output tab";
}

// Apply writes the three ranges and the two offsets and then reads all five back. The fields are
// then refilled from the read, which is why "150.5" comes back as "150.50".
TEST_F(OutputSetupTest, CalibrateApplyWritesEveryGroup) {
    connect();
    openPage(0);
    selectTab(Page::calibrateTab);
    auto& calibrate = tab<CalibrateTab>(1);
    type(calibrate.level1LowerEdit, "10.25");
    type(calibrate.level1UpperEdit, "150.5");
    type(calibrate.level1OffsetEdit, "1.5");
    type(calibrate.level2LowerEdit, "2");
    type(calibrate.level2UpperEdit, "100");
    type(calibrate.level2OffsetEdit, "-0.75");
    type(calibrate.temperatureLowerEdit, "-10");
    type(calibrate.temperatureUpperEdit, "80");
    const std::size_t from = mark();
    page->applyChanges();
    // The five writes in order, then each group read back.
    EXPECT_EQ(commandsSince(from), (Commands{134, 134, 134, 130, 130, 135, 135, 135, 131, 131}));
    EXPECT_EQ(reports.messages(), std::vector<std::string>{});
    EXPECT_EQ(text(calibrate.level1UpperEdit), "150.50") << "the fields show what the transmitter holds";

    const struct {
        std::uint8_t variable;
        std::uint8_t units;
        float lower;
        float upper;
    } ranges[] = {{0, 47, 10.25f, 150.5f}, {2, 47, 2.0f, 100.0f}, {1, 32, -10.0f, 80.0f}};
    for (const auto& r : ranges) {
        SCOPED_TRACE(int{r.variable});
        // The range reply is ten bytes long: the units are at byte 1, the upper float at bytes 2
        // to 5 and the lower float at bytes 6 to 9.
        const Bytes reply = modelReply(135, {r.variable});
        ASSERT_EQ(reply.size(), 10U);
        EXPECT_EQ(reply[1], r.units);
        EXPECT_NEAR(hartbytes::floatAt(&reply[2]), r.upper, 1e-4);
        EXPECT_NEAR(hartbytes::floatAt(&reply[6]), r.lower, 1e-4);
    }
    EXPECT_NEAR(hartbytes::floatAt(&modelReply(131, {0})[2]), 1.5f, 1e-4);
    EXPECT_NEAR(hartbytes::floatAt(&modelReply(131, {1})[2]), -0.75f, 1e-4);

    // What the transmitter now holds is what the tab shows when shown again.
    selectTab(Page::outputTab);
    selectTab(Page::calibrateTab);
    EXPECT_EQ(text(calibrate.level1LowerEdit), "10.25");
    EXPECT_EQ(text(calibrate.level1UpperEdit), "150.50");
    EXPECT_EQ(text(calibrate.level2OffsetEdit), "-0.75");
    EXPECT_EQ(text(calibrate.temperatureLowerEdit), "-10.00");
}

TEST_F(OutputSetupTest, CalibrateButtonsRunTheirGroup) {
    connect();
    openPage(0);
    selectTab(Page::calibrateTab);
    auto& calibrate = tab<CalibrateTab>(1);
    // A write button writes its group and reads it back.
    const struct {
        int buttonId;
        Commands commands;
    } cases[] = {
        {1064, {135}},      {1065, {134, 135}}, {1066, {131}},      {1067, {130, 131}}, {1068, {131}},
        {1069, {130, 131}}, {1070, {135}},      {1071, {134, 135}}, {1072, {135}},      {1073, {134, 135}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buttonId);
        auto* button = platform::ui::findControlAs<QPushButton>(calibrate, c.buttonId);
        ASSERT_NE(button, nullptr);
        const std::size_t from = mark();
        button->click();
        EXPECT_EQ(commandsSince(from), c.commands);
        // The progress bar is hidden again after each button's exchange.
        EXPECT_FALSE(calibrate.progressBar.isVisibleTo(&calibrate));
    }
    EXPECT_EQ(reports.messages(), std::vector<std::string>{});
    // The level 2 offset written by its button, in the level 2 units.
    type(calibrate.level2OffsetEdit, "2.5");
    // Button 1069 writes the level 2 offset, which the model keeps under offset index 1.
    platform::ui::findControlAs<QPushButton>(calibrate, 1069)->click();
    EXPECT_NEAR(hartbytes::floatAt(&modelReply(131, {1})[2]), 2.5f, 1e-4);
}

TEST_F(OutputSetupTest, CalibrateRefusesTextThatIsNotANumber) {
    connect();
    openPage(0);
    selectTab(Page::calibrateTab);
    auto& calibrate = tab<CalibrateTab>(1);
    const std::string notWritten = ". Nothing was written to the transmitter.";
    const struct {
        std::string typed;
        std::string message;
    } cases[] = {
        {"", "\"Level #1 Span (URV)\" has no value" + notWritten},
        {"   ", "\"Level #1 Span (URV)\" has no value" + notWritten},
        {"12,5", "\"12,5\" is not a number. Please enter a number for \"Level #1 Span (URV)\"" + notWritten},
        {"x5", "\"x5\" is not a number. Please enter a number for \"Level #1 Span (URV)\"" + notWritten},
        {"5 m", "\"5 m\" is not a number. Please enter a number for \"Level #1 Span (URV)\"" + notWritten},
        {"nan", "\"nan\" is not a number. Please enter a number for \"Level #1 Span (URV)\"" + notWritten},
        {"inf", "\"inf\" is not a number. Please enter a number for \"Level #1 Span (URV)\"" + notWritten},
        {"1e999", "\"1e999\" is out of range for \"Level #1 Span (URV)\"" + notWritten},
        {"1e39", "\"1e39\" is out of range for \"Level #1 Span (URV)\"" + notWritten},
    };
    const Bytes before = modelReply(135, {0});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // By the group's button and by Apply: nothing is sent, not even the
        // other groups' valid values.
        for (bool apply : {false, true}) {
            type(calibrate.level1UpperEdit, c.typed);
            reports.clear();
            const std::size_t from = mark();
            if (apply) {
                page->applyChanges();
            } else {
                platform::ui::findControlAs<QPushButton>(calibrate, 1065)->click();
            }
            EXPECT_EQ(reports.messages(), std::vector<std::string>{c.message});
            EXPECT_EQ(commandsSince(from), Commands{}) << "apply " << apply;
            EXPECT_EQ(text(calibrate.level1UpperEdit), c.typed) << "the field keeps what was typed";
        }
    }
    // Nine cases, each tried twice, and the transmitter's level 1 range is byte for byte what it
    // was before.
    EXPECT_EQ(modelReply(135, {0}), before);

    // The offset field is checked the same way.
    type(calibrate.level2OffsetEdit, "-0,5");
    reports.clear();
    const std::size_t from = mark();
    platform::ui::findControlAs<QPushButton>(calibrate, 1069)->click();
    EXPECT_EQ(reports.messages(),
              std::vector<std::string>{
                  "\"-0,5\" is not a number. Please enter a number for \"Level #2 Offset\"" + notWritten});
    EXPECT_EQ(commandsSince(from), Commands{});
}

TEST_F(OutputSetupTest, CalibrateTakesNumbersWithBlanksSignsAndExponents) {
    connect();
    openPage(0);
    selectTab(Page::calibrateTab);
    auto& calibrate = tab<CalibrateTab>(1);
    // Leading and trailing blanks, a plus sign, an exponent (1.5e2 is 150) and a bare leading dot
    // are all accepted.
    type(calibrate.level1LowerEdit, " +2.5 ");
    type(calibrate.level1UpperEdit, "1.5e2");
    type(calibrate.level1OffsetEdit, "-.25");
    // writeCalibration takes the group constant and does what that group's write button does,
    // including the read-back that reformats the fields.
    calibrate.writeCalibration(CalibrateTab::level1Range);
    calibrate.writeCalibration(CalibrateTab::level1Offset);
    EXPECT_EQ(reports.messages(), std::vector<std::string>{});
    const Bytes reply = modelReply(135, {0});
    EXPECT_NEAR(hartbytes::floatAt(&reply[6]), 2.5f, 1e-4);
    EXPECT_NEAR(hartbytes::floatAt(&reply[2]), 150.0f, 1e-4);
    EXPECT_NEAR(hartbytes::floatAt(&modelReply(131, {0})[2]), -0.25f, 1e-4);
    EXPECT_EQ(text(calibrate.level1LowerEdit), "2.50");
    EXPECT_EQ(text(calibrate.level1OffsetEdit), "-0.25");
}

TEST_F(OutputSetupTest, CalibrateRefusedWriteNeverLooksWritten) {
    connect();
    openPage(0);
    selectTab(Page::calibrateTab);
    auto& calibrate = tab<CalibrateTab>(1);
    // Without a units selection the units are sent as 255, which the transmitter refuses.
    calibrate.level2UnitsCombo.setCurrentIndex(-1);
    type(calibrate.level2UpperEdit, "99");
    const std::size_t from = mark();
    calibrate.writeCalibration(CalibrateTab::level2Range);
    const Bytes reply = modelReply(135, {2});
    EXPECT_NEAR(hartbytes::floatAt(&reply[2]), 120.0f, 1e-4) << "unchanged";
    // The refusal is reported with the transmitter's reason and the field keeps
    // what was typed; never 99 shown as if written without a word.
    EXPECT_EQ(
        reports.messages(),
        std::vector<std::string>{"Error writing to the transmitter: Level #2 range (The transmitter refused "
                                 "command 134: response code 12 (Invalid Units Code).)."});
    EXPECT_EQ(text(calibrate.level2UpperEdit), "99");
    // A refused write is not followed by a read-back, so only the single 134 is sent.
    EXPECT_EQ(commandsSince(from), Commands{134});
}

TEST_F(OutputSetupTest, CalibrateFailuresOnASilentLinkAreReported) {
    withTap = true;
    connect();
    openPage(0);
    selectTab(Page::calibrateTab);
    auto& calibrate = tab<CalibrateTab>(1);
    ASSERT_EQ(reports.messages(), std::vector<std::string>{});
    const std::string shownBefore = text(calibrate.level1UpperEdit);
    // From here on, requests still reach the simulator but its answers are dropped, so every
    // exchange times out on the open port.
    tap->setSilent(true); // the transmitter stops answering; the port stays open

    page->activate();
    // One read of the tab gathers all five failed groups into a single message, in tab order, and
    // leaves every field as it was.
    EXPECT_EQ(reports.messages(),
              std::vector<std::string>{"Error reading from the transmitter: Level #1 range, Level #2 range, "
                                       "Temperature range, Level #1 offset, Level #2 offset. These fields "
                                       "still show what they showed before."});
    EXPECT_EQ(text(calibrate.level1UpperEdit), shownBefore);

    const struct {
        int buttonId; // 0: Apply
        std::string message;
    } cases[] = {
        {1064, "Error reading from the transmitter: Level #1 range. These fields still show what they showed "
               "before."},
        {1068,
         "Error reading from the transmitter: Level #2 offset. These fields still show what they showed "
         "before."},
        {1065, "Error writing to the transmitter: Level #1 range."},
        {1073, "Error writing to the transmitter: Temperature range."},
        {1067, "Error writing to the transmitter: Level #1 offset."},
        {0, "Error writing to the transmitter: Level #1 range, Level #2 range, Temperature range, Level #1 "
            "offset, Level #2 offset."},
    };
    // A typed value that each write below tries to send. It must survive all the failures
    // unchanged.
    type(calibrate.level1UpperEdit, "42");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buttonId);
        reports.clear();
        if (c.buttonId == 0) {
            page->applyChanges();
        } else {
            platform::ui::findControlAs<QPushButton>(calibrate, c.buttonId)->click();
        }
        // Read buttons report a read error for their own group, and write buttons a write error
        // for theirs. Apply lists all five groups in one message.
        EXPECT_EQ(reports.messages(), std::vector<std::string>{c.message});
        EXPECT_FALSE(calibrate.progressBar.isVisibleTo(&calibrate));
    }
    EXPECT_EQ(text(calibrate.level1UpperEdit), "42");

    // The requests reached the transmitter, only its answers were lost: once
    // it answers again, a read shows what it holds.
    tap->setSilent(false);
    reports.clear();
    page->activate();
    EXPECT_EQ(reports.messages(), std::vector<std::string>{});
    // The 42 written while the link was silent is now read back with two decimals.
    EXPECT_EQ(text(calibrate.level1UpperEdit), "42.00");
}

// ---- the EEPROM tab ----

TEST_F(OutputSetupTest, EepromFieldOfEachKindWrittenAndReadBack) {
    connect();
    openPage(1);
    selectTab(Page::eepromTab);
    auto& eeprom = tab<EepromTab>(2);
    const struct {
        const char* field;
        const char* typed;
        std::size_t address;
        Bytes stored;
        const char* readBack;
    } cases[] = {
        {"Alarm Threshold", "250", 30, {0xFA}, "250"},
        {"SARA HNR Window", "-2", 62, {0xFE, 0xFF}, "-2"},
        {"Loop 1 DAC Span Endpoint", " 32767 ", 66, {0xFF, 0x7F}, "32767"},
        {"ID", "1193046", 92, {0x56, 0x34, 0x12}, "1193046"},
        {"Auto Trim Ratio", "1.5", 26, {0x3F, 0xC0, 0x00, 0x00}, "1.50000"},
        {"RTD Position", "-2.25e1", 83, bigEndian(-22.5f), "-22.50000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        choose(eeprom.fieldCombo, c.field);
        type(eeprom.dataEdit, c.typed);
        eeprom.writeButton.click();
        EXPECT_EQ(eepromBytes(c.address, c.stored.size()), c.stored);

        // The edit is emptied before the read, so the read-back text can only have come from the
        // transmitter.
        type(eeprom.dataEdit, "");
        eeprom.readButton.click();
        EXPECT_EQ(text(eeprom.dataEdit), c.readBack);
        EXPECT_FALSE(eeprom.progressBar.isVisibleTo(&eeprom));
    }
    EXPECT_TRUE(reports.messages().empty());
}

TEST_F(OutputSetupTest, EepromReadShowsTheFieldsKind) {
    connect([](TransmitterModel& model) {
        // Writes FF FF at address 62, using the same 125 request shape the RTD test uses for its
        // four-byte factor at address 58.
        ASSERT_EQ(model.handle(125, {0, 0, 62, 2, 0xFF, 0xFF}).responseCode, 0);
    });
    openPage(1);
    selectTab(Page::eepromTab);
    auto& eeprom = tab<EepromTab>(2);
    const struct {
        const char* field;
        const char* shown;
    } cases[] = {
        {"Alarm Threshold", "200"},
        {"SARA HNR Window", "-1"}, // 0xFFFF
        {"Auto Trim Ratio", "1.00000"},
        {"RTD Conductor", "0.02500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        choose(eeprom.fieldCombo, c.field);
        eeprom.readValue();
        EXPECT_EQ(text(eeprom.dataEdit), c.shown);
    }
    // Showing the tab again clears the field, not the data.
    selectTab(Page::outputTab);
    selectTab(Page::eepromTab);
    // Reselecting the tab clears the field selection back to -1 but leaves the data edit's text in
    // place.
    EXPECT_EQ(eeprom.fieldCombo.currentIndex(), -1);
    EXPECT_EQ(text(eeprom.dataEdit), "0.02500");
}

TEST_F(OutputSetupTest, EepromRefusesValuesThatAreNotMeant) {
    connect();
    openPage(1);
    selectTab(Page::eepromTab);
    auto& eeprom = tab<EepromTab>(2);
    const struct {
        const char* field; // nullptr: no field selected
        const char* typed;
        const char* why;
    } cases[] = {
        {"Alarm Threshold", "300", "Alarm Threshold takes 0 to 255; 300 does not fit."},
        {"LCD Contrast", "-1", "LCD Contrast takes 0 to 255; -1 does not fit."},
        {"SARA HNR Window", "70000", "SARA HNR Window takes -32768 to 32767; 70000 does not fit."},
        {"Loop 2 DAC Zero Endpoint", "-32769",
         "Loop 2 DAC Zero Endpoint takes -32768 to 32767; -32769 does not fit."},
        {"ID", "16777216", "ID takes 0 to 16777215; 16777216 does not fit."},
        {"Amplifier Gain", "12.5", "\"12.5\" is not a whole number."},
        {"Drive Pulse Width", "7x", "\"7x\" is not a whole number."},
        {"Hardware Revision Code", "abc", "\"abc\" is not a whole number."},
        {"Auto Trim Ratio", "1.5 V", "\"1.5 V\" is not a number."},
        {"RTD Position", "1e50", "\"1e50\" is not a number."},
        {"RTD Conductor", "  ", "RTD Conductor has no value to write."},
        {nullptr, "5", "no EEPROM field is selected."},
    };
    const auto before = simulator->model().eeprom();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        if (c.field != nullptr) {
            choose(eeprom.fieldCombo, c.field);
        } else {
            eeprom.fieldCombo.setCurrentIndex(-1);
        }
        type(eeprom.dataEdit, c.typed);
        reports.clear();
        const std::size_t from = mark();
        // Every refusal goes through Apply, with a message that starts the same way, and sends
        // nothing.
        page->applyChanges();
        EXPECT_EQ(reports.messages(),
                  std::vector<std::string>{std::string("Nothing was written to the EEPROM: ") + c.why});
        EXPECT_EQ(commandsSince(from), Commands{});
    }
    // After all twelve refusals the whole EEPROM image is unchanged.
    EXPECT_EQ(simulator->model().eeprom(), before);
}

TEST_F(OutputSetupTest, EepromFailuresAreReported) {
    connect();
    openPage(1);
    selectTab(Page::eepromTab);
    auto& eeprom = tab<EepromTab>(2);
    choose(eeprom.fieldCombo, "LCD Contrast");
    type(eeprom.dataEdit, "9");
    simulator.reset();
    // With the transmitter gone, the read and the write each report their own error. The typed 9
    // stays in the edit.
    eeprom.readValue();
    eeprom.writeValues();
    EXPECT_EQ(reports.messages(),
              (std::vector<std::string>{"Error reading EEPROM!", "Error writing EEPROM!"}));
    EXPECT_EQ(text(eeprom.dataEdit), "9");
    EXPECT_FALSE(eeprom.progressBar.isVisibleTo(&eeprom));
}

// ---- the RTD Calibration tab ----

TEST_F(OutputSetupTest, RtdFactorReadAndWritten) {
    connect();
    openPage(1);
    selectTab(Page::rtdTab);
    auto& rtd = tab<RtdTab>(3);
    rtd.readButton.click();
    // The factor at address 58 reads back as the simulator's factory value.
    EXPECT_EQ(text(rtd.factorEdit), "0.02500");

    type(rtd.factorEdit, "0.03125");
    rtd.writeButton.click();
    // 0.03125 is 2^-5, which gives biased exponent 122 (0x7A) and therefore the float bytes 3D 00
    // 00 00.
    EXPECT_EQ(eepromBytes(58, 4), (Bytes{0x3D, 0x00, 0x00, 0x00}));
    EXPECT_TRUE(reports.messages().empty());

    // Showing the tab empties both edits; Apply then has nothing to write.
    type(rtd.targetEdit, "25");
    selectTab(Page::outputTab);
    // Showing the tab again empties both the target edit and the factor edit.
    selectTab(Page::rtdTab);
    EXPECT_EQ(text(rtd.targetEdit), "");
    EXPECT_EQ(text(rtd.factorEdit), "");
    const std::size_t from = mark();
    // An empty factor refuses the Apply, and so does one that is not a number. Neither sends a
    // command, and the factor written above stays in the EEPROM.
    page->applyChanges();
    EXPECT_EQ(
        reports.messages(),
        std::vector<std::string>{"Nothing was written to the EEPROM: the RTD calibration factor is empty."});
    type(rtd.factorEdit, "0.0x");
    page->applyChanges();
    EXPECT_EQ(reports.messages().back(), "Nothing was written to the EEPROM: \"0.0x\" is not a number.");
    EXPECT_EQ(commandsSince(from), Commands{});
    EXPECT_EQ(eepromBytes(58, 4), (Bytes{0x3D, 0x00, 0x00, 0x00}));
}

TEST_F(OutputSetupTest, RtdCalculationWithTwoReadings) {
    // 25 °C at the factory factor 0.025: 20 °C at factor 0, 30 °C at 0.05.
    connect([this](TransmitterModel& model) {
        // A fixed 25 °C and elapsed time make every reading repeatable, whatever factor the tab
        // writes.
        loadState(model, "temperature_c = 25\nelapsed_seconds = 0\n");
        Bytes factor{0, 0, 58, 4};
        hartbytes::appendFloat(factor, 0.04f); // the transmitter's own factor before the calculation
        ASSERT_EQ(model.handle(125, factor).responseCode, 0);
    });
    openPage(1);
    selectTab(Page::rtdTab);
    auto& rtd = tab<RtdTab>(3);
    type(rtd.targetEdit, "33");
    const std::uint64_t sleptBefore = clock.totalSlept();
    const std::size_t from = mark();
    // The calculation checks that the TV carries temperature (50, 3) and reads the setup and
    // factor (50, 126). It then writes a factor and reads (125, 3) twice, and finally writes the
    // transmitter's factor back (125).
    rtd.calculateButton.click();

    // Factor 0.04 reads 28 °C: with slope 200 °C per unit, 33 °C needs 0.065.
    EXPECT_EQ(text(rtd.factorEdit), "0.06500");
    EXPECT_EQ(eepromBytes(58, 4), bigEndian(0.04f)) << "the transmitter's factor is given back";
    EXPECT_EQ(commandsSince(from), (Commands{50, 3, 50, 126, 125, 3, 125, 3, 125}));
    // The tab waits between each factor write and its reading. The test measures that wait on the
    // fake clock, so it takes no real time.
    EXPECT_GE(clock.totalSlept() - sleptBefore, 2000U);
    EXPECT_TRUE(reports.messages().empty());
    EXPECT_FALSE(rtd.progressBar.isVisibleTo(&rtd));

    // Worked again with the same line, 20 + 200 × factor: a 25 °C target gives (25 − 20) / 200 =
    // 0.025.
    type(rtd.targetEdit, "25");
    rtd.calculateFactor();
    EXPECT_EQ(text(rtd.factorEdit), "0.02500");
}

TEST_F(OutputSetupTest, RtdCalculationWithoutTemperatureChangeShowsZero) {
    // Temperature switched off: every reading is 0 at both factors.
    connect([this](TransmitterModel& model) { loadState(model, "config_flags = 0x84\n"); });
    openPage(1);
    selectTab(Page::rtdTab);
    auto& rtd = tab<RtdTab>(3);
    type(rtd.targetEdit, "25");
    const std::size_t from = mark();
    rtd.calculateFactor();
    // When both readings stay at 0, the tab shows a factor of zero and still writes back the
    // factor the transmitter had.
    EXPECT_EQ(text(rtd.factorEdit), "0.00000");
    EXPECT_EQ(eepromBytes(58, 4), bigEndian(0.025f));
    // Five readings at each factor before giving up on a non-zero one.
    EXPECT_EQ(commandsSince(from), (Commands{50, 3, 50, 126, 125, 3, 3, 3, 3, 3, 125, 3, 3, 3, 3, 3, 125}));
}

TEST_F(OutputSetupTest, RtdCalculationRefusedWithoutMeaningfulInput) {
    // The assignments put code 2 on the TV, so the TV does not carry temperature.
    connect([](TransmitterModel& model) { ASSERT_EQ(model.handle(51, {0, 2, 255, 255}).responseCode, 0); });
    openPage(1);
    selectTab(Page::rtdTab);
    auto& rtd = tab<RtdTab>(3);
    const struct {
        const char* target;
        const char* message;
        Commands sent;
    } cases[] = {
        {"warm", "The RTD calibration factor was not calculated: \"warm\" is not a target temperature.", {}},
        {"25",
         "The RTD calibration factor was not calculated: the TV does not carry the temperature. Assign "
         "\"Temperature\" to the TV on the Output tab first.",
         {50, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        type(rtd.targetEdit, c.target);
        reports.clear();
        const std::size_t from = mark();
        rtd.calculateFactor();
        EXPECT_EQ(reports.messages(), std::vector<std::string>{c.message});
        EXPECT_EQ(commandsSince(from), c.sent);
        // No factor is shown after either refusal, and the EEPROM keeps its factory factor.
        EXPECT_EQ(text(rtd.factorEdit), "");
    }
    EXPECT_EQ(eepromBytes(58, 4), bigEndian(0.025f));
}

} // namespace
