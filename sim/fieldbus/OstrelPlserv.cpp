// The simulated POWERLINK service library: one node's object dictionary
// behind asynchronous SDO reads and writes with sequence numbers.
#include "sim/fieldbus/OstrelPlserv.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Abort code given to a read whose index/subindex is not in the dictionary.
constexpr std::uint32_t objectMissing = 0x06020000;

// Packs the index above an 8-bit subindex: index 0x6020, subindex 1 gives key 0x602001.
std::uint32_t key(unsigned index, unsigned subindex) {
    return (index << 8) | (subindex & 0xFF);
}

// Scripted misbehaviour of one object. silent takes precedence over error, and wrongSequence
// applies on top of either.
struct Fault {
    bool silent = false;
    std::uint32_t error = 0;
    bool wrongSequence = false;
};

// One queued answer, deliverable once due has passed.
struct Answer {
    std::uint32_t request = 0;  // the sequence number handed out
    std::uint32_t sequence = 0; // the one the answer carries
    std::uint32_t error = 0;
    bool hasData = false;
    std::uint32_t value = 0;
    // Selects the write callback instead of the answer callback.
    bool write = false;
    Clock::time_point due;
};

// All library state. Every member except worker and stopWorker's first reset is touched only under
// mutex.
struct Node {
    std::mutex mutex;
    // Notified when answers have gone out and on destruction. Waiters also wake every 5 ms on
    // their own.
    std::condition_variable delivered;
    std::map<std::uint32_t, std::uint32_t> dictionary;
    std::map<std::uint32_t, Fault> faults;
    std::vector<Answer> queue;
    std::set<std::uint32_t> answered; // requests whose answer went out
    // Starts at 1, so 0 is never handed out; waitForNewAnswerSeqNr rejects 0 and anything not yet
    // issued.
    std::uint32_t nextSequence = 1;
    // SDO time-out in ms by node id; a node without an entry waits 5000 ms.
    std::map<int, int> sdoTimeout;
    // Upper bound in ms on the delay of a silent answer; the default 1<<40 leaves timeouts
    // uncapped in practice.
    long long timeoutCap = 1LL << 40;
    // When true, answers go out from the worker thread instead of the caller's.
    bool threaded = false;
    // Set by plservInit and cleared by plservShutdown.
    bool running = false;
    PlAnswerCallback answerCallback = nullptr;
    PlWriteCallback writeCallback = nullptr;
    // One line per logged call, read back through OstrelPlservSim_Journal.
    std::string journal;
    // Started by ensureWorker and kept across resets; only destruction stops it.
    std::thread worker;
    bool stopWorker = false;

    // The library may be unloaded: its thread ends first.
    ~Node() {
        {
            std::lock_guard lock(mutex);
            stopWorker = true;
        }
        // Wakes a worker blocked in wait_for so it sees stopWorker at once, not after its 5 ms
        // slice.
        delivered.notify_all();
        if (worker.joinable()) {
            worker.join();
        }
    }

    // Leaves worker and stopWorker alone. A running thread keeps looping, but threaded=false makes
    // it idle.
    void reset() {
        dictionary = {{key(0x6020, 1), 123456}, {key(0x6030, 1), 0},      {key(0x6020, 2), 0},
                      {key(0x6030, 2), 0},      {key(0x6020, 3), 0},      {key(0x6020, 4), 0},
                      {key(0x6030, 4), 0},      {key(0x2006, 0), 0x0102}, {key(0x2101, 0), 4711},
                      {key(0x1000, 0), 0x0191}};
        faults.clear();
        queue.clear();
        answered.clear();
        nextSequence = 1;
        sdoTimeout.clear();
        timeoutCap = 1LL << 40;
        threaded = false;
        running = false;
        answerCallback = nullptr;
        writeCallback = nullptr;
        journal.clear();
    }

    // Callers hold mutex.
    void log(const std::string& line) { journal += line + "\n"; }
};

// The function-local static is built on first use (thread-safe since C++11), and the guarded
// lambda loads the default dictionary exactly once.
Node& node() {
    static Node n;
    static bool ready = [] {
        n.reset();
        return true;
    }();
    (void)ready;
    return n;
}

// Text longer than 159 characters is cut off by snprintf.
std::string format(const char* pattern, auto... args) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

// Hands out every answer that is due, outside the lock (callbacks may call in).
int deliverDue() {
    Node& n = node();
    std::vector<Answer> due;
    PlAnswerCallback answer;
    PlWriteCallback write;
    {
        std::lock_guard lock(n.mutex);
        const auto now = Clock::now();
        // Not-yet-due answers stay in front in their order. The due ones move to the back in issue
        // order, so callbacks follow the order requests were made.
        auto split = std::stable_partition(n.queue.begin(), n.queue.end(),
                                           [&](const Answer& a) { return a.due > now; });
        due.assign(split, n.queue.end());
        n.queue.erase(split, n.queue.end());
        // The callbacks are copied under the lock, so a concurrent plRegConFunc cannot change them
        // mid-delivery.
        answer = n.answerCallback;
        write = n.writeCallback;
    }
    for (const Answer& a : due) {
        if (a.write) {
            if (write != nullptr) {
                write(a.error);
            }
        } else if (answer != nullptr) {
            // The data pointer refers to the local copy and is valid only during the callback.
            answer(a.sequence, a.error, a.hasData ? &a.value : nullptr);
        }
    }
    // Requests are marked answered only after their callbacks return, so a waiter never returns
    // before its callback has run.
    if (!due.empty()) {
        std::lock_guard lock(n.mutex);
        for (const Answer& a : due) {
            n.answered.insert(a.request);
        }
        n.delivered.notify_all();
    }
    // The count delivered by this call, which checkForNewAnswer returns.
    return static_cast<int>(due.size());
}

// The joinable check keeps it to one thread. That thread idles in 5 ms waits while not threaded,
// and otherwise delivers due answers about every 2 ms.
void ensureWorker() {
    Node& n = node();
    if (n.worker.joinable()) {
        return;
    }
    n.stopWorker = false;
    n.worker = std::thread([] {
        Node& w = node();
        for (;;) {
            {
                std::unique_lock lock(w.mutex);
                if (w.stopWorker) {
                    return;
                }
                if (!w.threaded) {
                    w.delivered.wait_for(lock, std::chrono::milliseconds(5));
                    continue;
                }
            }
            deliverDue();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
}

// Decides the answer when the request is made and queues it; a write changes the dictionary at
// once, ahead of its answer. Example: plSetSdoTout(3, 2000) and a "timeout" cap of 100 make a
// silent object's answer arrive 100 ms later with OstrelPlservSim_Timeout.
std::uint32_t start(int nodeId, unsigned index, unsigned subindex, bool write, std::uint32_t value) {
    Node& n = node();
    std::lock_guard lock(n.mutex);
    Answer a;
    a.request = n.nextSequence++;
    a.sequence = a.request;
    a.write = write;
    a.due = Clock::now();
    const std::uint32_t k = key(index, subindex);
    // count() is checked first so that an unscripted key does not gain an empty entry through
    // operator[].
    const Fault fault = n.faults.count(k) != 0 ? n.faults[k] : Fault{};
    if (fault.silent) {
        auto timeout = n.sdoTimeout.count(nodeId) != 0 ? n.sdoTimeout[nodeId] : 5000;
        a.due += std::chrono::milliseconds(std::min<long long>(timeout, n.timeoutCap));
        a.error = OstrelPlservSim_Timeout;
    } else if (fault.error != 0) {
        a.error = fault.error;
    } else if (write) {
        n.dictionary[k] = value;
    } else if (n.dictionary.count(k) == 0) {
        a.error = objectMissing;
    } else {
        a.hasData = true;
        a.value = n.dictionary[k];
    }
    // The callback sees a number never handed out, but answered still records request, so
    // waitForNewAnswerSeqNr(request) still returns 0.
    if (fault.wrongSequence) {
        a.sequence = a.request + 100000;
    }
    n.queue.push_back(a);
    return a.request;
}

} // namespace

extern "C" {

// Returns 0 after starting the worker if it is not already running.
int plservInit() {
    Node& n = node();
    {
        std::lock_guard lock(n.mutex);
        n.running = true;
        n.log("plservInit()");
    }
    ensureWorker();
    return 0;
}

// The worker and queued answers are left alone, so answers can still arrive after shutdown.
int plservShutdown() {
    Node& n = node();
    std::lock_guard lock(n.mutex);
    n.running = false;
    n.log("plservShutdown()");
    return 0;
}

// Only logged; the network number has no effect.
int plSetNetwork(std::uint32_t network) {
    Node& n = node();
    std::lock_guard lock(n.mutex);
    n.log(format("plSetNetwork(0x%08X)", network));
    return 0;
}

// Applies to silent requests made after this call; the value is not range-checked.
int plSetSdoTout(int nodeId, int milliseconds) {
    Node& n = node();
    std::lock_guard lock(n.mutex);
    n.sdoTimeout[nodeId] = milliseconds;
    n.log(format("plSetSdoTout(%d, %d)", nodeId, milliseconds));
    return 0;
}

int plSetSdoCloseTout(int milliseconds) {
    Node& n = node();
    std::lock_guard lock(n.mutex);
    n.log(format("plSetSdoCloseTout(%d)", milliseconds));
    return 0;
}

// Kind 1 sets the read-answer callback and kind 2 the write callback; any other kind is only
// logged.
int plRegConFunc(int kind, void* callback) {
    Node& n = node();
    std::lock_guard lock(n.mutex);
    if (kind == 1) {
        n.answerCallback = reinterpret_cast<PlAnswerCallback>(callback);
    } else if (kind == 2) {
        n.writeCallback = reinterpret_cast<PlWriteCallback>(callback);
    }
    n.log(format("plRegConFunc(%d, %s)", kind, callback != nullptr ? "set" : "null"));
    return 0;
}

// size is only logged. Logging happens under a second lock after the request is queued, so in
// threaded mode the callback may run before this line enters the journal.
int plSdoRead(std::uint32_t* sequence, int nodeId, std::uint16_t index, std::uint8_t subindex, int size) {
    const std::uint32_t s = start(nodeId, index, subindex, false, 0);
    if (sequence != nullptr) {
        *sequence = s;
    }
    Node& n = node();
    std::lock_guard lock(n.mutex);
    n.log(format("plSdoRead(%d, 0x%04X/%u, %d) seq=%u", nodeId, index, subindex, size, s));
    return 0;
}

int plSdoWrite(std::uint32_t* sequence, int nodeId, std::uint16_t index, std::uint8_t subindex, int size,
               std::uint32_t value) {
    const std::uint32_t s = start(nodeId, index, subindex, true, value);
    if (sequence != nullptr) {
        *sequence = s;
    }
    Node& n = node();
    std::lock_guard lock(n.mutex);
    n.log(format("plSdoWrite(%d, 0x%04X/%u, %d, 0x%08X) seq=%u", nodeId, index, subindex, size, value, s));
    return 0;
}

// Returns -1 for numbers never issued. Otherwise it blocks with no time-out of its own until that
// request is answered, so a silent request returns after its capped delay. An answer already
// recorded returns 0 at once.
int waitForNewAnswerSeqNr(std::uint32_t sequence) {
    Node& n = node();
    {
        std::lock_guard lock(n.mutex);
        n.log(format("waitForNewAnswerSeqNr(%u)", sequence));
        if (sequence == 0 || sequence >= n.nextSequence) {
            return -1; // never handed out: nothing to wait for
        }
    }
    for (;;) {
        bool threaded;
        {
            std::unique_lock lock(n.mutex);
            if (n.answered.count(sequence) != 0) {
                return 0;
            }
            threaded = n.threaded;
            if (threaded) {
                n.delivered.wait_for(lock, std::chrono::milliseconds(5));
                continue;
            }
        }
        // Not threaded: this thread delivers due answers itself, so callbacks run on the caller,
        // and it sleeps 1 ms when nothing was due.
        if (deliverDue() == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

// Always -1; the call is only logged.
int waitForNewAnswerNode(int nodeId) {
    Node& n = node();
    std::lock_guard lock(n.mutex);
    n.log(format("waitForNewAnswerNode(%d)", nodeId));
    return -1;
}

// Delivers due answers on the caller's thread even in threaded mode, and returns how many went
// out.
int checkForNewAnswer() {
    {
        Node& n = node();
        std::lock_guard lock(n.mutex);
        n.log("checkForNewAnswer()");
    }
    return deliverDue();
}

int plSendNmtCmd(int nodeId, int command) {
    Node& n = node();
    std::lock_guard lock(n.mutex);
    n.log(format("plSendNmtCmd(%d, %d)", nodeId, command));
    return 0;
}

// Clears the queue and answered set, and restarts sequence numbers at 1.
void OstrelPlservSim_Reset() {
    Node& n = node();
    std::lock_guard lock(n.mutex);
    n.reset();
}

// A null what counts as empty, and an unknown what is ignored.
void OstrelPlservSim_Script(const char* what, unsigned index, unsigned subindex, long long value) {
    Node& n = node();
    std::lock_guard lock(n.mutex);
    const std::string w = what != nullptr ? what : "";
    const std::uint32_t k = key(index, subindex);
    if (w == "value") {
        // The value is narrowed to 32 bits.
        n.dictionary[k] = static_cast<std::uint32_t>(value);
    } else if (w == "silent") {
        n.faults[k].silent = true;
    } else if (w == "error") {
        n.faults[k].error = static_cast<std::uint32_t>(value);
    } else if (w == "wrongseq") {
        n.faults[k].wrongSequence = true;
    } else if (w == "threaded") {
        n.threaded = value != 0;
    } else if (w == "timeout") {
        n.timeoutCap = value;
    }
}

// Example: a 300-byte journal and size 100 copy 99 bytes plus a zero and return 300, so the caller
// can retry with a larger buffer.
long OstrelPlservSim_Journal(char* buffer, long size) {
    Node& n = node();
    std::lock_guard lock(n.mutex);
    if (buffer != nullptr && size > 0) {
        const std::size_t copied =
            std::min<std::size_t>(n.journal.size(), static_cast<std::size_t>(size - 1));
        std::memcpy(buffer, n.journal.data(), copied);
        buffer[copied] = 0;
    }
    return static_cast<long>(n.journal.size());
}

} // extern "C"
