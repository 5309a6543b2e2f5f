#pragma once
// One axis of a laser interferometer axis board through "PMC85DVR.DLL".
// Values: 0 position (the board's reading plus the preset offset), 1 beam
// status (1.0 when no error bit is set).
#include "core/BaseComponent.h"
#include "core/VendorLibrary.h"
#include "electronics/EncoderCardCalls.h"

#include <memory>
#include <string>

class HP10885Laser : public BaseComponent {
public:
    static constexpr const char* windowsName = "PMC85DVR.DLL";
    static constexpr std::uint32_t resetMask = 0x3E;

    HP10885Laser();
    ~HP10885Laser() override;

    // "DeviceName" [empty].
    void readConfig(Registry* key) override;
    // Library (failures in message boxes), open, reset; 1018, then a reading and the status.
    void init() override;
    // 0 read, 4 status, 5 zero, 6 preset to the text's length; 1 on success.
    int executeCommand(int command, const std::string& text) override;
    void shutDown() override;
    int getDataCount() override { return 2; }
    BaseDialog* getControlDialog() override;

    double getPresetOffset() const { return presetOffset; }

private:
    // 1020 for a lost beam, 1019 for any other non-zero status; true for 0.
    bool check(int status);
    int read();
    int readStatus();
    int zero();

    std::unique_ptr<VendorLibrary> library;
    pmc85::AxisOpen axisOpen = nullptr;
    pmc85::AxisClose axisClose = nullptr;
    pmc85::AxisGetData axisGetData = nullptr;
    pmc85::AxisStatus_r axisStatus = nullptr;
    pmc85::AxisReset_w axisReset = nullptr;

    std::string deviceName;
    int handle = -1;
    double presetOffset = 0.0;
};
