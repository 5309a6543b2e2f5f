// The wireless Modbus I/O component on a pseudo-terminal: against the
// system's libmodbus as an independent slave (voltage, inputs with several
// DICounts, coils, refused output texts), against device-sim's modbus-io
// slave with each fault for each kind of exchange, and that slave checked
// with libmodbus as the master.
#include "ModbusSlavePeer.h"
#include "SerialFixture.h"

#include "devices/ZLinxWirelessComponent.h"
#include "electronics/ModbusRtu.h"
#include "platform/Numbers.h"
#include "sim/DeviceSimProcess.h"

#include <gtest/gtest.h>
#include <modbus.h>

#include <cmath>
#include <map>

using namespace devicestest;

namespace {

// The component is configured with this COM number, and every expected host message carries it.
constexpr int com = 11;
constexpr const char* portVariable = "OSTREL_COM11";

class ZLinxStation : public SerialStation {
protected:
    // The component is shut down and destroyed before the port variable goes and before the base
    // class tears down the serial station, so it is finished with its port first.
    void TearDown() override {
        if (component) {
            component->shutDown();
        }
        component.reset();
        ::unsetenv(portVariable);
        SerialStation::TearDown();
    }

    // A component on COM11 mapped to `path`, configured with `values`, initialised.
    // Tests start several in turn, each on its own pty.
    ZLinxWirelessComponent& start(const std::string& path, const std::string& values) {
        ::setenv(portVariable, path.c_str(), 1);
        // Assigning replaces any earlier component; the loops below shut the earlier one down
        // themselves before calling start() again.
        component = std::make_unique<ZLinxWirelessComponent>();
        // The COM number line comes first, and `values` adds further lines in the same registry
        // text form, such as DICount, DOCount or ModbusAddress.
        configure(*component, "\"COMPort\"=" + dword(com) + "\n" + values);
        // init() performs the start-up voltage read, so isOK() reflects that exchange, as the
        // other-address test shows.
        component->init();
        return *component;
    }

    std::unique_ptr<ZLinxWirelessComponent> component;
};

// Builds a host message for this COM port with two numbers, the form the fault expectations below
// use.
std::string message(unsigned id, int a, int b) {
    return formatHostMessage(id, com, a, b);
}

// ---- against libmodbus as the slave ------------------------------------------------

class OnLibmodbusSlave : public ZLinxStation {
protected:
    void SetUp() override {
        ZLinxStation::SetUp();
        // The libmodbus slave must have opened its pty before any component can be pointed at it.
        ASSERT_TRUE(peer.ready());
        // Input register 4 is the one the start-up read asks for; the tests expect 500 counts to
        // show as 23.5, i.e. 0.047 per count.
        peer.setInputRegister(4, 500);
    }
    // 247 is the address the component uses when ModbusAddress is not configured; it shows as F7
    // in the logged request.
    ModbusSlavePeer peer{247};
};

TEST_F(OnLibmodbusSlave, InitReadsTheSupplyVoltage) {
    ZLinxWirelessComponent& zlinx = start(peer.slavePath(), "");
    // init() has already read register 4, so the voltage is there without any command.
    EXPECT_EQ(zlinx.isOK(), 1);
    EXPECT_DOUBLE_EQ(zlinx.getDataDouble(20), 23.5);
    EXPECT_TRUE(contains(messagesOf(zlinx), formatHostMessage(1066, com, 23.5)));
    // The tests read inputs from data 4 to 19 and the voltage from data 20, so 21 values in all.
    EXPECT_EQ(zlinx.getDataCount(), 21);
    EXPECT_EQ(zlinx.getPortSettings().baudRate, 57600u);

    // Command 11 reads the register again: 1000 counts give 47.0, twice the start-up value.
    peer.setInputRegister(4, 1000);
    EXPECT_EQ(zlinx.executeCommand(11, ""), 1);
    // The logged request below reads as F7 (slave 247), 04 (read input registers), 00 04 (address
    // 4), 00 01 (one register) and the two CRC bytes.
    EXPECT_DOUBLE_EQ(zlinx.getDataDouble(20), 47.0);
    // Every exchange is in the serial log: the request as sent, the answer as read.
    EXPECT_TRUE(contains(zlinx.getComLog(), "COM11:TX->[F7][04][00][04][00][01][64][9D]"));
}

TEST_F(OnLibmodbusSlave, InputsForSeveralCounts) {
    // Bits are set at 0, 2, 3, 6, 9, 11, 12 and 15, so each count below cuts the pattern at a
    // different place.
    const bool pattern[16] = {true,  false, true,  true, false, false, true,  false,
                              false, true,  false, true, true,  false, false, true};
    for (int i = 0; i < 16; ++i) {
        peer.setInput(i, pattern[i]);
    }
    for (int count : {1, 8, 12, 16}) {
        SCOPED_TRACE(count);
        // A fresh component for each count; the previous one was shut down and dropped at the end
        // of the loop body.
        ZLinxWirelessComponent& zlinx = start(peer.slavePath(), "\"DICount\"=" + dword(count) + "\n");
        ASSERT_EQ(zlinx.isOK(), 1);
        ASSERT_EQ(zlinx.executeCommand(4, ""), 1) << ::testing::PrintToString(messagesOf(zlinx));
        for (int i = 0; i < 16; ++i) {
            // Inputs at or beyond the count read 0 even where the slave has them set, e.g. with
            // count 8 input 9 reads 0.
            EXPECT_EQ(zlinx.getDataDouble(4 + i), i < count && pattern[i] ? 1.0 : 0.0) << "input " << i;
        }
        EXPECT_DOUBLE_EQ(zlinx.getDataDouble(20), 23.5) << "the inputs never reach the voltage";
        component->shutDown();
        component.reset();
    }
}

TEST_F(OnLibmodbusSlave, TooManyInputsAreClampedWithAMessage) {
    // 20 is more than the 16 inputs the component holds; it is clamped to 16 and the clamp is
    // reported as a message.
    ZLinxWirelessComponent& zlinx = start(peer.slavePath(), "\"DICount\"=" + dword(20) + "\n");
    EXPECT_EQ(zlinx.getDICount(), 16);
    EXPECT_FALSE(messagesOf(zlinx).empty());
    // Input 15 is the last one kept and shows in data 19 (4 + 15); input 16 is set on the slave
    // too, yet the voltage at data 20 stays 23.5.
    peer.setInput(15, true);
    peer.setInput(16, true);
    ASSERT_EQ(zlinx.executeCommand(4, ""), 1);
    EXPECT_EQ(zlinx.getDataDouble(19), 1.0);
    EXPECT_DOUBLE_EQ(zlinx.getDataDouble(20), 23.5);
}

TEST_F(OnLibmodbusSlave, OutputsSwitchCoils) {
    // Two outputs, so coils 0 and 1 may be switched.
    ZLinxWirelessComponent& zlinx = start(peer.slavePath(), "\"DOCount\"=" + dword(2) + "\n");
    struct Case {
        const char* text;
        int coil;
        int state;
    };
    // The text is "coil:state"; state 1 turns the coil on, both 0 and 2 leave it off, and spaces
    // around the numbers are accepted.
    const Case cases[] = {{"1:1", 1, 1}, {"1:0", 1, 0}, {"1:1", 1, 1},
                          {"1:2", 1, 0}, {"0:1", 0, 1}, {" 0 :0", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(zlinx.executeCommand(6, c.text), 1) << ::testing::PrintToString(messagesOf(zlinx));
        EXPECT_EQ(peer.coil(c.coil), c.state);
    }
    // Refused texts send nothing.
    messagesOf(zlinx);
    // The messagesOf call above takes the messages gathered so far, so each refusal below finds
    // exactly its own; the answer count and the log length serve as baselines.
    const int before = peer.answered();
    const std::size_t logBefore = zlinx.getComLog().size();
    // Refused: no colon, empty text, not a number, an address above 65535, a negative address and
    // a fraction.
    for (const char* text : {"1", "", "x:1", "65536:1", "-1:1", "1.5:1"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(zlinx.executeCommand(6, text), 0);
        EXPECT_EQ(messagesOf(zlinx).size(), 1u) << "a refusal says why";
    }
    // The slave answered nothing and no new log line is a TX line, so no request left the
    // component.
    EXPECT_EQ(peer.answered(), before);
    const CStringArray log = zlinx.getComLog();
    for (std::size_t i = logBefore; i < log.size(); ++i) {
        EXPECT_EQ(log[i].find("TX->"), std::string::npos) << log[i];
    }
}

TEST_F(OnLibmodbusSlave, WithoutOutputsOrInputsNothingIsSent) {
    // Without DICount or DOCount in the configuration both commands report success but send
    // nothing.
    ZLinxWirelessComponent& zlinx = start(peer.slavePath(), "");
    const int before = peer.answered();
    EXPECT_EQ(zlinx.executeCommand(6, "1:1"), 1);
    EXPECT_EQ(zlinx.executeCommand(4, ""), 1);
    EXPECT_EQ(peer.answered(), before);
    EXPECT_EQ(peer.coil(1), 0);
}

TEST_F(OnLibmodbusSlave, AnotherAddressGetsNoAnswer) {
    // libmodbus ignores a request for another slave: the start-up read times out.
    ZLinxWirelessComponent& zlinx = start(peer.slavePath(), "\"ModbusAddress\"=" + dword(17) + "\n");
    // The slave never answers address 17, so the start-up read fails and with it init().
    EXPECT_EQ(zlinx.isOK(), 0);
    const CStringArray said = messagesOf(zlinx);
    // 7 is the expected length of the voltage answer (five bytes plus the CRC) and 0 the number of
    // bytes received.
    EXPECT_TRUE(contains(said, message(1061, 7, 0)));
    EXPECT_TRUE(contains(said, formatHostMessage(1067, com)));
}

// ---- against device-sim's modbus-io slave -------------------------------------------

class OnModbusIo : public ZLinxStation {
protected:
    // The component goes first, through the base TearDown, so it is shut down while the
    // simulator's pty still exists; the simulator is stopped after it.
    void TearDown() override {
        ZLinxStation::TearDown();
        if (sim) {
            sim->stop();
        }
    }
    // Every simulated slave starts with voltage 500 and inputs 101100001111; `settings` adds
    // further --set options such as a fault.
    ZLinxWirelessComponent& startOn(std::vector<std::string> settings, const std::string& values) {
        std::vector<std::string> args = {"--kind", "modbus-io",   "--port", "pty",
                                         "--set",  "voltage=500", "--set",  "inputs=101100001111"};
        for (const std::string& s : settings) {
            args.push_back("--set");
            args.push_back(s);
        }
        sim = std::make_unique<DeviceSimProcess>(args);
        // An empty path means the simulator did not come up; its announcement is printed with the
        // failure.
        EXPECT_FALSE(sim->ptyPath().empty()) << sim->announce();
        return start(sim->ptyPath(), values);
    }
    std::unique_ptr<DeviceSimProcess> sim;
};

TEST_F(OnModbusIo, EachFaultFailsItsCheckForEachExchange) {
    using Bytes = std::vector<std::uint8_t>;
    struct Exchange {
        const char* name;
        int function;
        int command;
        const char* text;
        Bytes answer; // the module's answer without its CRC
    };
    // Inputs "101100001111": 0x0D, then 0x0F.
    const Exchange exchanges[] = {
        {"voltage", 4, 11, "", {0xF7, 0x04, 0x02, 0x01, 0xF4}},
        {"inputs", 2, 4, "", {0xF7, 0x02, 0x02, 0x0D, 0x0F}},
        {"output", 5, 6, "1:1", {0xF7, 0x05, 0x00, 0x01, 0xFF, 0x00}},
    };
    const char* faults[] = {"short", "silence", "exception", "wrong-address", "bad-crc"};
    for (const Exchange& e : exchanges) {
        // The expected length is the answer plus two CRC bytes: 7 for the voltage and the inputs,
        // 8 for the output.
        const int length = static_cast<int>(e.answer.size()) + 2;
        const int crc = modbus::crc16(e.answer);
        // Per fault: short yields one byte fewer than expected, silence none, an exception answer
        // 5 bytes (address, function, code, two CRC bytes), a wrong address reports 247 and 1, and
        // a bad CRC reports the computed CRC XOR 0x5A00 followed by the computed CRC.
        const std::map<std::string, std::string> expected = {
            {"short", message(1061, length, length - 1)},  {"silence", message(1061, length, 0)},
            {"exception", message(1061, length, 5)},       {"wrong-address", message(1062, 247, 1)},
            {"bad-crc", message(1064, crc ^ 0x5A00, crc)},
        };
        for (const char* fault : faults) {
            SCOPED_TRACE(std::string(e.name) + " " + fault);
            // The start-up voltage read is answered; the fault hits the command's exchange.
            ZLinxWirelessComponent& zlinx =
                startOn({std::string("fault=") + fault, "fault-after=1"},
                        "\"DICount\"=" + dword(12) + "\n\"DOCount\"=" + dword(2) + "\n");
            ASSERT_EQ(zlinx.isOK(), 1);
            // Takes the start-up messages, so only the command's own message is compared below.
            messagesOf(zlinx);
            // The voltage exchange watches data 20; the inputs and output exchanges watch data 6,
            // which is input 2; a failed exchange must leave the watched value unchanged.
            const double before = zlinx.getDataDouble(e.function == 4 ? 20 : 6);
            EXPECT_EQ(zlinx.executeCommand(e.command, e.text), 0);
            EXPECT_EQ(messagesOf(zlinx), CStringArray{expected.at(fault)});
            EXPECT_EQ(zlinx.getDataDouble(e.function == 4 ? 20 : 6), before) << "a failed exchange published";
            if (std::string(fault) == "exception") {
                // The exception answer's bytes are in the log.
                const std::string start = platform::formatC("COM11:RX<-[F7][%02X][04]", e.function | 0x80);
                bool seen = false;
                for (const std::string& line : zlinx.getComLog()) {
                    // rfind at position 0 checks that the log line starts with this text.
                    seen = seen || line.rfind(start, 0) == 0;
                }
                EXPECT_TRUE(seen) << ::testing::PrintToString(zlinx.getComLog());
            }
            // Each fault needs a fresh simulator, so component and simulator are torn down here in
            // the same order as TearDown.
            component->shutDown();
            component.reset();
            sim->stop();
            sim.reset();
        }
    }
}

TEST_F(OnModbusIo, WrongByteCountOfTheVoltage) {
    // fault-function=4 puts the wrong byte count only into the voltage read, which happens during
    // init, so init fails.
    ZLinxWirelessComponent& zlinx = startOn({"fault=byte-count", "fault-function=4"}, "");
    EXPECT_EQ(zlinx.isOK(), 0);
    const CStringArray said = messagesOf(zlinx);
    // The message carries the byte counts 2 and 3; a single register takes 2 bytes.
    EXPECT_TRUE(contains(said, message(1063, 2, 3))) << ::testing::PrintToString(said);
    EXPECT_TRUE(contains(said, formatHostMessage(1067, com)));
}

TEST_F(OnModbusIo, InputsAndCoilsWithoutFaults) {
    ZLinxWirelessComponent& zlinx =
        startOn({}, "\"DICount\"=" + dword(12) + "\n\"DOCount\"=" + dword(2) + "\n");
    ASSERT_EQ(zlinx.isOK(), 1);
    EXPECT_DOUBLE_EQ(zlinx.getDataDouble(20), 23.5);
    ASSERT_EQ(zlinx.executeCommand(4, ""), 1);
    // The same text as the simulator's inputs setting, so character i is input i.
    const char* inputs = "101100001111";
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(zlinx.getDataDouble(4 + i), inputs[i] == '1' ? 1.0 : 0.0) << i;
    }
    EXPECT_EQ(zlinx.executeCommand(6, "1:1"), 1);
}

// ---- device-sim's modbus-io with libmodbus as the master -----------------------------

TEST(ModbusIoSlave, AnswersLibmodbusAsMaster) {
    // This slave starts with voltage 321 and 13 inputs.
    DeviceSimProcess sim(
        {"--kind", "modbus-io", "--port", "pty", "--set", "voltage=321", "--set", "inputs=0110000000001"});
    ASSERT_FALSE(sim.ptyPath().empty()) << sim.announce();
    // 57600 baud, the rate the component test above expects in its port settings.
    modbus_t* master = modbus_new_rtu(sim.ptyPath().c_str(), 57600, 'N', 8, 1);
    ASSERT_NE(master, nullptr);
    ASSERT_EQ(modbus_connect(master), 0) << modbus_strerror(errno);
    modbus_set_slave(master, 247);
    // A call fails when no answer comes within two seconds.
    modbus_set_response_timeout(master, 2, 0);

    // Only registers[0] is written, since a single register is read.
    std::uint16_t registers[2] = {};
    EXPECT_EQ(modbus_read_input_registers(master, 4, 1, registers), 1) << modbus_strerror(errno);
    EXPECT_EQ(registers[0], 321);
    std::uint8_t bits[13] = {};
    // Each bit comes back as one byte, 0 or 1, in the order of the inputs text.
    EXPECT_EQ(modbus_read_input_bits(master, 0, 13, bits), 13) << modbus_strerror(errno);
    const std::uint8_t expected[13] = {0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(std::vector<std::uint8_t>(bits, bits + 13), std::vector<std::uint8_t>(expected, expected + 13));
    // Switches coil 3 on; reading coils 0 to 3 then shows only that one set.
    EXPECT_EQ(modbus_write_bit(master, 3, 1), 1) << modbus_strerror(errno);
    std::uint8_t coils[4] = {};
    EXPECT_EQ(modbus_read_bits(master, 0, 4, coils), 4) << modbus_strerror(errno);
    EXPECT_EQ(std::vector<std::uint8_t>(coils, coils + 4), (std::vector<std::uint8_t>{0, 0, 0, 1}));
    // Outside the module's inputs: an exception answer, which libmodbus reports as such.
    EXPECT_EQ(modbus_read_input_bits(master, 60, 10, bits), -1);
    EXPECT_EQ(errno, EMBXILADD);
    modbus_close(master);
    modbus_free(master);
    EXPECT_EQ(sim.stop(), 0);
}

} // namespace
