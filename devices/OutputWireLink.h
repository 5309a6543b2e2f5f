#pragma once
// The serial link over a sensor's output wire, shared by the links of the
// ASIC electronics and of the PWM electronics: the wake-up pump that sends a
// pattern until the sensor's firmware answers, the link check, and the three
// published values (port number, link state, pump ticks).
//
// The pump never queues patterns: a tick writes only once the previous
// pattern has left the wire at the port's rate, else it only reads. The
// published values are atomics, read by the UI while the timer thread writes.
#include "devices/BaseSerialComponent.h"

#include <atomic>
#include <string>
#include <thread>

class OutputWireLink : public BaseSerialComponent {
public:
    // Link states published at index 1.
    enum LinkState { linkIdle = 0, linkPumping = 1, linkAnswered = 2, linkSilent = 3 };
    enum PumpMode { pumpSingleByte = 12, pumpPwm = 15, pumpWakeUpText = 19 };

    OutputWireLink();
    ~OutputWireLink() override;

    // "COMPort", "DebugTimeouts", "DefaultStopByte", "AllowLatencyAlerts",
    // "IniFilePath", "StrobeRateOverride", "BaudRate".
    void readConfig(Registry* key) override;
    // Opens the port, applies "<BaudRate>,N,8,1", publishes the port number.
    void init() override;
    void shutDown() override;
    int getDataCount() override { return 3; }
    double getDataDouble(int index) override;

    int getPumpMode() const { return pumpMode.load(); }
    int hasAnswered() const { return answered.load(); }
    const std::string& getIniFilePath() const { return iniFilePath; }
    int getStrobeRate() const { return strobeRateOverride; }
    int getBaudRate() const { return baudRate; }
    int latencyAlertsAllowed() const { return allowLatencyAlerts.load(); }

protected:
    // Starts the pump in `mode` (pattern, period, time-outs, purge, timer).
    int startPump(PumpMode mode);
    // Stops whatever pump runs; also for a pump that does not run.
    int stopPump();
    // Purge, "?", two bytes back: 1 when the answer confirms the link.
    int linkCheck(bool pwm);
    // Command 5: the new port, published; a port other than 0 is opened again.
    int changePort(const std::string& text);
    // Shuts the port down and runs init() again.
    virtual void reopen();

    std::string iniFilePath;
    int strobeRateOverride = 40;
    int baudRate = 600;

private:
    void pumpTick();
    // Handles an answer among `bytes`; true when there was one.
    bool handleAnswer(const std::uint8_t* bytes, int count);
    void raiseLatencyAlert();
    void publish(int index, double value) { published[index].store(value); }

    std::atomic<int> allowLatencyAlerts{1};
    std::atomic<int> pumpMode{0};
    std::atomic<int> answered{0};
    std::atomic<bool> pumpActive{false};
    double tickCounter = 0.0; // guarded by the port mutex
    bool firstTick = false;
    std::atomic<double> published[3] = {0.0, 0.0, 0.0};

    // The latency box is shown from a thread of its own, so the timer thread
    // is never held by an operator; joined at shutDown and destruction.
    std::thread alertThread;
    std::atomic<bool> alertShowing{false};
    void joinAlert();
};
