#pragma once
// The station application's main window in tests: records every message
// posted or sent to it, answers questions from a table (message and code ->
// answer) inside the post, and frees the text copies that posts hand over.
// Install it with platform::setMainWindow.
#include "platform/MessageTarget.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace stationtest {

class ScriptedStationHost : public platform::MessageTarget {
public:
    struct Record {
        std::uint32_t message = 0;
        std::uintptr_t wParam = 0;
        std::intptr_t lParam = 0;
        bool sent = false;               // sent rather than posted
        std::optional<std::string> text; // the text copy the post handed over
    };
    // Delivers an answer, e.g. to the profile's setUIEventResult.
    using AnswerSink = std::function<void(const Record& question, int answer)>;
    using SendHandler = std::function<std::intptr_t(const Record& message)>;

    // Answers message `message` whose wParam is `code` with `answer`, every
    // time it is posted, through the sink.
    void setAnswer(std::uint32_t message, std::uintptr_t code, int answer);
    void clearAnswers();
    void setAnswerSink(AnswerSink sink);
    void setSendHandler(SendHandler handler);
    // While set, posts fail (return false) and are not recorded.
    void setFailPosts(bool fail);

    bool post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;
    std::intptr_t send(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;

    std::vector<Record> records() const;
    // Records of one message, in order.
    std::vector<Record> records(std::uint32_t message) const;
    void clearRecords();
    // Waits until a record matches `match` (also one recorded before the
    // call); false after timeoutMs.
    bool waitFor(const std::function<bool(const Record&)>& match, int timeoutMs) const;
    bool waitFor(std::uint32_t message, std::uintptr_t wParam, int timeoutMs) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<Record> records_;
    std::map<std::pair<std::uint32_t, std::uintptr_t>, int> answers_;
    AnswerSink sink_;
    SendHandler sendHandler_;
    bool failPosts_ = false;
};

} // namespace stationtest
