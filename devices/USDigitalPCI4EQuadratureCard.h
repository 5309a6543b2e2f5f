#pragma once
// One encoder of a PCI quadrature card through "USD_PCI_4E.DLL". Values:
// 0 position, 1 1.0 after a good read and 0.0 after a failed one.
#include "core/BaseComponent.h"
#include "core/VendorLibrary.h"
#include "electronics/EncoderCardCalls.h"

#include <memory>

class USDigitalPCI4EQuadratureCard : public BaseComponent {
public:
    static constexpr const char* windowsName = "USD_PCI_4E.DLL";

    USDigitalPCI4EQuadratureCard();
    ~USDigitalPCI4EQuadratureCard() override;

    // "BoardID" [0], "Encoder" [0], "ControlRegister" [0].
    void readConfig(Registry* key) override;
    // Library, at least one card, the control mode; 1045 on success.
    void init() override;
    // 0 read, 5 zero, 6 preset to the text's length; 1 on success.
    int executeCommand(int command, const std::string& text) override;
    void shutDown() override;
    int getDataCount() override { return 2; }
    BaseDialog* getControlDialog() override;

private:
    // Host message 1044 for a non-zero status; true for 0.
    bool check(int status);
    int preset(double length);

    std::unique_ptr<VendorLibrary> library;
    pci4e::Initialize initialize = nullptr;
    pci4e::Shutdown shutdownCard = nullptr;
    pci4e::GetROM_ID getRomId = nullptr;
    pci4e::GetSlotNumber getSlotNumber = nullptr;
    pci4e::SetControlMode setControlMode = nullptr;
    pci4e::SetPresetValue setPresetValue = nullptr;
    pci4e::PresetCount presetCount = nullptr;
    pci4e::GetCount getCount = nullptr;

    int boardId = 0;
    int encoder = 0;
    int controlRegister = 0;
};
