#pragma once
// The station behind the host program's window or console: owns the station
// (configuration check, host strings, language, test manager, components,
// database) in the framework's start-up and shut-down order, receives the
// framework's window messages and hands them to a HostListener, and offers the
// operator's calls (profiles, serial and model number, start, stop, buttons).
//
// Threads: every call is for one thread, the program's UI thread. The
// framework posts from its worker thread into a queue; the session calls the
// `wake` function given at construction (from any thread) and the UI thread
// then calls processMessages(), which delivers the messages to the listener.
// A console without an event loop waits with waitForMessages(). Message 1080
// (the log lines of a report) is answered at once on the sending thread from
// the session's own log, so it never waits for the UI thread.
#include "stationhost/session/HostListener.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace stationhost {

// A configured station button ("UIConfig\Button%d").
struct ButtonInfo {
    int number = 0;
    std::string caption;   // "Caption", else the class name
    std::string className; // "ClassName"
    std::string brickName; // "BrickName"
    bool enabled = false;
};

// What the model number parser made of an entered model number.
struct ModelInfo {
    bool ok = false;
    std::string message; // why not, when !ok
    // Decoded fields as (name, value) for display.
    std::vector<std::pair<std::string, std::string>> fields;
};

class StationSession {
public:
    using Wake = std::function<void()>;

    StationSession(HostListener& listener, Wake wake = {});
    // Shuts the station down (see shutDown).
    ~StationSession();
    StationSession(const StationSession&) = delete;
    StationSession& operator=(const StationSession&) = delete;

    // Starts the station: checks the configuration (hive file present and
    // readable, at least one component or profile configured), registers the
    // host strings, sets the language from the configuration, becomes the main
    // window, makes the test manager and asks it to build the components.
    // False with `error` naming what and where when the configuration cannot
    // be used; nothing is started then.
    bool open(std::string& error);
    bool isOpen() const;

    // Delivers every queued message to the listener, on the calling (UI)
    // thread. Re-entered from a listener's nested event loop, it goes on
    // delivering in order.
    void processMessages();
    // Waits until a message is queued or `timeoutMs` passed; true when there
    // is one. For a console without an event loop.
    bool waitForMessages(int timeoutMs);

    // True after the first components-built message was answered.
    bool componentsReady() const;
    // The table as it stands (configured names and the built objects' state).
    std::vector<ComponentInfo> components() const;
    // What keeps the station from working as configured, one line each naming
    // what and where: components that failed to load, database connections
    // that cannot be reached. Empty when all is well (asked after the
    // components are built).
    std::vector<std::string> problems() const;
    // enumTestProfiles in the current language.
    std::vector<ProfileInfo> profiles() const;
    // The configured buttons, enabled ones and not.
    std::vector<ButtonInfo> buttons() const;

    // Makes profile `number` the selected one; false (with the reason) when it
    // is not configured, not enabled or fails to load. Not while a run goes on.
    bool selectProfile(int number, std::string& error);
    int selectedProfile() const;

    // The entered serial and model number of DUT `dut` (0 to 3) of the
    // selected profile; the model number goes through the model number parser.
    bool setSerialNumber(int dut, const std::string& serial, std::string& error);
    ModelInfo setModelNumber(int dut, const std::string& model);

    // Starts a run of the selected profile; false with the reason when there
    // is none, a run goes on, the components are not built yet or the profile
    // is not ready to run (its messages say why).
    bool start(std::string& error);
    // Asks the run to stop (stopTest): the run ends at its next step.
    void stop();
    bool running() const;
    // The summary of the last run that ended.
    RunSummary lastRun() const;

    // Runs the station command of button `number`; false with the reason when
    // it is not enabled or fails to load, else true with its execute() result.
    bool runButton(int number, int& result, std::string& error);

    // Drains the operator messages of components, profile and database into
    // the listener (also done after 1074 and 1077).
    void drainMessages();
    // Adds a line to the host's log (the lines a report asks for).
    void appendLog(const std::string& line);
    std::vector<std::string> logLines() const;

    // Stops a run, shuts the test manager down (components in order), then
    // the language libraries and the database, and stops being the main
    // window; queued messages are dropped (their text copies freed). Safe to
    // call twice.
    void shutDown();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace stationhost
