// The SSI and CAN overlays built by the real test manager from a station's
// configuration, with the interface bricks of tests/devices/bricks, and the
// digital output toggle command.
#include "DevicesStation.h"

#include "core/BaseCommand.h"
#include "core/BaseComponent.h"
#include "core/Registry.h"
#include "core/StationMessages.h"
#include "core/bricks/BrickJournal.h"
#include "devices/BaseStandardOverlay.h"
#include "devices/DigitalOutputToggleCommand.h"
#include "support/QueueMessageTarget.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Each identify command is answered with its own number, which tells which object sits in a slot.
constexpr int recordingIdentify = 900; // the core test brick's components
constexpr int interfaceIdentify = 901; // the interface bricks' devices
// The station writes keys for slots 0 to 34.
constexpr int slotCount = 35;

std::string disabledSlot(int slot) {
    return "[Component" + std::to_string(slot) + "]\n\"Enabled\"=dword:00000000\n\n";
}

// The events of interface devices of `kind` ("SSI", "CAN"), as "<number> <event>".
std::vector<std::string> deviceEvents(const std::string& kind) {
    // Entries whose event starts with "<kind> " are kept; the substring after the kind keeps its
    // leading space, so "SSI created" from slot 0 becomes "0 created".
    std::vector<std::string> events;
    for (const BrickJournalEntry& entry : brickJournalEntries()) {
        if (entry.event.rfind(kind + " ", 0) == 0) {
            events.push_back(std::to_string(entry.slot) + entry.event.substr(kind.size()));
        }
    }
    return events;
}

class OverlayTest : public DevicesStation {
protected:
    void SetUp() override {
        DevicesStation::SetUp();
        // Each test starts with an empty brick journal, so the event lists it checks hold only its
        // own objects.
        brickJournalClear();
    }

    // A station with a recording component in slot 8, `overlaySlots` as given
    // (key text without the header) and every other slot disabled.
    void writeStation(const std::vector<std::pair<int, std::string>>& overlaySlots) {
        // The root key carries only the station ID; each slot's key follows.
        std::string hive = "[]\n\"StationID\"=\"ST-9\"\n\n";
        for (int slot = 0; slot < slotCount; ++slot) {
            bool given = false;
            // If a slot is given more than once, every text for it is appended.
            for (const auto& [overlaySlot, text] : overlaySlots) {
                if (overlaySlot == slot) {
                    hive += text;
                    given = true;
                }
            }
            if (given) {
                continue;
            }
            // Slot 8, the overlay's device slot, gets the recording component from the core test
            // brick unless the test gives that slot itself.
            if (slot == SSIStandardOverlay::deviceSlot) {
                hive += "[Component8]\n\"Enabled\"=dword:00000001\n\"BrickName\"=\"TestBrick\"\n"
                        "\"ClassName\"=\"RecordingComponent\"\n\n";
            } else {
                hive += disabledSlot(slot);
            }
        }
        writeHive(hive);
        HiveStore::forgetAll(); // a station written again in the same test is read afresh
    }

    static std::string overlaySlot(int slot, const std::string& className, const std::string& values,
                                   const std::string& deviceValues) {
        std::string text = brickSlot(slot, className, values);
        if (!deviceValues.empty()) {
            // Without device values no OverlaidDevice key is written, which is how the "no device
            // key" fault is made.
            text += "[Component" + std::to_string(slot) + "\\OverlaidDevice]\n" + deviceValues + "\n";
        }
        return text;
    }

    void build() {
        // The build reports to this queue window; the test waits up to 20 s for the
        // components-built message and fails on any other message.
        platform::setMainWindow(&window);
        TestManager::instance()->postInitComponents();
        platform::WindowMessage message;
        ASSERT_TRUE(window.take(message, 20000)) << "no message after building the components";
        ASSERT_EQ(message.message, msgComponentsBuilt);
    }

    static CStringArray messagesOf(BaseComponent* component) {
        CStringArray messages;
        component->getMessages(&messages);
        return messages;
    }

    platform::QueueMessageTarget window;
};

// Slot 8 keeps its own component until the overlay's device takes its place,
// and gets it back before the device goes, whichever side of slot 8 the
// overlay sits on; each object is shut down once, and nothing is used after
// it is deleted (the sanitizer build checks that).
TEST_F(OverlayTest, SsiDeviceServesInSlot8WhileItLivesWhereverTheOverlaySits) {
    // Slot 3 comes before slot 8 and slot 12 after it, so the device replaces slot 8's component
    // whether it is built before or after slot 8.
    for (int slot : {3, 12}) {
        SCOPED_TRACE("overlay in slot " + std::to_string(slot));
        brickJournalClear();
        // NumberOfDataBits 0x19 is 25 and DataProtocol is 2, which is why the device is sent
        // "command 5 2" and then "command 4 25"; CurrentLimit becomes its resolution.
        writeStation(
            {{slot, overlaySlot(slot, "SSIStandardOverlay",
                                "\"NumberOfDataBits\"=dword:00000019\n\"DataProtocol\"=dword:00000002\n"
                                "\"CurrentLimit\"=\"0.005\"\n",
                                "\"Enabled\"=dword:00000001\n")}});
        build();
        TestManager* manager = TestManager::instance();
        BaseComponent* overlay = manager->getComponent(slot);
        ASSERT_NE(overlay, nullptr);
        EXPECT_EQ(overlay->isOK(), 1);
        BaseComponent* device = manager->getComponent(SSIStandardOverlay::deviceSlot);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->executeCommand(interfaceIdentify, ""), interfaceIdentify);
        EXPECT_EQ(device, dynamic_cast<BaseStandardOverlay*>(overlay)->getDevice());
        EXPECT_DOUBLE_EQ(device->getResolution(), 0.005) << "the current limit goes to the device";
        EXPECT_THAT(deviceEvents("SSI"),
                    ElementsAre("0 created", "0 readConfig", "0 init", "0 command 5 2", "0 command 4 25"));
        // Slot 8's own component was initialized once, not again when the device took its place.
        EXPECT_EQ(brickJournalCount("init", 8), 1);

        TestManager::shutDown();
        EXPECT_THAT(deviceEvents("SSI"), ElementsAre("0 created", "0 readConfig", "0 init", "0 command 5 2",
                                                     "0 command 4 25", "0 shutDown", "0 destroyed"));
        EXPECT_EQ(brickJournalCount("shutDown", 8), 1) << "slot 8's own component is ended once";
        EXPECT_EQ(brickJournalCount("destroyed", 8), 1);
        // After shutdown the interface brick is no longer loaded.
        EXPECT_FALSE(brickLoaded());
    }
}

TEST_F(OverlayTest, InitAgainReplacesTheDeviceAndPutsBackSlot8First) {
    // With no overlay values the device gets protocol 0 and 24 data bits ("command 5 0", "command
    // 4 24").
    writeStation({{3, overlaySlot(3, "SSIStandardOverlay", "", "\"Enabled\"=dword:00000001\n")}});
    build();
    TestManager* manager = TestManager::instance();
    auto* overlay = dynamic_cast<BaseStandardOverlay*>(manager->getComponent(3));
    ASSERT_NE(overlay, nullptr);
    BaseComponent* first = overlay->getDevice();
    ASSERT_EQ(manager->getComponent(8), first);

    // A second init shuts down and destroys the first device before the second (journal number 1)
    // is created and placed in slot 8.
    overlay->init();
    BaseComponent* second = overlay->getDevice();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(manager->getComponent(8), second);
    EXPECT_THAT(deviceEvents("SSI"),
                ElementsAre("0 created", "0 readConfig", "0 init", "0 command 5 0", "0 command 4 24",
                            "0 shutDown", "0 destroyed", "1 created", "1 readConfig", "1 init",
                            "1 command 5 0", "1 command 4 24"));

    // Ended by the overlay, the slot holds slot 8's own component again.
    overlay->shutDown();
    BaseComponent* own = manager->getComponent(8);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->executeCommand(recordingIdentify, ""), recordingIdentify);

    TestManager::shutDown();
    // Only the second device's shutdown is counted here; the first was ended by the second init.
    EXPECT_EQ(brickJournalCount("SSI shutDown", 1), 1) << "the second device is ended once";
    EXPECT_EQ(brickJournalCount("SSI destroyed", 1), 1);
    EXPECT_EQ(brickJournalCount("shutDown", 8), 1);
}

// The CAN device gets no protocol or data-bit commands and takes no slot: slot 8 still answers as
// the recording component, and the overlay has no control dialog.
TEST_F(OverlayTest, CanOverlayConfiguresItsDeviceWithoutCommandsOrASlot) {
    writeStation(
        {{5, overlaySlot(5, "CANStandardOverlay", "\"CurrentLimit\"=\"0.25\"\n\"Dynamic\"=dword:00000001\n",
                         "\"Enabled\"=dword:00000001\n")}});
    build();
    TestManager* manager = TestManager::instance();
    auto* overlay = dynamic_cast<BaseStandardOverlay*>(manager->getComponent(5));
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->isOK(), 1);
    ASSERT_NE(overlay->getDevice(), nullptr);
    EXPECT_DOUBLE_EQ(overlay->getDevice()->getResolution(), 0.25);
    EXPECT_EQ(manager->getComponent(8)->executeCommand(recordingIdentify, ""), recordingIdentify);
    EXPECT_EQ(overlay->getControlDialog(), nullptr);

    TestManager::shutDown();
    EXPECT_THAT(deviceEvents("CAN"),
                ElementsAre("0 created", "0 readConfig", "0 init", "0 shutDown", "0 destroyed"));
}

struct FaultCase {
    const char* name;
    // The overlay's messages are checked only when the message part is set.
    std::string deviceValues; // empty: no OverlaidDevice key
    std::vector<std::string> events;
    const char* message; // part of the overlay's message, or null for none
};

TEST_F(OverlayTest, ADeviceThatFailsLeavesTheOverlayNotOk) {
    // The faults stop the device's setup at later and later steps. The device is destroyed in
    // every case and shut down in every case where its init ran; a refused command ends the
    // sequence right after that command.
    const FaultCase cases[] = {
        {"no device key",
         "",
         {"0 created", "0 destroyed"},
         "Cannot open registry key 'Component3\\OverlaidDevice' of the overlaid device."},
        {"device init fails",
         "\"Enabled\"=dword:00000001\n\"InitResult\"=dword:00000000\n",
         {"0 created", "0 readConfig", "0 init", "0 shutDown", "0 destroyed"},
         nullptr},
        {"protocol refused",
         "\"Enabled\"=dword:00000001\n\"RefusedCommand\"=dword:00000005\n",
         {"0 created", "0 readConfig", "0 init", "0 command 5 0", "0 shutDown", "0 destroyed"},
         nullptr},
        {"data bits refused",
         "\"Enabled\"=dword:00000001\n\"RefusedCommand\"=dword:00000004\n",
         {"0 created", "0 readConfig", "0 init", "0 command 5 0", "0 command 4 24", "0 shutDown",
          "0 destroyed"},
         nullptr},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        brickJournalClear();
        writeStation({{3, overlaySlot(3, "SSIStandardOverlay", "", c.deviceValues)}});
        build();
        BaseComponent* overlay = TestManager::instance()->getComponent(3);
        ASSERT_NE(overlay, nullptr);
        // In every fault case the overlay is not OK, yet slot 8's own component is still shut down
        // exactly once.
        EXPECT_EQ(overlay->isOK(), 0);
        const CStringArray messages = messagesOf(overlay);
        if (c.message != nullptr) {
            EXPECT_THAT(messages, Contains(c.message));
        }
        TestManager::shutDown();
        EXPECT_THAT(deviceEvents("SSI"), ElementsAreArray(c.events));
        EXPECT_EQ(brickJournalCount("shutDown", 8), 1);
    }
}

TEST_F(OverlayTest, AMissingInterfaceBrickIsReportedAndNamedInTheOverlaysMessages) {
    // Only the built brick's folder: neither interface brick nor the core test brick is found.
    ::setenv("OSTREL_BRICK_PATH", STATIONDEVICES_DIR, 1);
    std::string hive = "[]\n\"StationID\"=\"ST-9\"\n\n";
    hive +=
        brickSlot(4, "SSIStandardOverlay") + "[Component4\\OverlaidDevice]\n\"Enabled\"=dword:00000001\n\n";
    hive +=
        brickSlot(6, "CANStandardOverlay") + "[Component6\\OverlaidDevice]\n\"Enabled\"=dword:00000001\n\n";
    writeHive(hive);
    TestManager* manager = TestManager::instance();
    const struct {
        int slot;
        const char* message;
    } cases[] = {
        {4, "Class 'AddiDataSSIComponent' could not be created by library 'OstrelTest_SSI.BRK'."},
        {6, "Class 'CANInterfaceComponent' could not be created by library 'OstrelTest_CAN.BRK'."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // The two overlays are created and initialized directly from the hive, without a full
        // build.
        BaseComponent* overlay = manager->instanceComponent(c.slot);
        ASSERT_NE(overlay, nullptr);
        overlay->init();
        EXPECT_EQ(overlay->isOK(), 0);
        EXPECT_THAT(messagesOf(overlay), ElementsAre(c.message));
        // Slot 8 has no key in this station, and a failed overlay places no device there.
        EXPECT_EQ(manager->getComponent(8), nullptr) << "nothing was placed";
        deleteBrickObject(overlay);
    }
    // The library load failure itself goes to the station's reports, with the loader's error code
    // 126.
    EXPECT_THAT(reports->messages(),
                Contains(HasSubstr("Error loading library 'OstrelTest_SSI.BRK'. Error = 126")));
}

// A component that answers the commands it is sent from a script.
class ScriptedOutputCard : public BaseComponent {
public:
    // Each command is recorded as "<command> <argument>" and answered with the next scripted
    // answer, or 1 once the script is used up.
    int executeCommand(int command, const std::string& argument) override {
        sent.push_back(std::to_string(command) + " " + argument);
        const int answer = answers.empty() ? 1 : answers.front();
        if (!answers.empty()) {
            answers.erase(answers.begin());
        }
        return answer;
    }
    std::vector<int> answers;
    std::vector<std::string> sent;
};

class ToggleCommandTest : public OverlayTest {
protected:
    // A button and a table of disabled slots to place the target in.
    void writeButton(const std::string& values) {
        // The button is read from UIConfig\Button2 of the stationdevices brick; every component
        // slot is disabled, so the target slot stays empty until a test fills it.
        std::string hive =
            "[]\n\"StationID\"=\"ST-9\"\n\n[UIConfig\\Button2]\n\"BrickName\"=\"stationdevices\"\n"
            "\"ClassName\"=\"DigitalOutputToggleCommand\"\n" +
            values + "\n";
        for (int slot = 0; slot < slotCount; ++slot) {
            hive += disabledSlot(slot);
        }
        writeHive(hive);
        HiveStore::forgetAll();
    }
};

TEST_F(ToggleCommandTest, FlipsTheOutputAndKeepsTheStateOnlyWhenTheTargetAgrees) {
    // The button toggles bit 3 through command 7 on the component in slot 5, so each argument
    // reads "3:<new state>".
    writeButton("\"Enabled\"=dword:00000001\n\"Component\"=dword:00000005\n\"Command\"=dword:00000007\n"
                "\"Bit\"=dword:00000003\n");
    TestManager* manager = TestManager::instance();
    BaseCommand* command = manager->instanceCommand(2);
    ASSERT_NE(command, nullptr);
    ASSERT_NE(dynamic_cast<DigitalOutputToggleCommand*>(command), nullptr);
    Registry key; // the station application has the button read its values
    ASSERT_EQ(key.openKey("UIConfig\\Button2", 0, 0), 1);
    command->readConfig(&key);

    // No target in the slot: the base answer, and the state stays as it was.
    build();
    // With slot 5 emptied the button returns 1, and its last state stays 0.
    manager->setComponent(5, nullptr);
    EXPECT_EQ(command->execute(), 1);
    EXPECT_EQ(dynamic_cast<DigitalOutputToggleCommand*>(command)->getLastState(), 0);

    ScriptedOutputCard card;
    // Traced: 3:1 is accepted (state 1), 3:0 is accepted (state 0), 3:1 is refused so the state
    // stays 0, and the fourth press sends 3:1 again.
    card.answers = {1, 1, 0, 1};
    manager->setComponent(5, &card);
    EXPECT_EQ(command->execute(), 1);
    EXPECT_EQ(command->execute(), 1);
    EXPECT_EQ(command->execute(), 0) << "the target's refusal is the answer";
    EXPECT_EQ(command->execute(), 1);
    EXPECT_THAT(card.sent, ElementsAre("7 3:1", "7 3:0", "7 3:1", "7 3:1"));
    manager->setComponent(5, nullptr);
    // The command came from the stationdevices brick, so it is given back through that brick.
    TestManager::releaseBrickObject(command, "stationdevices");
    EXPECT_THAT(reports->messages(), IsEmpty());
}

TEST_F(ToggleCommandTest, ADisabledButtonSendsNothing) {
    writeButton("\"Enabled\"=dword:00000000\n\"Component\"=dword:00000005\n");
    build();
    ScriptedOutputCard card;
    TestManager::instance()->setComponent(5, &card);
    // This command is made directly, not by the manager; with Enabled 0 it answers 0 and sends
    // nothing to the card in slot 5.
    DigitalOutputToggleCommand command;
    Registry key;
    ASSERT_EQ(key.openKey("UIConfig\\Button2", 0, 0), 1);
    command.readConfig(&key);
    EXPECT_EQ(command.execute(), 0);
    EXPECT_THAT(card.sent, IsEmpty());
    TestManager::instance()->setComponent(5, nullptr);
}

} // namespace
