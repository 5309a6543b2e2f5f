#pragma once
// Base of every device driver of a station. The virtual operations are
// harmless defaults, so a plain BaseComponent can stand in for any device
// (dummy mode). Besides them it keeps the common settings, the operator
// messages and the communications log, the numbered values and a data block.
//
// Threads: a component is used by the test manager's thread and the UI thread.
// The message list and the log are locked, so one thread may add entries while
// another drains or displays them. The device itself is guarded by the
// component lock (see lockComponent): init, executeCommand and shutDown hold
// it, so two threads never interleave their exchanges with an instrument.
#include "core/CObject.h"
#include "core/Types.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class BaseDialog;
class Registry;

class BaseComponent : public CObject {
public:
    BaseComponent();
    ~BaseComponent() override;
    BaseComponent(const BaseComponent&) = delete;
    BaseComponent& operator=(const BaseComponent&) = delete;

    // Moves every waiting message, oldest first, into `out` (emptied first);
    // each message is delivered once.
    virtual void getMessages(CStringArray* out);
    // Reads "Enabled", "ClassName", "BrickName", "Flags", "Resolution" and
    // "InitInUIContext" from the open key. A derived readConfig calls this first.
    virtual void readConfig(Registry* key);
    virtual void init();
    // Command 2 sets the resolution, command 3 the command 3 value; every
    // command answers with the OK state.
    virtual int executeCommand(int command, const std::string& argument);
    virtual void shutDown();
    virtual int getDataCount();
    virtual BaseDialog* getControlDialog();
    virtual void resetComLog();
    // Runs on the UI thread in answer to postUIComponentEvent; an override does
    // the work and calls setUIEventResult.
    virtual void componentUIEvent(int parameter);
    // Value `index` of the value map; -1.0 outside 0 .. getDataCount()-1.
    virtual double getDataDouble(int index);
    // Serial entry points of components on a serial line (see the serial
    // personalities): write, with purgeFirst 1 discarding pending data in both
    // directions first; read up to `length` bytes; read byte by byte until
    // `terminator` (kept), `maxLength` bytes, or a time-out. Base: nothing.
    virtual void serialWrite(const std::uint8_t* data, int length, int purgeFirst);
    virtual int serialRead(std::uint8_t* buffer, int length);
    virtual int serialReadToByte(std::uint8_t* buffer, int maxLength, std::uint8_t terminator);

    int isEnabled() const { return enabled; }
    // A component that is not enabled always counts as OK.
    int isOK() const;
    int initInUIContext() const { return initInUIContextFlag; }
    std::uint32_t getFlags() const { return flags; }
    double getResolution() const { return resolution; }
    void setResolution(double value) { resolution = value; }
    void setComponentID(int slot) { componentID = slot; }
    int getComponentID() const { return componentID; }
    // Stand-in for a slot without a working device: disabled == 1 marks a
    // disabled slot (and OK), any other value a device that failed to load.
    void setDummyMode(int slot, int disabled);
    void* getGenericPointer() const { return genericPointer; }
    double* getDataDoubleArray(int& count);
    double* getDataMapPtr() { return valueMap.get(); }
    void resetDataMap();

    // A copy of the communications log, oldest line first, taken under the
    // log's lock: the caller may display or save it while lines keep arriving.
    CStringArray getComLog() const;
    // Newest log line into `out`; `out` is left alone when the log is empty.
    void getLastComLog(std::string& out) const;
    void putMsg(const std::string& text);
    void putMsg(); // appends the message buffer
    void putLog(const std::string& text);
    void putLog(); // appends the log buffer

    // The component lock, recursive because commands run other commands. Every
    // override of init, executeCommand and shutDown takes it first:
    //     std::lock_guard lock(lockComponent());
    std::recursive_mutex& lockComponent() const { return componentMutex; }
    // For a control dialog's timer: the lock when the component is free, an
    // unlocked lock when a command is running, so the UI thread skips the tick
    // instead of waiting for an instrument.
    std::unique_lock<std::recursive_mutex> tryLockComponent() const {
        return std::unique_lock<std::recursive_mutex>(componentMutex, std::try_to_lock);
    }

    // Called by the UI side with the answer to a pending UI request.
    void setUIEventResult(int result) { uiEventResult.store(result); }
    int getUIEventResult() const { return uiEventResult.load(); }

protected:
    // Asks the UI thread to run componentUIEvent(parameter) through message
    // 1081 to the main window. With wait == 1 it sleeps in 100 ms steps until
    // the UI side sets a result. Without a main window (a headless program)
    // nothing is posted and nothing waited for. Returns the UI event result,
    // -1 while nothing has answered.
    int postUIComponentEvent(int wait, int parameter);
    static void stripCharFromString(std::string& text, char character);

    int okState = 0;
    int enabled = 0;
    int initInUIContextFlag = 0;
    int command3Value = 0;
    std::string className;
    std::string brickName;
    std::string messageBuffer; // formatted by a derived class before putMsg()
    std::string logBuffer;     // formatted by a derived class before putLog()
    std::uint32_t flags = 0;
    // -1 while a UI request is pending; written by the UI thread.
    std::atomic<int> uiEventResult{-1};
    int dataBlockCount = 0;
    int componentID = -1;
    std::unique_ptr<double[]> valueMap;  // getDataCount() values, allocated by the derived class
    std::unique_ptr<double[]> dataBlock; // dataBlockCount samples, allocated by the derived class
    double resolution = 0.0;
    void* genericPointer = nullptr; // an object the derived class publishes for its partners

private:
    mutable std::mutex queueMutex; // guards messages and comLog
    mutable std::recursive_mutex componentMutex;
    CStringArray messages;
    CStringArray comLog;
};
