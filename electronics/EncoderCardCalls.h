#pragma once
// The calls of the position readers' vendor libraries, as this system uses
// them: "USB4.DLL" (USB quadrature interface), "USD_PCI_4E.DLL" (PCI
// quadrature card) and "PMC85DVR.DLL" (laser interferometer axis board). The
// components look them up by name and the stand-ins in sim/ define them;
// both take the types from here. Every call returns 0 for success.
#include <cstdint>

namespace usb4 {
using Initialize = int (*)(std::int16_t* deviceCount);
using ReadInputPortRegister = int (*)(std::int16_t device, std::uint8_t* value);
using WriteOutputPortRegister = int (*)(std::int16_t device, std::uint8_t value);
using Shutdown = int (*)();
using SetControlMode = int (*)(std::int16_t device, std::int16_t encoder, std::uint32_t mode);
using GetCount = int (*)(std::int16_t device, std::int16_t encoder, std::uint32_t* count);
using SetPresetValue = int (*)(std::int16_t device, std::int16_t encoder, std::uint32_t value);
using PresetCount = int (*)(std::int16_t device, std::int16_t encoder);
using GetA2D = int (*)(std::int16_t device, std::int16_t channel, std::uint16_t* value);
} // namespace usb4

namespace pci4e {
using Initialize = int (*)(std::int16_t* cardCount);
using Shutdown = int (*)();
using GetROM_ID = int (*)(std::int16_t board, std::int16_t* romId);
using GetSlotNumber = int (*)(std::int16_t board, std::int16_t* slot);
using SetControlMode = int (*)(std::int16_t board, std::int16_t encoder, std::int32_t mode);
using SetPresetValue = int (*)(std::int16_t board, std::int16_t encoder, std::int32_t value);
using PresetCount = int (*)(std::int16_t board, std::int16_t encoder);
using GetCount = int (*)(std::int16_t board, std::int16_t encoder, std::int32_t* count);
} // namespace pci4e

namespace pmc85 {
using AxisOpen = int (*)(const char* deviceName, int* handle, int reserved1, int reserved2);
using AxisClose = int (*)(int handle);
// Values `first` .. `first + count - 1` of the axis (value 0: the position).
using AxisGetData = int (*)(int handle, int first, int count, double* values);
using AxisStatus_r = int (*)(int handle, std::uint32_t* status);
using AxisReset_w = int (*)(int handle, std::uint32_t mask);
// Device status of a beam too weak or interrupted.
constexpr int statusBeamLost = 0x10;
} // namespace pmc85
