#pragma once
// A remote digital I/O module reached through a wireless radio modem on a COM
// port, in Modbus RTU: its discrete inputs, two switchable outputs and its
// supply voltage (input register 4). The radio's transmitter is keyed with RTS
// around every command. Values: 4 + i input i (1.0 on), 20 the supply volts.
#include "devices/BaseSerialComponent.h"
#include "electronics/ModbusRtu.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class ZLinxWirelessComponent : public BaseSerialComponent {
public:
    static constexpr int dataCount = 21;
    static constexpr int firstInputIndex = 4;
    static constexpr int voltageIndex = 20;
    // Inputs 0..15 fit between value 4 and the voltage at 20.
    static constexpr int maximumInputs = voltageIndex - firstInputIndex;
    static constexpr double voltsPerCount = 0.047;

    ZLinxWirelessComponent();
    ~ZLinxWirelessComponent() override;

    // The serial base's values, then "ModbusAddress" [247, a byte],
    // "DICount" [0, kept to 0..16 with a message], "DOCount" [0].
    void readConfig(Registry* key) override;
    // Opens the port, 57600 8N1, time-outs 1000 ms, RTS and DTR on, then reads
    // the supply voltage (host 1066 or 1067); the OK state is that read's result.
    void init() override;
    // 4 read the inputs, 6 "n:v" switch coil n on (v = 1) or off, 11 read
    // the voltage; others only the component base's command. RTS keyed around.
    int executeCommand(int command, const std::string& text) override;
    void shutDown() override;
    int getDataCount() override { return dataCount; }
    // The published values, read under their lock (the dialog's timer and the
    // test thread meet here).
    double getDataDouble(int index) override;
    BaseDialog* getControlDialog() override;

    int getModbusAddress() const { return modbusAddress; }
    int getDICount() const { return diCount; }
    int getDOCount() const { return doCount; }

    // "n:v" into a coil number 0..65535 and its state; false for a text
    // without ':' or a coil number that is not one.
    static bool parseOutputText(const std::string& text, std::uint16_t& coil, bool& on);

private:
    int readVoltage();
    int readInputs();
    int writeOutput(const std::string& text);
    // Writes the request (purge first), reads `expectedLength` bytes and runs
    // the checks; host messages 1061 to 1064 for the first that fails.
    bool exchange(const modbus::Request& request, int expectedLength, int expectedByteCount,
                  std::vector<std::uint8_t>& answer);
    // RTS for the radio's transmitter; nothing on a device without modem
    // lines, host 1060 on a real failure.
    void keyTransmitter(bool on);
    void publish(int index, double value);

    std::uint8_t modbusAddress = 247;
    int diCount = 0;
    int doCount = 0;
    mutable std::mutex valuesMutex; // guards valueMap
};
