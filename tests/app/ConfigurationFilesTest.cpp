// "Save Configuration..." and "Load Configuration..." on the real communicator
// against the transmitter simulator on a pseudo-terminal: the changes are
// shown before anything is written, and only a confirmed load writes.
#include "app/ConfigurationFileActions.h"

#include "core/TempHive.h"
#include "hart/FoundationHARTCommunicator.h"
#include "hart/HARTDLL_2013Component.h"
#include "platform/Clock.h"
#include "platform/Numbers.h"
#include "support/FakeClock.h"
#include "support/ReportCapture.h"
#include "support/SimulatorOnPty.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTreeWidget>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Connects a real communicator to a simulator on a pseudo-terminal through the hive, and replaces
// the file chooser and the confirmer with lambdas that record what would have been shown.
class ConfigurationFilesTest : public TempHive {
protected:
    void SetUp() override {
        TempHive::SetUp();
        // The COM-port chooser is replaced with one that returns false, so the port comes only
        // from the hive.
        HARTDLL_2013Component::setComPortChooser([](int&) { return false; });
        sim = std::make_unique<stationtest::SimulatorOnPty>();
        ASSERT_TRUE(sim->ready);
        // The hive names the simulator's port as a hex dword; for example, port 5 becomes
        // dword:00000005. Retries are set to 0.
        writeHive(platform::formatC("[Component17]\n\"Enabled\"=dword:00000001\n"
                                    "\"ClassName\"=\"HARTDLL_2013Component\"\n\"BrickName\"=\"\"\n"
                                    "\"COMPort\"=dword:%08x\n\"Retries\"=dword:00000000",
                                    static_cast<unsigned>(sim->comNumber())));
        communicator = std::make_unique<FoundationHARTCommunicator>();
        {
            platform::FakeClock clock; // the connect sequence's pauses take no time
            platform::ScopedClock useClock(clock);
            ASSERT_EQ(communicator->start(), 1);
        }
        file = dir_ + "/settings.json";
        actions = std::make_unique<ConfigurationFileActions>(nullptr, communicator.get(), false);
        // Every save and load uses the same file inside the temporary folder.
        actions->setFileChooser([this](QWidget*, bool) { return QString::fromStdString(file); });
        actions->setConfirmer([this](QWidget*, const QString&,
                                     const std::vector<ConfigurationChange>& changes,
                                     const QString& warning) {
            shown.push_back(changes);
            warnings.push_back(warning.toStdString());
            // `confirm` is false by default, so a load is cancelled unless a test sets it.
            return confirm;
        });
    }

    // Teardown runs in reverse order of use: `actions` holds a raw pointer to the communicator,
    // and the communicator talks to the simulator. Restoring the default chooser keeps the
    // replacement from reaching other tests.
    void TearDown() override {
        actions.reset();
        communicator.reset();
        sim.reset();
        HARTDLL_2013Component::setComPortChooser({});
        TempHive::TearDown();
    }

    // What the transmitter holds now, compared with the saved file.
    std::vector<ConfigurationChange> differencesFromFile() {
        TransmitterConfiguration held;
        TransmitterConfiguration saved;
        std::string error;
        EXPECT_TRUE(TransmitterBackup::read(*communicator, false, held, error)) << error;
        EXPECT_TRUE(TransmitterBackup::load(file, saved, error)) << error;
        // Each row names an item, what the transmitter holds now, and what the file holds.
        return TransmitterBackup::differences(held, saved);
    }

    platform::ReportCapture reports;
    std::unique_ptr<stationtest::SimulatorOnPty> sim;
    std::unique_ptr<FoundationHARTCommunicator> communicator;
    std::unique_ptr<ConfigurationFileActions> actions;
    std::string file;
    bool confirm = false;
    std::vector<std::vector<ConfigurationChange>> shown;
    std::vector<std::string> warnings;
};

TEST_F(ConfigurationFilesTest, LoadShowsTheChangesAndWritesOnlyWhenConfirmed) {
    // The file records the starting values; the two writes that follow make the transmitter differ
    // from it, for example an upper range of 100 held against 120 in the file.
    ASSERT_TRUE(actions->save());
    ASSERT_EQ(communicator->writeRange(0, 0.0f, 100.0f, 47), 1);
    ASSERT_EQ(communicator->writeOffset(2, 48, 2.5f), 1);
    const std::vector<ConfigurationChange> expected = {
        {"Level Float 1 Upper Range Value", "100 Inches", "120 Inches"},
        {"Level Float 2 Offset", "0.984252 Inches", "0 Inches"},
    };

    // Cancelled: the changes were shown, nothing was written.
    EXPECT_FALSE(actions->load());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], expected);
    // A file matching the connected transmitter produces an empty warning.
    EXPECT_EQ(warnings[0], "");
    // The cancelled load left the transmitter exactly as it was.
    EXPECT_EQ(differencesFromFile(), expected);

    confirm = true;
    EXPECT_TRUE(actions->load());
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], expected);
    // After the confirmed load, the transmitter holds every value from the file.
    EXPECT_TRUE(differencesFromFile().empty());
    EXPECT_TRUE(reports.messages().empty());
}

// A file that is not a configuration is refused before the user is asked.
TEST_F(ConfigurationFilesTest, DamagedFileIsRefusedBeforeAsking) {
    { std::ofstream(file) << "{\"format\": \"transmitter-configuration\", \"version\": 1, \"identity\": {"; }
    // `confirm` is true, so an empty `shown` proves the file was refused before the confirmer was
    // ever called.
    confirm = true;
    EXPECT_FALSE(actions->load());
    EXPECT_TRUE(shown.empty());
    ASSERT_EQ(reports.messages().size(), 1u);
    // `rfind` at position 0 checks for a prefix, which leaves room for detail after "not a
    // complete JSON".
    EXPECT_EQ(
        reports.messages()[0].rfind("The configuration was not loaded: " + file + ": not a complete JSON", 0),
        0u)
        << reports.messages()[0];
}

// The confirmation lists one row per change and writes on "Write".
TEST_F(ConfigurationFilesTest, ConfirmationListsTheChanges) {
    const std::vector<ConfigurationChange> changes = {{"Alarm", "Disabled", "Enabled"},
                                                      {"PV", "Level Float 2", "Level Float 1"}};
    // The dialog is built directly here, with a non-empty warning, instead of going through
    // `actions`.
    LoadConfigurationDialog dialog(nullptr, QStringLiteral("old.json"), changes,
                                   QStringLiteral("other type"));
    QTreeWidget* list = dialog.changeList();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(1)->text(0), QStringLiteral("PV"));
    EXPECT_EQ(list->topLevelItem(1)->text(1), QStringLiteral("Level Float 2"));
    EXPECT_EQ(list->topLevelItem(1)->text(2), QStringLiteral("Level Float 1"));
    dialog.show();
    // The button is found by its object name; clicking it must accept the dialog.
    auto* write = dialog.findChild<QPushButton*>(QStringLiteral("writeButton"));
    ASSERT_NE(write, nullptr);
    write->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

} // namespace
