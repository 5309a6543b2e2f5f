#pragma once
// The state TestManager shares with its worker thread. Only for the test
// manager's own sources (core/TestManager.cpp and the test runs beside the
// profile base, profiles/TestRuns.cpp).
#include "core/TestManager.h"
#include "platform/Event.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class BaseComponent;
class BaseTestProfile;

// The worker thread's events.
enum WorkerEvent { eventStartTest = 0, eventBuildComponents = 1, eventEndThread = 2 };

// Everything the worker thread touches. The thread holds its own reference, so
// a thread that outlives the manager (shutDown's time bound passed) never
// reaches freed memory.
//
// Builds are serialised: the UI thread starts one only when none is pending
// or running, and a request meanwhile is remembered as one more build after
// the current one. While a build is pending or running the worker may delete
// the table, so the UI thread leaves the components alone; once the build is
// done the table is the UI thread's to use until it asks for the next build.
struct TestManager::Worker {
    enum class Build { Idle, Pending, Running };

    platform::Event events[3];
    platform::Event ended;
    mutable std::mutex tableMutex;
    std::vector<BaseComponent*> components; // the table, index = slot
    std::vector<BaseComponent*> owned;      // what the manager created and deletes
    std::atomic<int> stopRequest{0};
    // The selected test profile and the brick it came from (tableMutex).
    BaseTestProfile* selectedProfile = nullptr;
    std::string selectedBrick;
    std::atomic<int> lastInitResult{1};

    // Build state, guarded by tableMutex.
    Build build = Build::Idle;
    bool anotherBuild = false;         // asked for while a build was pending or running
    bool ending = false;               // the manager goes; no more builds
    std::uint64_t tableGeneration = 0; // which build made the table (0: none yet)
    std::uint64_t uiGeneration = 0;    // the table whose UI-context components were initialised
    int uiResult = 1;                  // outcome of that initialisation

    BaseComponent* at(int slot) const {
        std::lock_guard<std::mutex> lock(tableMutex);
        return slot >= 0 && static_cast<std::size_t>(slot) < components.size()
                   ? components[static_cast<std::size_t>(slot)]
                   : nullptr;
    }

    std::vector<BaseComponent*> table() const {
        std::lock_guard<std::mutex> lock(tableMutex);
        return components;
    }

    void run();
    // The run of the selected profile (event 0); and its release, after
    // which the brick may be unloaded. Both are with the test runs
    // (profiles/TestRuns.cpp), since they drive the profile.
    void runTest();
    void releaseProfile();
    void buildComponents();
    void releaseComponents();
};
