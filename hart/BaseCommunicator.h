#pragma once
// The application's and the pages' one way to the transmitter: string data
// items, a notification target, and an optional background thread that turns
// signalled events into posted notifications.
#include "core/CObject.h"
#include "core/Types.h"
#include "platform/MessageTarget.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class BasePage;
class CommunicatorThreadContext;
namespace platform {
class Event;
}

class BaseCommunicator : public CObject {
public:
    // What the communications thread runs. It gets the state it shares with
    // the communicator, never the communicator itself, so that a thread that
    // outlives its communicator touches nothing that has gone away.
    using ThreadRoutine = int (*)(CommunicatorThreadContext& context);

    // Host string 1.
    static constexpr const char* threadStartFailedText = "Unable to start communications thread. Error = %d";
    static constexpr unsigned defaultStopTimeoutMs = 10000;

    BaseCommunicator();
    ~BaseCommunicator() override;
    BaseCommunicator(const BaseCommunicator&) = delete;
    BaseCommunicator& operator=(const BaseCommunicator&) = delete;

    virtual void initialize();
    virtual int start();
    virtual void stop();
    virtual void getInterfaceName(std::string& text);
    virtual BasePage* createPage(int index, int factoryMode);
    virtual void signalPrimaryEvent(int code);
    virtual void signalSecondaryEvent(int code);
    virtual void setAuxiliaryValue(int value);
    // Every item accessor throws std::invalid_argument for an index outside
    // the items and then leaves the items unchanged.
    virtual void setItemDouble(int item, double value);
    virtual void setItemInt(int item, int value);
    virtual void setItemString(int item, const std::string& value);
    virtual void getItemString(int item, std::string& out);
    virtual int getItemInt(int item);
    virtual double getItemDouble(int item);

    void setNotifyTarget(platform::MessageTarget* w, unsigned message);
    platform::MessageTarget* getNotifyTarget(unsigned& message);

    // The routine a derived class installs to get event notifications: waits
    // for any of the handed-over events, posts the index of the signalled one
    // to the notify target, and returns 0 once the stop event is signalled.
    static int baseThreadRoutine(CommunicatorThreadContext& context);

protected:
    // Hands the thread its events: the first three become the primary,
    // secondary and stop event; the routine waits on all of them. The derived
    // class creates them; shared ownership keeps them valid for a thread that
    // had to be abandoned.
    void setThreadEvents(std::vector<std::shared_ptr<platform::Event>> events);
    void setThreadRoutine(ThreadRoutine routine) { threadRoutine_ = routine; }
    // How long stop() waits for the thread to end (10 s unless changed).
    void setStopTimeoutMs(unsigned ms) { stopTimeoutMs_ = ms; }
    // A dynamically loaded library that stop() releases (dlopen handle).
    void setLibrary(void* handle) { library_ = handle; }
    void* library() const { return library_; }
    // The derived class fixes how many items there are.
    void setItemCount(int count);
    int itemCount() const { return static_cast<int>(items_.size()); }

    int lastCode() const;
    int auxValue() const { return auxValue_; }
    const std::string& errorText() const { return errorText_; }
    // True while a started thread has neither ended nor been abandoned.
    bool hasThread() const { return thread_.joinable(); }

    // Creates the thread; a test replaces it to simulate a creation failure
    // (std::system_error, as std::thread throws).
    virtual std::thread createThread(std::function<void()> body);

private:
    void checkItem(int item) const;
    void signal(std::size_t eventIndex, int code);
    void endThread();

    void* library_ = nullptr;
    std::thread thread_;
    std::shared_ptr<CommunicatorThreadContext> context_;
    ThreadRoutine threadRoutine_ = nullptr;
    CStringArray items_;
    std::string errorText_;
    int auxValue_ = -1;
    unsigned stopTimeoutMs_ = defaultStopTimeoutMs;
};
