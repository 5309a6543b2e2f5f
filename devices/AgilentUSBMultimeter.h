#pragma once
// A 34410-class multimeter on USB, through the kernel's USB
// test-and-measurement device (platform::UsbTmcSession): every measurement
// is a query whose answer is read before the next command goes out, so no
// answer is ever left queued. "AgilentUSBIdentString" is a device path or a
// VISA-style USB resource string resolved through sysfs. Owns a current
// shunt relay like the GPIB meter.
#include "core/BaseComponent.h"
#include "devices/MultimeterShunt.h"
#include "platform/UsbTmcSession.h"

#include <string>
#include <vector>

class AgilentUSBMultimeter : public BaseComponent {
public:
    AgilentUSBMultimeter();

    // Base values, then AgilentUSBIdentString, ReadTimeoutMs [3000] and the shunt's values.
    void readConfig(Registry* key) override;
    // Checks the shunt, opens the device (the "Failed to connect" box when it
    // cannot), presets the meter and says so. OK only when all went through.
    void init() override;
    // 0 read, 4 preset, 5/16 DC volts, 6 DC current, 7 monitor, 9/10 AC
    // volts, 11 AC current, 12 ripple (values 1 and 2: minimum, maximum).
    int executeCommand(int command, const std::string& text) override;
    void shutDown() override;
    int getDataCount() override { return 4; }

    // -1 after a preset, 0 DC volts, 1 DC current, 2 AC volts, 3 AC current.
    int getMode() const { return mode; }

    // The settings readConfig reads, for programs without a registry key.
    void setUsbConfig(const std::string& ident, int timeoutMs);
    void setShuntConfig(int mode, double ohms, int outputIndex);

private:
    int write(const std::string& text);
    int ask(const std::string& query, double& value);
    int writeAll(const std::vector<std::string>& lines);
    int switchShunt(int state);
    int measureWith(const std::vector<std::string>& setUp, const std::string& query, int relay,
                    int modeAfter);
    int averaging(const std::vector<std::string>& setUp, int relay, int modeAfter, bool preReads);
    int preReads();
    int ripple();
    int read();

    std::string identString;
    int readTimeoutMs = 3000;
    MultimeterShunt shunt;
    platform::UsbTmcSession session;
    int mode = -1;
    std::string modeQuery; // what command 0 asks in modes 0 and 1
};
