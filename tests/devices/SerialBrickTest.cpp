// The serial classes made by the real brick from a station's hive: each row
// builds its own class, configured from its key, and opens its port.
#include "DevicesStation.h"
#include "SerialFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <typeinfo>

namespace {

// DevicesStation supplies the hive writer, the brick slots, TestManager and the `reports` checked
// at the end.
class SerialClassesFromTheBrick : public DevicesStation {};

TEST_F(SerialClassesFromTheBrick, EachRowBuildsItsClassWhichOpensTheConfiguredPort) {
    devicestest::PtyFarEnd farEnd;
    // With the port table pointing at a missing file, COM4 is found only through OSTREL_COM4,
    // which names the pty slave.
    ScopedEnv noTable("OSTREL_COMPORTS", "/nonexistent/comports.conf");
    ScopedEnv com("OSTREL_COM4", farEnd.slavePath());
    const char* const classes[] = {"BaseSerialComponent", "PelixInterfaceComponent",
                                   "OutputWireSerialComponent", "QBPWMOutputWireSerialComponent"};
    std::string hive = "[]\n\"StationID\"=\"ST-1\"\n\n";
    for (int slot = 0; slot < static_cast<int>(std::size(classes)); ++slot) {
        // Every slot gets the same port 4 and BaudRate 0x2580, which is 9600, as the expected
        // "9600,N,8,1" message confirms.
        hive += brickSlot(slot, classes[slot], "\"COMPort\"=dword:00000004\n\"BaudRate\"=dword:00002580");
    }
    writeHive(hive);
    for (int slot = 0; slot < static_cast<int>(std::size(classes)); ++slot) {
        SCOPED_TRACE(classes[slot]);
        BaseComponent* component = TestManager::instance()->instanceComponent(slot);
        ASSERT_NE(component, nullptr);
        // The class is checked by substring because typeid names may be mangled.
        EXPECT_NE(std::string(typeid(*component).name()).find(classes[slot]), std::string::npos)
            << typeid(*component).name();
        component->setComponentID(slot);
        component->init();
        EXPECT_EQ(component->isOK(), 1);
        CStringArray messages;
        component->getMessages(&messages);
        EXPECT_TRUE(devicestest::contains(messages, "Port COM4 opened"));
        // Slots 2 and 3 are the output-wire classes. They are expected to apply the port mode and
        // give 4.0 from getDataDouble(0); the other two give -1.0 and report no mode message.
        const bool link = slot >= 2;
        // The links apply "<BaudRate>,N,8,1" and publish the port number.
        EXPECT_EQ(devicestest::contains(messages, formatHostMessage(63, "9600,N,8,1", 4)), link);
        EXPECT_EQ(component->getDataDouble(0), link ? 4.0 : -1.0);
        // All four components open the same COM4, so each is shut down and deleted through the
        // brick before the next slot opens it.
        component->shutDown();
        deleteBrickObject(component);
    }
    // Checked after the loop, so no report may be raised by any of the four classes.
    EXPECT_THAT(reports->messages(), ::testing::IsEmpty());
}

} // namespace
