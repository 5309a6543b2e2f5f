#pragma once
// The station component that owns the program's HART master channel: it opens
// a channel of the driver kit on the configured COM port, connects to the
// transmitter at polling address 0 and runs one HART transaction at a time for
// the command set, through the request/response record it publishes as its
// generic pointer. Failures (and a successful connect) become operator messages.
#include "core/BaseComponent.h"
#include "hart/HARTData.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class HARTDLL_2013Component : public BaseComponent {
public:
    // Bytes 0 to 20 of the kit's connection record: manufacturer (0), device
    // type (1), device revision (4), service result (8), long address (16-20).
    using DeviceIdentity = std::array<std::uint8_t, 21>;

    // Asks the operator for the COM port of the HART modem; true with `port`
    // set when the choice was confirmed, false when it was cancelled.
    using ComPortChooser = std::function<bool(int& port)>;
    // Installs the chooser init() uses when no port is configured and returns
    // the previous one. Without one the choice counts as cancelled;
    // transmittertool installs its COM port dialog (app/TransmitterToolHooks).
    static ComPortChooser setComPortChooser(ComPortChooser chooser);

    // executeCommand numbers of this component (2 and 3 are the base's).
    static constexpr int commandRead = 4;
    static constexpr int commandWrite = 5;
    static constexpr int commandConnect = 6;

    HARTDLL_2013Component();
    ~HARTDLL_2013Component() override;

    void readConfig(Registry* key) override;
    void init() override;
    int executeCommand(int command, const std::string& argument) override;
    void shutDown() override;
    int getDataCount() override;
    BaseDialog* getControlDialog() override;
    virtual DeviceIdentity getDeviceIdentity() const;

    // Told after every exchange with the transmitter (connect included):
    // true when it answered, false when the exchange failed.
    using ExchangeObserver = std::function<void(bool answered)>;
    void setExchangeObserver(ExchangeObserver observer) { exchangeObserver = std::move(observer); }
    // Told a text while the serial device is missing (a USB adapter pulled
    // out), and an empty text once it has been opened again.
    using PortObserver = std::function<void(const std::string& text)>;
    void setPortObserver(PortObserver observer) { portObserver = std::move(observer); }
    // True from a failure of the serial device itself until it was opened again.
    bool isPortLost() const { return portLost; }

    int getComPort() const { return comPort; }
    int getRetries() const { return retries; }
    int getChannel() const { return channel; }
    // The status bytes of the last transaction's answer (0 when there was none):
    // the response code and the field device status.
    std::uint8_t getLastResponseCode() const { return lastResponseCode; }
    std::uint8_t getLastDeviceStatus() const { return lastDeviceStatus; }
    // Why the device refused the last transaction ("The transmitter refused
    // command 128: response code 32 (Busy)."); empty when it did not refuse it.
    const std::string& getLastRefusal() const { return lastRefusal; }

private:
    int read();
    int write();
    int connect();
    // One transaction on the channel; on success `response` holds the response
    // data bytes (without the status bytes). 1 or 0.
    int transaction(std::uint8_t command, const std::uint8_t* request, std::uint8_t length,
                    std::vector<std::uint8_t>* response);
    void putServiceResult(std::uint8_t code);
    void configureChannel();
    // After a failure of the serial device: the dead channel goes back to the
    // kit and the same COM port is opened again. False while it is missing.
    bool reopenPort();
    void afterExchange(bool answered, std::uint8_t serviceResult);
    void putText(const std::string& text);
    bool chooseComPort(int& port);

    int comPort = 0;
    int retries = 0;
    int channel = -1;
    std::vector<int> openedChannels; // every channel init opened, closed when the link goes
    int lastResult = 0;
    HARTData record;
    DeviceIdentity connection{};
    bool portLost = false;
    ExchangeObserver exchangeObserver;
    PortObserver portObserver;
    std::uint8_t lastResponseCode = 0;
    std::uint8_t lastDeviceStatus = 0;
    std::string lastRefusal;
};
