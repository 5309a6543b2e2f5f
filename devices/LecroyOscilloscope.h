#pragma once
// Oscilloscope of the LeCroy kind, on GPIB or (UseActiveDSO 1) over its own
// network protocol at DSOIpAddress: set-ups, panel files, parameter
// measurements with retries, statistics, trigger level and signed byte
// waveforms into the data block.
#include "devices/BaseOscilloscope.h"
#include "devices/ScopeTransport.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

class LecroyOscilloscope : public BaseOscilloscope {
public:
    // The scope's panel file the network transfers use.
    static constexpr const char* panelToScope = "d:\\setups\\currentpnl.lss";
    static constexpr const char* panelFromScope = "d:\\Setups\\currentpnl.lss";
    // The most points a capture asks for.
    static constexpr int mostPoints = 40000;

    LecroyOscilloscope();
    ~LecroyOscilloscope() override;

    // Base values, then "IgnoreMeasWarning" [0], "UseActiveDSO" [0], "DSOIpAddress" [empty].
    void readConfig(Registry* key) override;
    // GPIB: opens the device; network: connects to DSOIpAddress. Then reset
    // and "*IDN?" (an identification holding "WS4" selects that kind's
    // waveform set-up).
    void init() override;
    void shutDown() override;
    int executeCommand(int command, const std::string& text) override;
    int getDataCount() override { return 1; }

    // The waveform set-up for `pointsPerScreen`: sparsing and points, at most
    // mostPoints. False for fewer than one point.
    struct WaveformSetUp {
        int sparsing = 1;
        int points = 0;
    };
    static bool waveformSetUp(double pointsPerScreen, WaveformSetUp& setUp);
    // The number of an "INSP?" answer: behind its last ':' ("VERTICAL_GAIN : 2.5E-03").
    static std::optional<double> inspectNumber(std::string_view answer);

    bool isWs4() const { return ws4; }
    // "GPIB address N", or "IP address A" on the network.
    std::string portWhere() const override;

protected:
    const char* recallForm() const override { return "*RCL %s;WAIT"; }
    int scopeWrite(const std::string& text) override;
    int sendSetupFile(const std::string& path) override;
    int fetchSetupFile(const std::string& path) override;

private:
    int scopeQuery(const std::string& command, std::string& answer);
    int measureParameter(int command, const char* parameter, const std::string& channel);
    int statistic(int command, const char* word, const std::string& field);
    int triggerLevel(const std::string& text);
    int inspect(const std::string& channel, const char* item, double& value);
    int capture(const std::string& channel);

    int ignoreMeasWarning = 0;
    int useActiveDso = 0;
    std::string dsoIpAddress;
    bool ws4 = false;
    std::unique_ptr<ScopeTransport> transport;
};
