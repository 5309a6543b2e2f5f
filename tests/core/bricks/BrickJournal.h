#pragma once
// What the test bricks' components did, recorded in a library that both the
// bricks and the tests link, so it outlives every brick that is unloaded.
#include <string>
#include <thread>
#include <vector>

struct BrickJournalEntry {
    std::string event; // "init", "shutDown", "destroyed"
    int slot;
    std::thread::id thread;
};

void brickJournalRecord(const std::string& event, int slot);
std::vector<BrickJournalEntry> brickJournalEntries();
void brickJournalClear();
// Number of entries of `event` for `slot` (any slot when -2).
int brickJournalCount(const std::string& event, int slot = -2);

// While held, a blocking component's shutDown waits for the release.
void brickJournalHoldShutDown(bool hold);
void brickJournalWaitWhileHeld();
// While held, a slow component's init waits for the release (after recording "initStarted").
void brickJournalHoldInit(bool hold);
void brickJournalWaitWhileInitHeld();
