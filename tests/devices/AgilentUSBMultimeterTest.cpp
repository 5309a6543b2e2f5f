// The USB multimeter's start: the connect box when its resource string names
// no device, and a good start on device-sim's usbtmc-34410 pseudo-terminal.
// Its commands are table cases (tests/devices/cases/AgilentUSBMultimeter.json).
#include "devices/AgilentUSBMultimeter.h"
#include "sim/DeviceSimProcess.h"
#include "support/ReportCapture.h"
#include "support/ScopedEnv.h"

#include <gmock/gmock.h>

#include <filesystem>

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

class EnabledMeter : public AgilentUSBMultimeter {
public:
    // With enabled set, init actually tries the device.
    EnabledMeter() { enabled = 1; }
};

std::vector<std::string> messagesOf(BaseComponent& component) {
    // Copies the component's messages into a vector the matchers can take.
    CStringArray list;
    component.getMessages(&list);
    return {list.begin(), list.end()};
}

TEST(AgilentUSBMultimeterStart, AResourceStringMatchingNothingShowsTheConnectBox) {
    const std::filesystem::path emptySysfs = std::filesystem::temp_directory_path() / "usbtmc-empty-sysfs";
    // An empty class/usbmisc under the redirected sysfs root leaves nothing the resource string
    // could match.
    std::filesystem::create_directories(emptySysfs / "class" / "usbmisc");
    ScopedEnv sysRoot("OSTREL_SYSFS_ROOT", emptySysfs.string());
    platform::ReportCapture reports;
    EnabledMeter meter;
    meter.setUsbConfig("USB0::0x0957::0x0607::MY47000123::INSTR", 500);
    meter.init();
    EXPECT_EQ(meter.isOK(), 0);
    EXPECT_THAT(
        reports.messages(),
        ElementsAre("Failed to connect the the Agilent 34410A Multimeter.\rPlease check the USB Ident "
                    "String for correctness.\rThis can be found within the ports configuration\rAlso, "
                    "make sure the device is powered and USB cable\ris connected."));
    // The component's own message names the serial number taken from the resource string.
    EXPECT_THAT(messagesOf(meter), ElementsAre(HasSubstr("serial number 'MY47000123'")));
    EXPECT_EQ(meter.executeCommand(5, ""), 0) << "a meter that is not OK takes no command";
    std::filesystem::remove_all(emptySysfs);
}

TEST(AgilentUSBMultimeterStart, APathToTheDeviceStartsWithoutABox) {
    DeviceSimProcess sim({"--kind", "usbtmc-34410"});
    ASSERT_FALSE(sim.ptyPath().empty()) << sim.announce();
    platform::ReportCapture reports;
    EnabledMeter meter;
    // A device path used as resource string is opened directly, with no sysfs look-up.
    meter.setUsbConfig(sim.ptyPath(), 5000);
    meter.init();
    EXPECT_EQ(meter.isOK(), 1);
    EXPECT_TRUE(reports.messages().empty());
    EXPECT_THAT(messagesOf(meter), ElementsAre("Agilent 34410A USB Multimeter initialized properly."));
    EXPECT_EQ(meter.executeCommand(16, ""), 1);
    EXPECT_DOUBLE_EQ(meter.getDataDouble(0), 1.0);
    meter.shutDown();
}

TEST(AgilentUSBMultimeterStart, ANonPositiveShuntIsRefusedBeforeTheDeviceIsOpened) {
    platform::ReportCapture reports;
    EnabledMeter meter;
    meter.setUsbConfig("/nonexistent/usbtmc0", 100);
    // A 0 ohm shunt makes init fail before the device is opened, so no connect box is reported.
    meter.setShuntConfig(1, 0.0, -1);
    meter.init();
    EXPECT_EQ(meter.isOK(), 0);
    EXPECT_TRUE(reports.messages().empty()) << "no connect box: the device was never tried";
    EXPECT_THAT(messagesOf(meter), ElementsAre(HasSubstr("CurrentShunt 0 ohm")));
}

} // namespace
