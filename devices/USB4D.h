#pragma once
// USB quadrature encoder interface through "USB4.DLL" (device 0): encoder 0
// is the position, encoder 1 a second channel, an input and an output port
// byte and an A/D input that reads a laser's signal level. Values: 0
// position, 1 read mark or encoder 1, 2 input byte, 3 output byte, 4 A/D volts.
// Every command answers 0: callers read the values.
#include "core/BaseComponent.h"
#include "core/VendorLibrary.h"
#include "electronics/EncoderCardCalls.h"

#include <cstdint>
#include <memory>

class USB4D : public BaseComponent {
public:
    static constexpr const char* windowsName = "USB4.DLL";

    USB4D();
    ~USB4D() override;

    // "ControlRegister" [0x44000], "CountingDirection" [0; 1 counts the other
    // way], "LaserMeterPercentage" [0; for the laser signal dialog].
    void readConfig(Registry* key) override;
    // Library (failures in message boxes), USB4_Initialize, control modes.
    // Not OK when the library, an entry point or USB4_Initialize fails.
    void init() override;
    int executeCommand(int command, const std::string& text) override;
    void shutDown() override;
    int getDataCount() override { return 5; }
    BaseDialog* getControlDialog() override;

    int getLaserMeterPercentage() const { return laserMeterPercentage; }
    std::uint8_t getOutputByte() const { return outputByte; }

private:
    bool loadLibrary();
    // Reports a failed call ("USB4_GetCount failed with status 3"); true for 0.
    bool check(const char* call, int status);
    void writeOutput();
    void preset(std::int16_t encoder, double value, double perCount);

    std::unique_ptr<VendorLibrary> library;
    usb4::Initialize initialize = nullptr;
    usb4::ReadInputPortRegister readInputPortRegister = nullptr;
    usb4::WriteOutputPortRegister writeOutputPortRegister = nullptr;
    usb4::Shutdown shutdownDevice = nullptr;
    usb4::SetControlMode setControlMode = nullptr;
    usb4::GetCount getCount = nullptr;
    usb4::SetPresetValue setPresetValue = nullptr;
    usb4::PresetCount presetCount = nullptr;
    usb4::GetA2D getA2D = nullptr;

    int controlRegister = 0x44000;
    int countingDirection = 0;
    int laserMeterPercentage = 0;
    std::uint8_t outputByte = 0;
};
