#pragma once
// Bench supply on a serial line, in one of two command sets chosen by
// PowerSupplySeries: "PSS" (9600 bit/s, ":CHANn:" commands with read-backs)
// and "PSP" (2400 bit/s, short letter commands with settle times). Every
// setting is read back and checked. Value 0: measured current (mA).
#include "devices/BaseSerialComponent.h"
#include "electronics/InstrumentKit.h"

class RS232PowerSupply : public BaseSerialComponent, public instrument::InstrumentPort {
public:
    enum Series { pss = 0, psp = 1, other = 2 };

    RS232PowerSupply();

    // Base values, then "PowerSupplySeries" [text "_"].
    void readConfig(Registry* key) override;
    // Opens the port in the series' mode, identifies the supply (host
    // message 1069, or 1070 and not OK when it is silent) and resets it.
    void init() override;
    // 0 measure, 4 reset, 5 channel 1, 6 volts, 7 milliamperes, 8 output
    // "1"/"0"; the result is 1 only when the read-back checks. Other numbers
    // are the port commands of the serial base.
    int executeCommand(int command, const std::string& text) override;
    int getDataCount() override { return 1; }
    BaseDialog* getControlDialog() override;

    int getSeries() const { return series; }

    // instrument::InstrumentPort: lines on the serial port, reports to the messages.
    int portWrite(const std::string& text) override;
    int portRead(std::string& text) override;
    void portReport(const std::string& text) override { putMsg(text); }
    std::string portWhere() const override;

private:
    int measure();
    int reset();
    int setVolts(const std::string& text);
    int setLimit(const std::string& text);
    int switchOutput(const std::string& text);
    // Writes a request or setting after discarding stale input.
    void send(const std::string& text);
    // Writes a request and reads its answer line (without CR and LF).
    std::string ask(const std::string& request, std::uint32_t settleMs = 0);
    // A read-back that is not within 0.011 of what was asked, reported.
    bool readBackFits(int command, const std::string& answer, const std::string& number, double wanted);
    void settle(std::uint32_t ms);

    std::string seriesText = "_";
    int series = other;
    int channel = 1;
};
