#pragma once
// The one object of a station that owns the component table and the worker
// thread. The application makes it with instance(), asks it to build the
// components (postInitComponents), initialises the components that need the
// UI thread when message 1074 arrives (initUIContextComponents), and ends it
// with shutDown().
//
// Components are created by class name from bricks (core/BrickLoader.h); a
// slot whose device is disabled or cannot be created holds a plain
// BaseComponent in dummy mode, so the table always has 35 usable entries.
//
// Threads: every public operation is for the application's UI thread; the
// worker thread builds, initialises and shuts down the components. Builds are
// serialised: a request while one is pending or running becomes one more build
// after it, and the UI-side calls never touch a table the worker may delete
// (a stale 1074 is recognised and ignored). The application must still not
// replace entries while the worker builds the table.
#include "core/CObject.h"
#include "core/Types.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class BaseCommand;
class BaseComponent;
class BaseTestProfile;

class TestManager : public CObject {
public:
    // How long shutDown waits for the worker thread to finish.
    static constexpr std::uint64_t threadEndTimeoutMs = 30000;

    // The manager, made on the first call.
    static TestManager* instance();
    // Destroys the manager (components shut down and deleted); instance()
    // afterwards makes a new one.
    static void shutDown();

    // Has the worker thread build and initialise the component table; message
    // 1074 reports the outcome. Asked for while a build is pending or running,
    // it is coalesced into one more build after that one.
    void postInitComponents();
    // Calls init() on this thread for every enabled component with
    // "InitInUIContext" 1; returns 1 when all of them are OK afterwards, else 0.
    // Once per table: while a build is pending or running, or when this table
    // was initialised already, it does nothing and returns the last outcome.
    int initUIContextComponents();

    // The component of a slot; null outside the table.
    BaseComponent* getComponent(int slot) const;
    // Replaces a table entry (inside the table only). The previous object is
    // not deleted, and the new one is not owned by the manager.
    void setComponent(int slot, BaseComponent* component);
    // The slot's display name.
    static void getComponentString(int slot, std::string& out);

    // Creates the component of a slot from its "Component%d" key: the brick's
    // object, configured, or a dummy. The caller owns it (deleteBrickObject).
    BaseComponent* instanceComponent(int slot);
    // Loads a brick and has its factory create `className`, without reading
    // any configuration; null (reported) on failure or when the object is not
    // a component. The caller owns it and deletes it with deleteBrickObject.
    BaseComponent* instanceComponent(const std::string& brickName, const std::string& className);

    // Loads a brick (and its language library) and has its factory create
    // `className`, whatever kind of object that is, without reading any
    // configuration; null (reported) on failure, and the language library is
    // let go again then. The caller owns the object and ends it with
    // releaseBrickObject.
    CObject* instanceBrickObject(const std::string& brickName, const std::string& className);
    // The same, kept only when the object is a T (a test monitor, a test
    // profile): any other object is reported as "Class '%s' of library '%s' is
    // not a <kind>." and released, and null is returned.
    template <class T>
    T* instanceBrickObjectOf(const std::string& brickName, const std::string& className, const char* kind) {
        CObject* object = instanceBrickObject(brickName, className);
        if (object == nullptr) {
            return nullptr;
        }
        if (auto* wanted = dynamic_cast<T*>(object)) {
            return wanted;
        }
        refuseBrickObject(object, brickName, className, kind);
        return nullptr;
    }
    // Ends an object made by instanceBrickObject: deletes it, then lets go of
    // its brick (unloaded with its last object) and of one use of the brick's
    // language library. The object's destructor runs in the brick's code, so
    // nothing may unload the brick before it has returned; an object must
    // therefore never release its own brick. Null is fine.
    static void releaseBrickObject(CObject* object, const std::string& brickName);

    // ---- Test runs ----
    // The slot of the motion controller, which stopTest stops (command 4).
    static constexpr int motionControllerSlot = 2;
    static constexpr int motionStopCommand = 4;

    // One entry per "TestProfiles\TestProfile%d" key from 0 up to the first
    // missing number: the description in the current language, empty for a
    // disabled profile.
    void enumTestProfiles(CStringArray* out);
    // Releases the selected profile and makes profile `profile` the selected
    // one from its key and brick; 1 on success, 0 (reported) on failure,
    // leaving none selected. Not while a test runs.
    int instanceProfile(int profile);
    // The selected profile, or none.
    BaseTestProfile* getTestProfile() const;
    // 0 without a profile; else the profile's isReadyToRun(), and only when
    // that is 1 the run starts on the worker thread (1076 ... 1077).
    int startTest();
    // Stops the motion controller and asks the running test to stop: the
    // rest of the run is an abort.
    void stopTest();
    // The station command of a button ("UIConfig\Button%d"); none for a
    // button that is not enabled (silently) or that fails to load. The
    // caller owns it and ends it with releaseBrickObject(command, its
    // brick name).
    BaseCommand* instanceCommand(int button);

    void getStationID(std::string& out) const { out = stationID; }
    void getUser(std::string& out) const;
    void setUser(const std::string& name);
    double getMaxStroke() const { return maxStroke; }
    // Outcome of the last build (1 until the first one).
    int getLastInitResult() const;
    // 1 when a running test is to stop; also set when components were built
    // without a main window to report to.
    int getStopRequest() const;

private:
    struct Worker;

    TestManager();
    ~TestManager() override;

    static void refuseBrickObject(CObject* object, const std::string& brickName, const std::string& className,
                                  const char* kind);

    void startThread();
    void shutDownUIContextComponents();

    std::shared_ptr<Worker> worker; // shared with the worker thread
    bool uiBusy = false; // the UI thread is inside init/shutDown of UI-context components (tableMutex)
    std::thread thread;
    mutable std::mutex userMutex;
    std::string user;
    std::string stationID;
    double maxStroke;
};
