#pragma once
// device-sim's personalities: each simulated device kind implements
// DevicePersonality and is listed by name in the table of Personalities.cpp.
// The program owns the wire (pseudo-terminal, serial device or TCP), the
// journal and the faults; a personality only turns bytes in into bytes out.
#include "platform/SerialPort.h"
#include "sim/gpib/GpibBus.h"

#include <cstdio>
#include <map>
#include <memory>
#include <span>
#include <string>

namespace devicesim {

// Where answers go. One send() is one answer: the program's faults (drop,
// corrupt, delay) act on it as a whole.
class DeviceOutput {
public:
    virtual ~DeviceOutput() = default;
    virtual void send(const std::string& bytes) = 0;
    // Ends the TCP client's connection now (a device that hangs up mid-answer);
    // nothing on other wires.
    virtual void hangUp() {}
};

// The --journal file: one JSON object per line, each with the milliseconds
// since the start ("ms") and what happened ("event"). Without --journal it
// writes nothing.
class DeviceJournal {
public:
    DeviceJournal() = default;
    ~DeviceJournal();
    DeviceJournal(const DeviceJournal&) = delete;
    DeviceJournal& operator=(const DeviceJournal&) = delete;

    bool open(const std::string& path, std::string& error);
    // Writes {"ms":..,"event":`event`, then the fields of `fields`}.
    void record(const std::string& event, const gpibsim::JsonLine& fields = {});

private:
    std::FILE* file_ = nullptr;
};

// What the program hands a personality when it makes it.
struct PersonalityContext {
    std::string scriptPath;                      // --script: the personality's description (rules file, ...)
    std::string statePath;                       // --state: a file the device keeps its state in
    std::map<std::string, std::string> settings; // --set NAME=VALUE, for the personality alone
    DeviceJournal* journal = nullptr;            // never null
};

class DevicePersonality {
public:
    virtual ~DevicePersonality() = default;
    // Bytes from the far end as they came (a request may arrive in pieces).
    virtual void received(const std::string& bytes, DeviceOutput& out) = 0;
    // A TCP client came or went; the device keeps its state across clients.
    virtual void connected() {}
    virtual void disconnected() {}
    // Milliseconds until tick() is wanted, or -1 for never (timed behaviour).
    virtual int nextTickMs() { return -1; }
    virtual void tick(DeviceOutput&) {}
    // At the end of the program (save the state); false with `error` on failure.
    virtual bool finish(std::string& /*error*/) { return true; }
};

struct PersonalityEntry {
    const char* kind;                // the --kind name
    const char* summary;             // one line for --help
    platform::SerialSettings serial; // line settings on a real serial device
    // Null with `error` when the personality cannot start (a bad script, ...).
    std::unique_ptr<DevicePersonality> (*make)(const PersonalityContext& context, std::string& error);
};

// Every personality, in the order --help lists them.
std::span<const PersonalityEntry> personalities();
// The entry of `kind`, or null.
const PersonalityEntry* findPersonality(const std::string& kind);

} // namespace devicesim
