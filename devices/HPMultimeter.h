#pragma once
// GPIB digital multimeter of the station: DC and AC volts and amperes (direct
// or across a switched current shunt), resistance, the averaged minimum and
// maximum of a ripple, and on a scanning mainframe a scan over its
// multiplexer cards. The meter kind comes from the identification:
// 34410-class, 34970-class mainframe, or any other (34401-class) meter.
#include "devices/MultimeterChannels.h"
#include "devices/MultimeterShunt.h"
#include "electronics/BaseGPIBComponent.h"

#include <string>
#include <vector>

class HPMultimeter : public BaseGPIBComponent {
public:
    enum Kind { otherMeter = 0, meter34410 = 1, mainframe34970 = 2 };

    HPMultimeter();

    // Base values, then DataReads, TerminalMode, DisplayOffWin2Message,
    // NPLC, ScanDelay, RipplePreReads, DefaultMode, NPLCHiSpeed,
    // DataReadsHiSpeed and the shunt's values.
    void readConfig(Registry* key) override;
    // Opens the device, checks the shunt, identifies the meter (kind), resets
    // it, enumerates the cards (mainframe) or checks the terminals (meters),
    // puts host message 1015 and runs the DefaultMode set-up. Any failure
    // leaves the component not OK.
    void init() override;
    // 0 read, 1 sample count, 4 reset, 5/16/18 DC volts, 6/19 DC current,
    // 7 monitor, 8 display, 9/11 AC volts/current or averaging, 12 ripple,
    // 13 scan list, 14 scan, 17 resistance.
    int executeCommand(int command, const std::string& text) override;
    int getDataCount() override { return 1; }
    BaseDialog* getControlDialog() override;

    int getKind() const { return kind; }
    // -1 after a reset, 0 DC volts, 1 DC current, 2 AC volts, 3 AC current, 4 ohms.
    int getMode() const { return mode; }
    const multimeter::CardChannels& getCards() const { return cards; }

    // The most bytes one scan answer may have.
    static constexpr int scanBufferBytes = 1024;

private:
    int startUp();
    int reset(const std::string& text);
    int writeSetUp(int setUpId);
    int switchShunt(int state);
    int read();
    int preReads();
    int display(const std::string& text);
    int ripple();
    int monitor(const std::string& text);
    int scanList(const std::string& text);
    int scan();
    int enumerateCards();
    int checkTerminals();
    std::optional<multimeter::SlotChannel> channelOf(int command, const std::string& text);
    std::string expand(const char* format, int fill) const;

    int dataReads = 1;
    int terminalMode = 0;
    std::string displayOffWin2Message;
    double nplc = 1.0;
    double scanDelay = 0.0;
    int ripplePreReads = 10;
    int defaultMode = -1;
    double nplcHiSpeed = 1.0;
    int dataReadsHiSpeed = 1;
    MultimeterShunt shunt;

    int kind = otherMeter;
    int mode = -1;
    multimeter::CardChannels cards{};
};
