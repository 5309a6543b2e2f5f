// The stand-in GPIB driver: the driver's calls on the simulated bus, with the
// status of each call kept per thread as the real driver keeps it.
#include "sim/gpib/OstrelGpib.h"

#include "electronics/GpibCodes.h"
#include "sim/gpib/GpibBus.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

// finish overwrites all three fields together on every driver call, so they always describe the
// same call, the thread's last one.
struct ThreadStatus {
    int status = 0;
    int error = 0;
    long count = 0;
};
// The status of each calling thread's last call, as the driver keeps it. Not
// thread_local: the library is loaded and unloaded many times in one process,
// and the leak checker cannot walk the thread storage of an unloaded library.
ThreadStatus& lastOfThisThread() {
    // The map is created on first use and entries are never removed. The returned reference stays
    // valid after the lock is released, because std::map does not move its elements when other
    // threads insert theirs.
    static std::mutex statusMutex;
    static std::map<std::thread::id, ThreadStatus> statuses;
    const std::lock_guard<std::mutex> lock(statusMutex);
    return statuses[std::this_thread::get_id()];
}

// What ibdev was given for a device handle: the bus address, the timeout code that readFrom turns
// into milliseconds, and the eos word. The low byte of eos is the terminator; its flag bits choose
// how reads stop.
struct Handle {
    int board = 0;
    int pad = 0;
    int timeoutCode = 0;
    int eos = 0;
};

// Device handles start above the board numbers, so ibonl can tell a board
// from a device.
constexpr int firstDeviceHandle = 32;

// sim() builds this once, on its first call, loading the rules named by OSTREL_GPIB_SIM. A load
// failure leaves an empty bus, with the reason in lastError and on stderr.
struct Simulation {
    std::mutex mutex; // handles, journal, last error; the bus locks itself
    gpibsim::GpibBus bus;
    std::map<int, Handle> handles;
    // Handle numbers only count up. Closing a device with ibonl does not give its number back;
    // only OstrelGpibSim_Reset starts again at 32.
    int nextHandle = firstDeviceHandle;
    std::string journal;
    std::string lastError;

    Simulation() {
        if (const char* rules = std::getenv("OSTREL_GPIB_SIM"); rules != nullptr && *rules != '\0') {
            if (!bus.loadFile(rules, lastError)) {
                std::fprintf(stderr, "libostrelgpib: %s\n", lastError.c_str());
            }
        }
    }
};

Simulation& sim() {
    static Simulation s;
    return s;
}

// Every driver call ends through finish, ok or failed before it journals, because journal reads
// the thread's status after the call.
int finish(int status, int error, long count) {
    lastOfThisThread() = ThreadStatus{status, error, count};
    return status;
}

int ok(long count, bool end = false) {
    return finish(gpib::statusComplete | (end ? gpib::statusEnd : 0), 0, count);
}

int failed(int error, long count = 0) {
    // A time-out arrives as errorAborted and also sets statusTimeout beside statusError and
    // statusComplete; other errors set only those two.
    const int timeout = error == gpib::errorAborted ? gpib::statusTimeout : 0;
    return finish(gpib::statusError | gpib::statusComplete | timeout, error, count);
}

// Ok falls through to a successful status with count 0, so callers may pass any bus outcome here.
int failedWith(gpibsim::Outcome outcome) {
    switch (outcome) {
    case gpibsim::Outcome::NoListener:
        return failed(gpib::errorNoListener);
    case gpibsim::Outcome::Timeout:
        return failed(gpib::errorAborted);
    case gpibsim::Outcome::NoBoard:
        return failed(gpib::errorNoBoard);
    case gpibsim::Outcome::Ok:
        break;
    }
    return ok(0);
}

// One journal line for `call` with the thread's status after it.
void journal(const char* call, int ud, const Handle* h, const gpibsim::JsonLine& fields = {}) {
    // The line is built before the simulation mutex is taken. It goes into the in-memory journal
    // and, when OSTREL_GPIB_JOURNAL is set, the file is opened in append mode for each line.
    gpibsim::JsonLine line;
    line.add("call", call).add("ud", ud);
    if (h != nullptr) {
        line.add("board", h->board).add("pad", h->pad);
    }
    line.append(fields)
        .add("ibsta", lastOfThisThread().status)
        .add("iberr", lastOfThisThread().error)
        .add("ibcntl", static_cast<long long>(lastOfThisThread().count));
    const std::string text = line.text() + "\n";
    Simulation& s = sim();
    std::lock_guard lock(s.mutex);
    s.journal += text;
    if (const char* file = std::getenv("OSTREL_GPIB_JOURNAL"); file != nullptr && *file != '\0') {
        if (std::FILE* f = std::fopen(file, "a"); f != nullptr) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
    }
}

bool findHandle(int ud, Handle& out) {
    Simulation& s = sim();
    // The handle is copied out under the lock, so the caller can keep using it after the lock is
    // released, even while another thread closes it.
    std::lock_guard lock(s.mutex);
    const auto it = s.handles.find(ud);
    if (it == s.handles.end()) {
        return false;
    }
    out = it->second;
    return true;
}

// A read of up to `count` bytes, ending early on the end-of-string byte when
// the handle asks for it.
gpibsim::ReadResult readFrom(const Handle& h, std::size_t count) {
    const std::uint32_t limit = gpib::timeoutMs(h.timeoutCode);
    // Without eosReadEnd, the bus read stops only at END or at count.
    if ((h.eos & gpib::eosReadEnd) == 0) {
        return sim().bus.read(h.board, h.pad, count, limit);
    }
    const char eosByte = static_cast<char>(h.eos & 0xff);
    const bool eightBit = (h.eos & gpib::eosEightBit) != 0;
    gpibsim::ReadResult whole;
    // With an end-of-string byte set, bytes are taken one at a time so the read stops right after
    // the terminator, and their delays are added up. Example: eos low byte 0x0A without
    // eosEightBit compares only seven bits, so 0x8A also ends the read.
    while (whole.bytes.size() < count) {
        gpibsim::ReadResult one = sim().bus.read(h.board, h.pad, 1, limit);
        if (one.outcome != gpibsim::Outcome::Ok) {
            // A failure before any byte is returned as it is. After some bytes, those bytes are
            // returned as a successful read without end.
            if (whole.bytes.empty()) {
                return one;
            }
            break;
        }
        whole.delayMs += one.delayMs;
        whole.bytes += one.bytes;
        const char c = one.bytes.back();
        const bool eosSeen = eightBit ? c == eosByte : (c & 0x7f) == (eosByte & 0x7f);
        // Both END on a message's last byte and the terminator mark the read as ended, which ibrd
        // reports as statusEnd.
        if (one.end || eosSeen) {
            whole.end = true;
            break;
        }
    }
    return whole;
}

void waitFor(unsigned ms) {
    if (ms != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

} // namespace

extern "C" {

int ibdev(int board, int pad, int sad, int timeoutCode, int eot, int eos) {
    (void)sad;
    (void)eot;
    Handle h{board, pad, timeoutCode, eos};
    int ud = -1;
    // pad must be 0 to 30 and the timeout code must be below gpib::timeoutCodeCount. On any
    // failure ud stays -1, which is both journaled and returned.
    if (pad < 0 || pad > 30 || timeoutCode < 0 || timeoutCode >= gpib::timeoutCodeCount) {
        failed(gpib::errorArgument);
    } else if (!sim().bus.hasBoard(board)) {
        failed(gpib::errorNoBoard);
    } else {
        Simulation& s = sim();
        {
            std::lock_guard lock(s.mutex);
            ud = s.nextHandle++;
            s.handles[ud] = h;
        }
        ok(0);
    }
    journal("ibdev", ud, &h, gpibsim::JsonLine().add("timeout", timeoutCode).add("eos", eos));
    return ud;
}

int ibclr(int ud) {
    Handle h;
    if (!findHandle(ud, h)) {
        failed(gpib::errorSystem);
        journal("ibclr", ud, nullptr);
        return lastOfThisThread().status;
    }
    failedWith(sim().bus.clear(h.board, h.pad));
    journal("ibclr", ud, &h);
    return lastOfThisThread().status;
}

int ibwrt(int ud, const void* data, long count) {
    Handle h;
    const bool known = findHandle(ud, h);
    std::string bytes;
    // The bytes are taken before the checks so the journal shows what was passed even when the
    // call fails. A null pointer or non-positive count leaves them empty.
    if (data != nullptr && count > 0) {
        bytes.assign(static_cast<const char*>(data), static_cast<std::size_t>(count));
    }
    if (!known) {
        failed(gpib::errorSystem);
    } else if (count < 0 || (count > 0 && data == nullptr)) {
        failed(gpib::errorArgument);
    } else if (const gpibsim::Outcome outcome = sim().bus.write(h.board, h.pad, bytes);
               outcome != gpibsim::Outcome::Ok) {
        failedWith(outcome);
    } else {
        ok(count);
    }
    journal("ibwrt", ud, known ? &h : nullptr,
            gpibsim::JsonLine().add("data", bytes).add("hex", gpibsim::toHex(bytes)));
    return lastOfThisThread().status;
}

int ibrd(int ud, void* buffer, long count) {
    Handle h;
    const bool known = findHandle(ud, h);
    std::string got;
    if (!known) {
        failed(gpib::errorSystem);
    } else if (count < 0 || (count > 0 && buffer == nullptr)) {
        failed(gpib::errorArgument);
    } else {
        const gpibsim::ReadResult r = readFrom(h, static_cast<std::size_t>(count));
        // The answer delay is slept before the outcome is examined, so the caller waits as long as
        // the rules say the instrument takes.
        waitFor(r.delayMs);
        if (r.outcome != gpibsim::Outcome::Ok) {
            failedWith(r.outcome);
        } else {
            got = r.bytes;
            // readFrom never returns more than count bytes, so the copy fits. With nothing
            // returned the buffer is untouched, so a zero count with a null buffer is fine.
            if (!got.empty()) {
                std::memcpy(buffer, got.data(), got.size());
            }
            ok(static_cast<long>(got.size()), r.end);
        }
    }
    journal("ibrd", ud, known ? &h : nullptr,
            gpibsim::JsonLine()
                .add("count", static_cast<long long>(count))
                .add("data", got)
                .add("hex", gpibsim::toHex(got)));
    return lastOfThisThread().status;
}

int ibtrg(int ud) {
    Handle h;
    if (!findHandle(ud, h)) {
        failed(gpib::errorSystem);
        journal("ibtrg", ud, nullptr);
        return lastOfThisThread().status;
    }
    failedWith(sim().bus.trigger(h.board, h.pad));
    journal("ibtrg", ud, &h);
    return lastOfThisThread().status;
}

int ibrdfA(int ud, const char* path) {
    Handle h;
    const bool known = findHandle(ud, h);
    const std::string file = path != nullptr ? path : "";
    if (!known) {
        failed(gpib::errorSystem);
    } else {
        // Everything up to END goes into the file.
        std::string got;
        gpibsim::ReadResult r;
        // Reads in parts of 65536 bytes, sleeping each part's delay, until a message's END or a
        // failure.
        do {
            r = readFrom(h, 65536);
            waitFor(r.delayMs);
            got += r.bytes;
        } while (r.outcome == gpibsim::Outcome::Ok && !r.end);
        // The file is written even after a failed read, holding what arrived. A file error takes
        // precedence over the bus outcome.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        if (!out || !out.write(got.data(), static_cast<std::streamsize>(got.size())) || !out.flush()) {
            failed(gpib::errorFile, static_cast<long>(got.size()));
        } else if (r.outcome != gpibsim::Outcome::Ok) {
            failedWith(r.outcome);
            // failed set the count to 0, so the number of bytes that did reach the file is put
            // back.
            lastOfThisThread().count = static_cast<long>(got.size());
        } else {
            ok(static_cast<long>(got.size()), true);
        }
    }
    journal("ibrdfA", ud, known ? &h : nullptr, gpibsim::JsonLine().add("path", file));
    return lastOfThisThread().status;
}

int ibwrtfA(int ud, const char* path) {
    Handle h;
    const bool known = findHandle(ud, h);
    const std::string file = path != nullptr ? path : "";
    std::string bytes;
    if (!known) {
        failed(gpib::errorSystem);
    } else if (std::ifstream in(file, std::ios::binary); !in) {
        failed(gpib::errorFile);
    } else {
        std::ostringstream content;
        content << in.rdbuf(); // an empty file copies nothing and stays a file
        bytes = content.str();
        if (const gpibsim::Outcome outcome = sim().bus.write(h.board, h.pad, bytes);
            outcome != gpibsim::Outcome::Ok) {
            failedWith(outcome);
        } else {
            ok(static_cast<long>(bytes.size()));
        }
    }
    journal("ibwrtfA", ud, known ? &h : nullptr, gpibsim::JsonLine().add("path", file).add("data", bytes));
    return lastOfThisThread().status;
}

int ibonl(int ud, int online) {
    Simulation& s = sim();
    Handle h;
    const bool device = findHandle(ud, h);
    if (device) {
        // Only online 0 closes a device handle; any other value leaves it open, and both report
        // success.
        if (online == 0) {
            std::lock_guard lock(s.mutex);
            s.handles.erase(ud);
        }
        ok(0);
        journal("ibonl", ud, &h, gpibsim::JsonLine().add("online", online));
    } else if (ud >= 0 && ud < firstDeviceHandle && s.bus.hasBoard(ud)) {
        ok(0);
        journal("ibonl", ud, nullptr, gpibsim::JsonLine().add("board", ud).add("online", online));
    } else {
        failed(gpib::errorSystem);
        journal("ibonl", ud, nullptr, gpibsim::JsonLine().add("online", online));
    }
    return lastOfThisThread().status;
}

int ThreadIbsta(void) {
    return lastOfThisThread().status;
}

int ThreadIberr(void) {
    return lastOfThisThread().error;
}

long ThreadIbcntl(void) {
    return lastOfThisThread().count;
}

void OstrelGpibSim_Reset(void) {
    Simulation& s = sim();
    // The bus is reset before the simulation mutex is taken, since the bus has its own lock.
    // Handles, the journal and the last error are then cleared together.
    s.bus.reset();
    std::lock_guard lock(s.mutex);
    s.handles.clear();
    s.nextHandle = firstDeviceHandle;
    s.journal.clear();
    s.lastError.clear();
}

int OstrelGpibSim_LoadRules(const char* json) {
    Simulation& s = sim();
    std::string error;
    // A null text is passed on as an empty one. On failure the bus keeps its instruments, and
    // lastError is replaced even on success.
    const bool loaded = s.bus.load(json != nullptr ? json : "", error);
    std::lock_guard lock(s.mutex);
    s.lastError = error;
    return loaded ? 1 : 0;
}

const char* OstrelGpibSim_LastError(void) {
    return sim().lastError.c_str();
}

long OstrelGpibSim_Journal(char* buffer, long size) {
    Simulation& s = sim();
    std::lock_guard lock(s.mutex);
    if (buffer != nullptr && size > 0) {
        // Example: a 25-byte journal with size 10 copies 9 bytes and a terminating zero, and
        // returns 25, so a second call with size 26 gets everything. A null buffer or size 0 only
        // returns the length.
        const std::size_t copied = std::min(s.journal.size(), static_cast<std::size_t>(size - 1));
        std::memcpy(buffer, s.journal.data(), copied);
        buffer[copied] = '\0';
    }
    return static_cast<long>(s.journal.size());
}

} // extern "C"
