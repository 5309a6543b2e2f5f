// The personality and button-command bases: what a command set sends its
// component for a time-out, and which button values a command reads.
#include "TempHive.h"
#include "core/BaseCommand.h"
#include "core/BaseComponent.h"
#include "core/BaseSerialPersonality.h"
#include "core/Registry.h"
#include "platform/Report.h"
#include "support/ReportCapture.h"

#include <gmock/gmock.h>

#include <utility>
#include <vector>

namespace {

// Records each command and argument in the order received and answers 0, so a test can compare the
// whole sequence a personality sent with one equality check.
class CommandJournal : public BaseComponent {
public:
    int executeCommand(int command, const std::string& argument) override {
        calls.emplace_back(command, argument);
        return 0;
    }
    std::vector<std::pair<int, std::string>> calls;
};

// Opens the protected time-out call for the test, as a device command set would use it.
class TimedPersonality : public BaseSerialPersonality {
public:
    // The constructor body runs after the base is built, so assigning the inherited defaultTimeout
    // here sets the value the time-out call falls back on.
    explicit TimedPersonality(std::uint32_t defaultMs) { defaultTimeout = defaultMs; }
    using BaseSerialPersonality::setComTimeout;
};

// Each case expects setComTimeout to send exactly one command, number 1, whose argument is the
// milliseconds written as decimal text.
TEST(SerialPersonalityTest, ComTimeoutIsSentAsCommandOneInDecimal) {
    struct Case {
        std::uint32_t milliseconds;
        const char* sent;
    };
    // 0x80000000 is 2147483648 unsigned; as a 32-bit two's-complement int it is -2147483648, which
    // is the text the personality is expected to send.
    const Case cases[] = {
        {0xFFFFFFFFU, "2500"}, // the default of the command set
        {0, "0"},
        {150, "150"},
        {0x80000000U, "-2147483648"}, // read back as a signed number, as the component parses it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        // A fresh component and personality per case keep calls at exactly one entry, so the
        // vector comparison below checks both the command and that nothing else was sent.
        CommandJournal component;
        TimedPersonality personality(2500);
        personality.init(&component);
        personality.setComTimeout(c.milliseconds);
        using Call = std::pair<int, std::string>;
        EXPECT_EQ(component.calls, (std::vector<Call>{{1, c.sent}}));
    }
}

TEST(SerialPersonalityTest, UnboundPersonalitySendsNothingAndStartsWithEmptyTexts) {
    TimedPersonality personality(100);
    personality.setComTimeout(5); // no component: nothing to crash on
    // Both strings start as "stale", so the empty results show that the getters overwrite their
    // output rather than leave it untouched.
    std::string message = "stale";
    std::string data = "stale";
    personality.getMessage(message);
    personality.getDataString(data);
    EXPECT_EQ(message, "");
    EXPECT_EQ(data, "");
}

class CommandConfigTest : public TempHive {};

TEST_F(CommandConfigTest, OnlyAnEnabledButtonNamesItsBrickAndClass) {
    struct Case {
        const char* name;
        const char* values;
        int enabled;
        const char* brick;
        const char* className;
        std::vector<std::string> reportedValues;
    };
    // Only an Enabled of exactly 1 yields the names, yet isEnabled returns the raw value, so 2
    // reads back as 2. Disabled values report nothing, even with names present. With Enabled
    // missing, only Enabled itself is reported.
    const Case cases[] = {
        {"enabled",
         "\"Enabled\"=dword:00000001\n\"BrickName\"=\"StationDevices\"\n\"ClassName\"=\"ZeroCommand\"\n",
         1,
         "StationDevices",
         "ZeroCommand",
         {}},
        {"disabled",
         "\"Enabled\"=dword:00000000\n\"BrickName\"=\"StationDevices\"\n\"ClassName\"=\"ZeroCommand\"\n",
         0,
         "",
         "",
         {}},
        {"other value",
         "\"Enabled\"=dword:00000002\n\"BrickName\"=\"B\"\n\"ClassName\"=\"C\"\n",
         2,
         "",
         "",
         {}},
        {"enabled, names missing", "\"Enabled\"=dword:00000001\n", 1, "", "", {"BrickName", "ClassName"}},
        {"nothing", "", 0, "", "", {"Enabled"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeHive(std::string("[UIConfig\\Button3]\n") + c.values);
        // Called after each rewrite so that nothing the store held from the previous case is seen
        // by the key opened below.
        HiveStore::forgetAll();
        // The capture is created after the hive is written, so it counts only what readConfig
        // reports.
        platform::ReportCapture reports;
        Registry key;
        ASSERT_EQ(key.openKey("UIConfig\\Button3", 0, 0), 1);
        BaseCommand command;
        command.readConfig(&key);
        EXPECT_EQ(command.isEnabled(), c.enabled);
        EXPECT_EQ(command.getBrickName(), c.brick);
        EXPECT_EQ(command.getClassName(), c.className);
        // execute returns the same value as isEnabled in every case: 1, 0, 2, 1 and 0 across the
        // five rows.
        EXPECT_EQ(command.execute(), c.enabled);
        const auto messages = reports.messages();
        ASSERT_EQ(messages.size(), c.reportedValues.size());
        for (std::size_t i = 0; i < messages.size(); ++i) {
            // Each report names its missing value inside single quotes, in the order listed in the
            // case.
            EXPECT_THAT(messages[i], ::testing::HasSubstr("'" + c.reportedValues[i] + "'"));
        }
    }
}

} // namespace
