#pragma once
// transmittertool's side of the HART communicators' hooks: its setup pages
// (one table for the main window's navigation rows and the communicator's
// createPage), its connect progress window, its string table and its COM
// port dialog.
#include "hart/CommunicatorHooks.h"

#include <span>

// The setup pages in the main window's order.
std::span<const PageEntry> transmitterToolPages();

// Installs all of them into the HART side; the program, and tests that use
// the real communicator with the real pages, call it once. Repeating it is harmless.
void installTransmitterToolHooks();
