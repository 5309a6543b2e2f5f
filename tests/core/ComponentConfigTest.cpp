// BaseComponent::readConfig against a real hive file, through Registry.
#include "TempHive.h"
#include "core/BaseComponent.h"
#include "core/Registry.h"
#include "platform/Report.h"
#include "support/ReportCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Exposes the className and brickName fields that readConfig fills, so the tests can compare them.
class ConfiguredComponent : public BaseComponent {
public:
    const std::string& classNameRead() const { return className; }
    const std::string& brickNameRead() const { return brickName; }
};

// A station whose slot 3 has every common value, slot 4 none and slot 5 only
// the reported ones.
class ComponentConfig : public TempHive {
protected:
    // The root key holds StationID. Component3 has all six common values, with Flags' top bit set
    // and Resolution given as text with a unit. Component4 is empty, and Component5 has only
    // Enabled, ClassName and BrickName.
    void SetUp() override {
        TempHive::SetUp();
        writeHive("[]\n"
                  "\"StationID\"=\"Bench 1\"\n"
                  "\n"
                  "[Component3]\n"
                  "\"Enabled\"=dword:00000001\n"
                  "\"ClassName\"=\"NIMotionController\"\n"
                  "\"BrickName\"=\"stationdevices\"\n"
                  "\"Flags\"=dword:80000005\n"
                  "\"Resolution\"=\"0.001 mm\"\n"
                  "\"InitInUIContext\"=dword:00000001\n"
                  "\n"
                  "[Component4]\n"
                  "\n"
                  "[Component5]\n"
                  "\"Enabled\"=dword:00000002\n"
                  "\"ClassName\"=\"Meter\"\n"
                  "\"BrickName\"=\"stationdevices\"\n");
    }

    // Opens the slot's key (which must exist) and lets the component read it.
    void readSlot(int slot, ConfiguredComponent& component) {
        Registry key;
        // ASSERT in a helper returns only from the helper, so a missing key skips readConfig and
        // the caller's checks then fail on defaults.
        ASSERT_EQ(key.openComponentKey(slot, 0), 1) << "slot " << slot;
        component.readConfig(&key);
    }
};

// Resolution "0.001 mm" is read as its leading number, and dword 80000005 arrives as the full
// unsigned flags value.
TEST_F(ComponentConfig, ReadsAllSixCommonValuesWithoutReports) {
    platform::ReportCapture reports;
    ConfiguredComponent c;
    readSlot(3, c);
    EXPECT_EQ(c.isEnabled(), 1);
    EXPECT_EQ(c.classNameRead(), "NIMotionController");
    EXPECT_EQ(c.brickNameRead(), "stationdevices");
    EXPECT_EQ(c.getFlags(), 0x80000005u);
    EXPECT_DOUBLE_EQ(c.getResolution(), 0.001);
    EXPECT_EQ(c.initInUIContext(), 1);
    EXPECT_EQ(c.isOK(), 0) << "enabled, and init has not set it OK";
    EXPECT_TRUE(reports.messages().empty());
}

// Resolution is set to 7.0 first to show readConfig writes 0.0 when the value is absent. Only the
// missing Enabled, ClassName and BrickName are reported, in that order; missing Flags, Resolution
// and InitInUIContext are silent.
TEST_F(ComponentConfig, EmptyKeyGivesDefaultsAndReportsOnlyTheFirstThreeValues) {
    platform::ReportCapture reports;
    ConfiguredComponent c;
    c.setResolution(7.0);
    readSlot(4, c);
    EXPECT_EQ(c.isEnabled(), 0);
    EXPECT_EQ(c.classNameRead(), "");
    EXPECT_EQ(c.brickNameRead(), "");
    EXPECT_EQ(c.getFlags(), 0u);
    EXPECT_EQ(c.getResolution(), 0.0);
    EXPECT_EQ(c.initInUIContext(), 0);
    EXPECT_EQ(c.isOK(), 1);

    const auto messages = reports.messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_NE(messages[0].find("Error getting DWORD value for registry key 'Enabled'"), std::string::npos)
        << messages[0];
    EXPECT_NE(messages[1].find("Error getting string value for registry key 'ClassName'"), std::string::npos)
        << messages[1];
    EXPECT_NE(messages[2].find("Error getting string value for registry key 'BrickName'"), std::string::npos)
        << messages[2];
}

// Enabled 2 is stored as read, and isOK treats it as not enabled.
TEST_F(ComponentConfig, MissingOptionalValuesStaySilent) {
    platform::ReportCapture reports;
    ConfiguredComponent c;
    readSlot(5, c);
    EXPECT_EQ(c.isEnabled(), 2);
    EXPECT_EQ(c.isOK(), 1) << "Enabled 2 is not enabled";
    EXPECT_EQ(c.classNameRead(), "Meter");
    EXPECT_EQ(c.getFlags(), 0u);
    EXPECT_EQ(c.initInUIContext(), 0);
    EXPECT_TRUE(reports.messages().empty());
}

} // namespace
