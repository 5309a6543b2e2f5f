#pragma once
// The driver library backend (see GpibBackend.h).
#include "electronics/GpibBackend.h"

// Loads the driver library and its entry points; null (after host messages 8
// or 9 through `report`) when it or a required entry point is missing.
std::unique_ptr<GpibBackend> makeGpibLibraryBackend(const GpibReport& report);
