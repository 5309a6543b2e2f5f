#pragma once
// A tap in the serial line between the driver kit and the transmitter
// simulator: the kit opens a pseudo-terminal of the tap's, the tap opens the
// simulator's, and every byte is passed on unchanged while the frames in both
// directions are decoded and kept. Tests read what the simulator received and
// what it answered, byte by byte. Answers are passed on a whole frame at a time,
// so that they can be swallowed to make the device seem gone.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct TappedExchange {
    std::uint8_t command = 0;
    std::vector<std::uint8_t> request; // request data bytes
    bool answered = false;
    std::uint8_t responseCode = 0;
    std::uint8_t deviceStatus = 0;
    std::vector<std::uint8_t> response; // response data bytes, without the two status bytes
};

class WireTap {
public:
    explicit WireTap(const std::string& simulatorPath);
    ~WireTap();
    WireTap(const WireTap&) = delete;
    WireTap& operator=(const WireTap&) = delete;

    bool ready() const { return ready_; }
    const std::string& kitPath() const { return kitPath_; }

    std::vector<TappedExchange> exchanges() const;
    // The exchanges from index `from` on that carried `command`.
    std::vector<TappedExchange> exchangesOf(std::uint8_t command, std::size_t from = 0) const;
    std::size_t count() const;
    // Swallows every answer, or only the answers to `command` (-1: none).
    void setSilent(bool silent) { silent_ = silent; }
    void setSilentCommand(int command) {
        silentCount_ = -1;
        silentCommand_ = command;
    }
    // Swallows only the next `count` answers to `command`, then lets them through.
    void swallowAnswers(int command, int count) {
        silentCount_ = count;
        silentCommand_ = command;
    }

private:
    void serve();
    static bool writeAll(int fd, const std::uint8_t* data, std::size_t length);

    std::string kitPath_;
    int kitMaster_ = -1;
    int kitSlaveHeld_ = -1;
    int simulator_ = -1;
    int wake_[2] = {-1, -1};
    bool ready_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<bool> silent_{false};
    std::atomic<int> silentCommand_{-1};
    std::atomic<int> silentCount_{-1}; // answers left to swallow; -1: all of them
    mutable std::mutex mutex_;
    std::vector<TappedExchange> exchanges_;
    std::thread thread_;
};
