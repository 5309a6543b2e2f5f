// The USB-TMC session: resource strings, their resolution against a sysfs
// tree the test lays out, and query round trips on device-sim's usbtmc-34410
// pseudo-terminal, including a silent meter and a late answer.
#include "platform/UsbTmcSession.h"
#include "sim/DeviceSimProcess.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using platform::UsbResource;
using platform::UsbTmcSession;

namespace {

// Accepted forms: any letter case and a 0x or 0X prefix, decimal ids (2391 and 1543 are 0x0957 and
// 0x0607), and an optional interface number before INSTR. Rejected: a device path, a missing or
// empty serial, a non-hex id, another bus and a SOCKET ending.
TEST(UsbResourceString, PartsOrNothing) {
    const struct {
        const char* text;
        bool valid;
        unsigned vendor;
        unsigned product;
        const char* serial;
    } cases[] = {
        {"USB0::0x0957::0x0607::MY47000123::INSTR", true, 0x0957, 0x0607, "MY47000123"},
        {"usb0::0X0957::0x0607::MY47000123::0::instr", true, 0x0957, 0x0607, "MY47000123"},
        {"USB::2391::1543::SN1::INSTR", true, 2391, 1543, "SN1"},
        {"/dev/usbtmc0", false, 0, 0, ""},
        {"USB0::0x0957::0x0607::INSTR", false, 0, 0, ""},
        {"USB0::0x0957::0x0607::::INSTR", false, 0, 0, ""},
        {"USB0::0xZZ::0x0607::SN::INSTR", false, 0, 0, ""},
        {"GPIB0::22::INSTR", false, 0, 0, ""},
        {"USB0::0x0957::0x0607::SN::SOCKET", false, 0, 0, ""},
    };
    for (const auto& c : cases) {
        const auto parsed = platform::parseUsbResource(c.text);
        // ASSERT ends the test at the first case whose validity differs, so parsed is only
        // dereferenced when it holds a value.
        ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(parsed->vendorId, c.vendor) << c.text;
            EXPECT_EQ(parsed->productId, c.product) << c.text;
            EXPECT_EQ(parsed->serial, c.serial) << c.text;
        }
    }
}

// A sysfs tree with two USB-TMC interfaces, as the kernel lays it out: the
// class entry's "device" link leads to the interface, whose parent is the
// USB device with its ids and serial number.
class FakeSysfs {
public:
    FakeSysfs() {
        // The process id keeps test processes running in parallel apart; remove_all clears a tree
        // left behind by an earlier process with the same id.
        root = fs::temp_directory_path() / ("usbtmc-sysfs-" + std::to_string(::getpid()));
        fs::remove_all(root);
        // usbtmc0 and usbtmc1 share vendor and product ids, while usbtmc1 and usbtmc2 share a
        // serial, so only all three values together pick one entry.
        add("usbtmc0", "1-1", "0957", "0607", "MY47000111");
        add("usbtmc1", "1-2", "0957", "0607", "MY47000123");
        add("usbtmc2", "1-3", "2a8d", "1301", "MY47000123");
        // The dev directory stays empty in the lookup test, so the path found there is the dev
        // root joined with the class entry's name, not a node that has been checked.
        fs::create_directories(root / "dev");
    }
    ~FakeSysfs() {
        // The error_code overload keeps a failing removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root;

private:
    void add(const std::string& name, const std::string& port, const char* vendor, const char* product,
             const char* serial) {
        // The ids and serial sit on the device directory, and the interface "<port>:1.0" is its
        // child; the lookup has to go from the interface up to its parent to read them.
        const fs::path device = root / "devices" / "pci0000:00" / "usb1" / port;
        const fs::path interface = device / (port + ":1.0");
        fs::create_directories(interface);
        std::ofstream(device / "idVendor") << vendor << "\n";
        std::ofstream(device / "idProduct") << product << "\n";
        std::ofstream(device / "serial") << serial << "\n";
        const fs::path entry = root / "class" / "usbmisc" / name;
        fs::create_directories(entry);
        // A relative link, computed from the entry directory that holds it, still resolves
        // wherever the temporary root lies.
        fs::create_directory_symlink(fs::relative(interface, entry), entry / "device");
    }
};

TEST(UsbTmcDeviceLookup, ByVendorProductAndSerial) {
    FakeSysfs sysfs;
    const std::string dev = (sysfs.root / "dev").string();
    EXPECT_EQ(platform::findUsbTmcDevice(UsbResource{0x0957, 0x0607, "MY47000123"}, sysfs.root.string(), dev),
              dev + "/usbtmc1");
    EXPECT_EQ(platform::findUsbTmcDevice(UsbResource{0x2a8d, 0x1301, "MY47000123"}, sysfs.root.string(), dev),
              dev + "/usbtmc2");
    EXPECT_EQ(platform::findUsbTmcDevice(UsbResource{0x0957, 0x0607, "MY4700012"}, sysfs.root.string(), dev),
              std::nullopt)
        << "a serial number is matched whole";
    // The vendor of one device and the product of another match neither.
    EXPECT_EQ(platform::findUsbTmcDevice(UsbResource{0x0957, 0x1301, "MY47000123"}, sysfs.root.string(), dev),
              std::nullopt);
    // A missing sysfs root gives no device rather than an error.
    EXPECT_EQ(platform::findUsbTmcDevice(UsbResource{0x0957, 0x0607, "MY47000123"}, "/nonexistent", dev),
              std::nullopt);
}

class UsbTmcOnPty : public ::testing::Test {
protected:
    // The simulator reads 2.5 V, and options given by a test are appended after the defaults.
    // EXPECT is used instead of ASSERT because ASSERT needs a void function.
    std::unique_ptr<DeviceSimProcess> start(std::vector<std::string> options = {}) {
        std::vector<std::string> args{"--kind", "usbtmc-34410", "--set", "volts=2.5"};
        args.insert(args.end(), options.begin(), options.end());
        auto sim = std::make_unique<DeviceSimProcess>(args);
        EXPECT_FALSE(sim->ptyPath().empty()) << sim->announce();
        return sim;
    }
    // Writes the query and waits up to 5000 ms for one answer; on failure the test is marked
    // failed and the answer, possibly empty, is still returned.
    static std::string ask(UsbTmcSession& session, const std::string& query) {
        std::string answer;
        EXPECT_TRUE(session.writeLine(query)) << session.error();
        EXPECT_TRUE(session.readAnswer(answer, 5000)) << query << ": " << session.error();
        return answer;
    }
};

TEST_F(UsbTmcOnPty, QueriesGetOneAnswerEach) {
    auto sim = start();
    UsbTmcSession session;
    ASSERT_TRUE(session.open(sim->ptyPath())) << session.error();
    EXPECT_EQ(session.devicePath(), sim->ptyPath()) << "a path is used as given";
    EXPECT_TRUE(session.writeLine("SYST:PRES")) << "a setting has no answer";
    EXPECT_EQ(ask(session, "*IDN?"), "SIM,34410A,0,2.35\n");
    EXPECT_EQ(ask(session, "MEAS:VOLT:DC? 10.0"), "+2.50000000E+00\n");
    // The query already ends in a newline, and writeLine must not send a second one, which would
    // leave an empty line behind.
    EXPECT_EQ(ask(session, "CALC:AVER:MIN?\n"), "+4.90000000E-01\n") << "a line end is not doubled";
}

TEST_F(UsbTmcOnPty, AResourceStringOpensTheMatchingDevice) {
    auto sim = start();
    FakeSysfs sysfs;
    // The class entry usbtmc1 matches the resource string below, so linking dev/usbtmc1 to the
    // pseudo-terminal lets the resolved path reach the simulator.
    fs::create_symlink(sim->ptyPath(), sysfs.root / "dev" / "usbtmc1");
    // These variables point the resource lookup in open at the test's tree instead of the
    // system's.
    ScopedEnv sysRoot("OSTREL_SYSFS_ROOT", sysfs.root.string());
    ScopedEnv devRoot("OSTREL_DEV_ROOT", (sysfs.root / "dev").string());
    UsbTmcSession session;
    ASSERT_TRUE(session.open("USB0::0x0957::0x0607::MY47000123::INSTR")) << session.error();
    EXPECT_EQ(session.devicePath(), (sysfs.root / "dev" / "usbtmc1").string());
    EXPECT_EQ(ask(session, "*IDN?"), "SIM,34410A,0,2.35\n");

    UsbTmcSession none;
    // No entry carries this serial, so open fails, names the serial in its error and leaves the
    // session closed.
    EXPECT_FALSE(none.open("USB0::0x0957::0x0607::MY00000000::INSTR"));
    EXPECT_NE(none.error().find("serial number 'MY00000000'"), std::string::npos) << none.error();
    EXPECT_FALSE(none.isOpen());
}

TEST_F(UsbTmcOnPty, ASilentMeterTimesOut) {
    auto sim = start({"--drop", "100"});
    UsbTmcSession session;
    ASSERT_TRUE(session.open(sim->ptyPath())) << session.error();
    ASSERT_TRUE(session.writeLine("*IDN?"));
    std::string answer;
    // The steady clock cannot be moved by changes to the wall clock, so the measured wait shows
    // that readAnswer held out for the whole 200 ms.
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(session.readAnswer(answer, 200));
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(200));
    EXPECT_NE(session.error().find("no answer"), std::string::npos) << session.error();
}

TEST_F(UsbTmcOnPty, ALateAnswerDoesNotShiftTheNextQuery) {
    auto sim = start({"--delay", "300"});
    UsbTmcSession session;
    ASSERT_TRUE(session.open(sim->ptyPath())) << session.error();
    ASSERT_TRUE(session.writeLine("MEAS:VOLT:DC? 10.0"));
    std::string answer;
    // The read gives up at 50 ms, before the late answer comes. The next query must get its own
    // answer, so the session has to discard the stale voltage instead of handing it to *IDN?.
    EXPECT_FALSE(session.readAnswer(answer, 50));
    std::this_thread::sleep_for(std::chrono::milliseconds(600)); // the late answer arrives meanwhile
    EXPECT_EQ(ask(session, "*IDN?"), "SIM,34410A,0,2.35\n");
}

TEST(UsbTmcSessionErrors, ClosedAndMissingDevices) {
    UsbTmcSession session;
    std::string answer;
    // A session that was never opened refuses to write or read.
    EXPECT_FALSE(session.writeLine("*IDN?"));
    EXPECT_FALSE(session.readAnswer(answer, 10));
    // A path that cannot be opened fails, and its error names the path; an empty path fails too.
    EXPECT_FALSE(session.open("/nonexistent/usbtmc0"));
    EXPECT_NE(session.error().find("/nonexistent/usbtmc0"), std::string::npos) << session.error();
    EXPECT_FALSE(session.open(""));
}

} // namespace
