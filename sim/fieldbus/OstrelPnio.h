#pragma once
// The PROFINET access library on a simulated device, and the simulation's
// test interface: scripted connect result and position, a journal of calls.
#include "electronics/PnioInterface.h"

extern "C" {

#define OSTREL_PNIO_EXPORT __attribute__((visibility("default")))

OSTREL_PNIO_EXPORT PnioInterface* getOstrelPnioInterface();

// A device just switched on: connect succeeds, position 123456, empty journal.
OSTREL_PNIO_EXPORT void OstrelPnioSim_Reset();
// "connect" (the code connect returns), "position" (the value read), "absent"
// (1: getOstrelPnioInterface gives no object).
OSTREL_PNIO_EXPORT void OstrelPnioSim_Script(const char* what, long long value);
// Copies the journal (one line per call) into `buffer`; returns its whole length.
OSTREL_PNIO_EXPORT long OstrelPnioSim_Journal(char* buffer, long size);
}
