#pragma once
// The questions test profiles put to the production database, as seams the
// database gateway installs (profiles never depend on it): a device's
// mechanical data before a run, and whether a serial number failed before.
// With nothing installed a question cannot be answered.
#include <functional>
#include <string>

class DUTInfo;

// Fills the device's mechanical data; 1 on success.
using MechanicalsLookup = std::function<int(DUTInfo* dut)>;
// 1 when `serialNumber` failed before, 0 when not, anything else when the
// tester tables could not be asked.
using PreviousFailureLookup = std::function<int(const DUTInfo* dut, const std::string& serialNumber)>;

// Install (an empty one removes it); each returns the previous one.
MechanicalsLookup setMechanicalsLookup(MechanicalsLookup lookup);
PreviousFailureLookup setPreviousFailureLookup(PreviousFailureLookup lookup);

// The installed look-ups: 0 (no data) and -1 (cannot be answered) without one.
int lookUpMechanicals(DUTInfo* dut);
int lookUpPreviousFailure(const DUTInfo* dut, const std::string& serialNumber);
