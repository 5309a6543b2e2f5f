#pragma once
// The transmitter simulator's wire side: a HART slave that reads request frames
// from a pseudo-terminal it creates (or from a serial device), hands the ones
// addressed to it to the TransmitterModel and frames the model's answers.
// Further models on the same session share the loop (multidrop): each answers
// at its own polling address and unique address.
// Runs on the caller's thread until stopped; tests run it on a thread of their own.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "hartkit/HartFrame.h"

class TransmitterModel;

namespace platform {
class SerialPort;
}

// An answer with a chosen response code for one command, instead of (for an
// error) or on top of (for a warning) what the transmitter would answer.
struct SlaveRefusal {
    std::uint8_t command = 0;
    std::uint8_t responseCode = 0;
    bool once = false; // only the next time the command comes
};

struct SlaveOptions {
    bool pace = false;           // real 1200 bit/s timing of every character
    unsigned turnaroundMs = 20;  // pause between the end of a request and the answer (paced only)
    unsigned answerFrom = 1;     // answer command 0 only from this connect attempt on
    double dropPercent = 0.0;    // answers not sent
    double corruptPercent = 0.0; // answers sent with one byte damaged
    std::uint32_t seed = 1;      // for the drop and corrupt decisions
    std::string statePath;       // saved after each write command when set
    std::ostream* log = nullptr; // one line per command addressed to us ("cmd 3")
    unsigned answerPreambles = 5;
    bool drift = true; // levels and temperature move slowly with real time
    std::vector<SlaveRefusal> refusals;
    unsigned minPreambles = 2; // requests with fewer preambles are not heard (a slow modem)
    unsigned burstGapMs = 0;   // burst mode: command 3 frames with this pause between them (0: off)
};

// One frame on the line as the simulator saw it, with steady-clock times in
// microseconds: a request addressed to us (and our answer to it), or a burst frame we sent.
struct WireRecord {
    bool burst = false;
    std::uint8_t command = 0;
    unsigned preambles = 0;           // of the request
    std::uint64_t requestStartUs = 0; // first byte of the request read
    std::uint64_t requestEndUs = 0;   // its last byte read
    bool answered = false;
    std::uint64_t answerStartUs = 0; // just before the first byte of the answer (or burst) was written
    std::uint64_t answerEndUs = 0;   // after its last byte was written
};

class SlaveSession {
public:
    SlaveSession(TransmitterModel& model, SlaveOptions options);
    ~SlaveSession();
    // Another device on the same loop; it must outlive the session. Call before run().
    // The options' state file, burst mode and logging belong to the first device.
    void addDevice(TransmitterModel& model);
    SlaveSession(const SlaveSession&) = delete;
    SlaveSession& operator=(const SlaveSession&) = delete;

    // Creates a pseudo-terminal; `slavePath` is the device the master opens.
    bool openPseudoTerminal(std::string& slavePath, std::string& error);
    // Uses a real serial device (1200 bit/s, 8 data bits, odd parity, 1 stop bit).
    bool openDevice(const std::string& path, std::string& error);

    // Serves requests until stop() is called (from any thread, or a signal handler
    // through the flag given to run()).
    void run();
    void run(const std::atomic<bool>& externalStop);
    void stop();

    // Commands received that were addressed to us, in order (including ones left unanswered).
    std::vector<std::uint8_t> receivedCommands() const;
    // Every request addressed to us and every burst frame, in order.
    std::vector<WireRecord> wireLog() const;
    unsigned answersSent() const { return answersSent_; }

    // Runs `use` on the transmitter while the serving thread leaves it alone:
    // the way another thread (a test, a tool) reads or changes the model while
    // the session runs. Returns what `use` returns.
    template <typename Use> auto withModel(Use&& use) {
        std::lock_guard lock(modelMutex_);
        return use(model_);
    }

private:
    void handleFrame(const hartkit::HartFrame& request, std::uint64_t firstByteUs, std::size_t requestBytes,
                     std::uint64_t lastByteUs);
    // The device on our loop that `request` is addressed to, or null.
    TransmitterModel* addressee(const hartkit::HartFrame& request) const;
    // Sends a framed answer; false when it was not (completely) sent.
    bool sendAnswer(std::vector<std::uint8_t> wire, std::uint64_t answerAtUs, WireRecord& record);
    void sendBurst();
    bool writeAll(const std::uint8_t* data, std::size_t length);
    bool roll(double percent);
    // The refusal set for `command`, if any (a one-time refusal is used up).
    bool takeRefusal(std::uint8_t command, std::uint8_t& responseCode);
    void saveState();

    TransmitterModel& model_;
    std::vector<TransmitterModel*> devices_; // model_ first, then the other devices on the loop
    SlaveOptions options_;
    int fd_ = -1; // the pseudo-terminal's master side, or the serial device
    int keepSlaveOpen_ =
        -1; // our own handle on the pty's slave side, so its closing by a master is no hang-up
    platform::SerialPort* serial_ = nullptr;
    std::atomic<bool> stopRequested_{false};
    int wakePipe_[2] = {-1, -1}; // stop() wakes the serving loop at once
    std::atomic<unsigned> answersSent_{0};
    unsigned connectAttempts_ = 0;
    std::mt19937 random_;
    std::mutex modelMutex_; // held while the serving thread uses the model
    mutable std::mutex journalMutex_;
    std::vector<std::uint8_t> journal_;
    std::vector<WireRecord> wireLog_;
    std::uint64_t nextBurstUs_ = 0;
};
