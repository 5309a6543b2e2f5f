// The scripted main window of the station application for tests.
#include "support/ScriptedStationHost.h"

#include "core/StationHost.h"

#include <chrono>

namespace stationtest {

void ScriptedStationHost::setAnswer(std::uint32_t message, std::uintptr_t code, int answer) {
    std::lock_guard lock(mutex_);
    answers_[{message, code}] = answer;
}

void ScriptedStationHost::clearAnswers() {
    std::lock_guard lock(mutex_);
    answers_.clear();
}

void ScriptedStationHost::setAnswerSink(AnswerSink sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
}

void ScriptedStationHost::setSendHandler(SendHandler handler) {
    std::lock_guard lock(mutex_);
    sendHandler_ = std::move(handler);
}

void ScriptedStationHost::setFailPosts(bool fail) {
    std::lock_guard lock(mutex_);
    failPosts_ = fail;
}

// The answer and sink are copied under the lock, and the sink runs only after the lock is
// released. A sink that posts again or calls setAnswer would otherwise deadlock on the
// non-recursive mutex.
bool ScriptedStationHost::post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    Record record{message, wParam, lParam, false, std::nullopt};
    std::optional<int> answer;
    AnswerSink sink;
    {
        std::lock_guard lock(mutex_);
        if (failPosts_) {
            return false;
        }
        if (carriesStationText(message, wParam, lParam)) {
            // Ours now, as the real window's: keep what it said and free it.
            record.text = *adoptStationText(lParam);
        }
        // The lookup key is the pair of message and wParam. For example, setAnswer(m, 3, 1)
        // answers only posts of m whose wParam is 3, and it keeps answering them because the entry
        // is never removed.
        if (auto found = answers_.find({message, wParam}); found != answers_.end()) {
            answer = found->second;
            sink = sink_;
        }
        records_.push_back(record);
    }
    arrived_.notify_all();
    // An answer that is found while no sink is set is dropped, though the post is still recorded.
    if (answer && sink) {
        sink(record, *answer);
    }
    return true;
}

// Sends are always recorded. They never consult the answer table, never adopt text, and return 0
// when no handler is set. The handler runs outside the lock, like the sink does in post.
std::intptr_t ScriptedStationHost::send(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    Record record{message, wParam, lParam, true, std::nullopt};
    SendHandler handler;
    {
        std::lock_guard lock(mutex_);
        records_.push_back(record);
        handler = sendHandler_;
    }
    arrived_.notify_all();
    return handler ? handler(record) : 0;
}

// Returns a copy, so the caller can walk it while other threads keep posting.
std::vector<ScriptedStationHost::Record> ScriptedStationHost::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

std::vector<ScriptedStationHost::Record> ScriptedStationHost::records(std::uint32_t message) const {
    std::vector<Record> out;
    std::lock_guard lock(mutex_);
    for (const Record& record : records_) {
        if (record.message == message) {
            out.push_back(record);
        }
    }
    return out;
}

void ScriptedStationHost::clearRecords() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

bool ScriptedStationHost::waitFor(const std::function<bool(const Record&)>& match, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    // Every notify rescans all records. The predicate runs with the mutex held, so `match` must
    // not call back into this host or it deadlocks.
    return arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (const Record& record : records_) {
            if (match(record)) {
                return true;
            }
        }
        return false;
    });
}

bool ScriptedStationHost::waitFor(std::uint32_t message, std::uintptr_t wParam, int timeoutMs) const {
    // Matches posted and sent records alike.
    return waitFor([&](const Record& r) { return r.message == message && r.wParam == wParam; }, timeoutMs);
}

} // namespace stationtest
