/*
 * Keeps one process-wide journal of brick events behind a single mutex, so components on any
 * thread can record while tests read copies or counts. Two hold flags share one condition
 * variable: a test sets a flag to park components in shutDown or init, and clearing it wakes every
 * waiter, each rechecking only its own flag.
 */
#include "BrickJournal.h"

#include <condition_variable>
#include <mutex>

namespace {

struct Journal {
    std::mutex mutex;
    std::condition_variable released;
    std::vector<BrickJournalEntry> entries;
    bool holdShutDown = false;
    bool holdInit = false;
};

Journal& journal() {
    // A function-local static is built on first use, with thread-safe initialization.
    static Journal j;
    return j;
}

} // namespace

void brickJournalRecord(const std::string& event, int slot) {
    std::lock_guard<std::mutex> lock(journal().mutex);
    journal().entries.push_back({event, slot, std::this_thread::get_id()});
}

std::vector<BrickJournalEntry> brickJournalEntries() {
    std::lock_guard<std::mutex> lock(journal().mutex);
    // Returns a copy, so the caller reads it without holding the lock.
    return journal().entries;
}

void brickJournalClear() {
    std::lock_guard<std::mutex> lock(journal().mutex);
    journal().entries.clear();
}

int brickJournalCount(const std::string& event, int slot) {
    std::lock_guard<std::mutex> lock(journal().mutex);
    int count = 0;
    for (const auto& entry : journal().entries) {
        if (entry.event == event && (slot == -2 || entry.slot == slot)) {
            ++count;
        }
    }
    return count;
}

void brickJournalHoldShutDown(bool hold) {
    {
        std::lock_guard<std::mutex> lock(journal().mutex);
        journal().holdShutDown = hold;
    }
    // Notified after the lock is released; a wait that starts after the release returns at once
    // through its predicate.
    journal().released.notify_all();
}

void brickJournalWaitWhileHeld() {
    std::unique_lock<std::mutex> lock(journal().mutex);
    journal().released.wait(lock, [] { return !journal().holdShutDown; });
}

void brickJournalHoldInit(bool hold) {
    {
        std::lock_guard<std::mutex> lock(journal().mutex);
        journal().holdInit = hold;
    }
    journal().released.notify_all();
}

void brickJournalWaitWhileInitHeld() {
    std::unique_lock<std::mutex> lock(journal().mutex);
    journal().released.wait(lock, [] { return !journal().holdInit; });
}
