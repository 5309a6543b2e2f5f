#pragma once
// Base of the brick's RS-232 devices: opens "COM<n>", gives the serial entry
// points of BaseComponent a real port, logs every byte ("COM3:TX->[61][05]")
// and carries out the numbered port commands (mode, time-outs, pump pattern
// and timer, purge, modem lines, break).
//
// Threads: the pump runs on a timer thread and shares the port with callers.
// One mutex per port: every port operation, every command and a whole pump
// tick hold it, so a tick's read and write never interleave with a caller's.
// A caller that needs several calls as one exchange holds lockPort().
#include "core/BaseComponent.h"
#include "platform/PeriodicTimer.h"
#include "platform/SerialPort.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

class BaseSerialComponent : public BaseComponent {
public:
    static constexpr int patternCapacity = 128;
    static constexpr int readLineMaximum = 260;

    BaseSerialComponent();
    ~BaseSerialComponent() override;

    // "COMPort", "DebugTimeouts", "DefaultStopByte".
    void readConfig(Registry* key) override;
    // Opens the port: host message 57 on success, 56 (port name, error) on failure.
    void init() override;
    // BaseComponent's commands first; only when they answer 1 the port
    // commands 0 to 11 (see the class comment of each in the source).
    int executeCommand(int command, const std::string& text) override;
    void shutDown() override;

    // Writes `length` bytes, with purgeFirst == 1 discarding pending data in
    // both directions first; host message 60 on a write error.
    void serialWrite(const std::uint8_t* data, int length, int purgeFirst) override;
    // Bytes read within the port's time-outs; host message 61 on a read error.
    int serialRead(std::uint8_t* buffer, int length) override;
    // Byte by byte until `stopByte` is stored, `maxLength` bytes, nothing
    // more arrives, or a read fails (61). The count, stop byte included.
    int serialReadToByte(std::uint8_t* buffer, int maxLength, std::uint8_t stopByte) override;

    // Writes the text after dropping unread input (stale answers). Output
    // still on its way is kept: purging it would drop the previous command,
    // which a UART (or a pseudo-terminal whose far end has not read it yet)
    // may still hold when the next one follows at once.
    void writeString(const std::string& text);
    // One line: at most 260 bytes up to the default stop byte.
    int readLine(std::string& out);
    // Reads until the event character (line feed, set by port command 0) has
    // arrived or `timeoutMs` passed on platform::clock(). The bytes stay held
    // for the next reads (readLine, serialRead), so nothing is lost. False on
    // a time-out, a read failure (61) or a closed port.
    bool waitForEventCharacter(std::uint32_t timeoutMs);
    int reportOK() const { return 1; }
    platform::SerialPort& getPortHandle() { return port; }

    // Holds the port for a caller's exchange of several calls; a pump tick
    // waits (or skips) meanwhile.
    std::unique_lock<std::recursive_timed_mutex> lockPort() const {
        return std::unique_lock<std::recursive_timed_mutex>(portMutex);
    }

    int getPortNumber() const { return portNumber; }
    int getLastOpenError() const { return lastOpenError; }
    int getPumpPeriod() const { return pumpPeriod; }
    std::string getPattern() const;
    bool isPumpRunning() const { return pumpTimer.isRunning(); }
    // Line settings of the last mode applied (command 0).
    platform::SerialSettings getPortSettings() const;
    // Kept for the components that wait for a character or an event.
    std::uint8_t getEventCharacter() const { return eventCharacter; }
    std::uint32_t getEventMask() const { return eventMask; }

    // "baud,parity,data,stop" ("9600,N,8,1"; parity N, O, E, M or S; 5 to 8
    // data bits; 1, 1.5 or 2 stop bits). False for anything else.
    static bool parseModeText(const std::string& text, platform::SerialSettings& settings);

protected:
    // Logs "COM<n>:" + `direction` + "[XX]" per byte.
    void logBytes(const char* direction, const std::uint8_t* data, int length);
    // Logs "COM<n>: " + text.
    void logPortLine(const std::string& text);
    // Reads what has already arrived, at most `length` bytes, without waiting.
    int readArrived(std::uint8_t* buffer, int length);
    // True when the last write has left the wire: its byte time at the port's
    // rate has passed on platform::clock(), and the device reports no bytes
    // still queued where it reports them.
    bool wireIsFree() const;
    // Starts the pump timer with `tick` (host 58 when it cannot start);
    // nothing when one runs already.
    bool startPumpTimer(std::function<void()> tick);
    // Ends the pump timer. Never called with the port mutex held from another
    // thread than the timer's (it waits for a running tick).
    void stopPumpTimer();
    // One tick of the plain pump (command 4): write the pattern once the
    // previous one has left the wire, else nothing.
    void plainPumpTick();
    // Writes the pattern buffer when the wire is free; true when it wrote.
    bool writePatternIfWireFree();
    // Applies "%d,N,8,1" with `baud` through command 0.
    int applyStandardMode(int baud);

    platform::SerialPort port;
    mutable std::recursive_timed_mutex portMutex;
    platform::PeriodicTimer pumpTimer;
    int portNumber = 0;
    int patternLength = 0;
    std::atomic<int> pumpPeriod{0}; // read by a tick before it holds the port
    int lastOpenError = 0;
    int debugTimeouts = 0;
    std::uint8_t patternBuffer[patternCapacity] = {};
    int defaultStopByte = 0;

private:
    int portCommand(int command, const std::string& text);
    int setMode(const std::string& text);
    int setTimeouts(const std::string& text);
    int setModemLine(int command, const std::string& text);

    platform::SerialSettings settings;
    std::uint8_t eventCharacter = 0;
    std::uint32_t eventMask = 0;
    double wireBusyUntilMs = 0.0; // when the bytes written so far have left the wire
    // Bytes an event-character wait read ahead; reads take them first, a purge drops them.
    std::string heldInput;
    // Moves up to `length` held bytes into `buffer`; stops after `stopByte` when it is >= 0.
    int takeHeld(std::uint8_t* buffer, int length, int stopByte);
};
