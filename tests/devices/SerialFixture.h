#pragma once
// Serial devices of the device brick on a pseudo-terminal: a private hive
// holding the component's key, COM ports mapped to pty slaves through
// OSTREL_COM<n>, and helpers to wait for what a pump thread publishes and to
// read the journal of device-sim.
#include "core/BaseComponent.h"
#include "core/HostStrings.h"
#include "core/Registry.h"
#include "core/TempHive.h"
#include "support/ReportCapture.h"
#include "support/ScopedEnv.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace devicestest {

// The far end of a port: the master side of a pseudo-terminal.
class PtyFarEnd {
public:
    PtyFarEnd() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
            slavePath_ = ::ptsname(master_);
        }
    }
    ~PtyFarEnd() {
        if (master_ >= 0) {
            ::close(master_);
        }
    }
    PtyFarEnd(const PtyFarEnd&) = delete;
    PtyFarEnd& operator=(const PtyFarEnd&) = delete;

    const std::string& slavePath() const { return slavePath_; }
    int fd() const { return master_; }
    void send(const std::string& bytes) const {
        if (::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            ADD_FAILURE() << "the far end could not write";
        }
    }
    // What arrives until `waitMs` pass without a byte (the first wait
    // included), for at most `limitMs` in all.
    std::string receive(int waitMs, int limitMs = 3000) const {
        std::string got;
        char buffer[512];
        pollfd p{master_, POLLIN, 0};
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (std::chrono::steady_clock::now() < until && ::poll(&p, 1, waitMs) == 1) {
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

private:
    int master_ = -1;
    std::string slavePath_;
};

// Polls `condition` until it holds or `limitMs` of real time passed (a bound
// for a broken build, not a speed requirement).
inline bool eventually(const std::function<bool()>& condition, int limitMs = 20000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline std::vector<std::string> linesOf(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

inline int countLines(const CStringArray& lines, const std::string& wanted) {
    int count = 0;
    for (const std::string& line : lines) {
        count += line == wanted ? 1 : 0;
    }
    return count;
}

inline bool contains(const CStringArray& lines, const std::string& wanted) {
    return countLines(lines, wanted) > 0;
}

inline CStringArray messagesOf(BaseComponent& component) {
    CStringArray out;
    component.getMessages(&out);
    return out;
}

// A station hive with one component key and the COM ports its test maps.
class SerialStation : public TempHive {
protected:
    static constexpr int slot = 5;

    void SetUp() override {
        TempHive::SetUp();
        noTable_ = std::make_unique<ScopedEnv>("OSTREL_COMPORTS", "/nonexistent/comports.conf");
    }
    void TearDown() override {
        comEnv_.clear();
        noTable_.reset();
        TempHive::TearDown();
    }

    void mapPort(int number, const std::string& path) {
        comEnv_.push_back(std::make_unique<ScopedEnv>("OSTREL_COM" + std::to_string(number), path));
    }

    // Writes the component key from "NAME"=value lines and configures `component` from it.
    void configure(BaseComponent& component, const std::string& values) {
        writeHive("[Component" + std::to_string(slot) +
                  "]\n\"Enabled\"=dword:00000001\n\"ClassName\"=\"SerialDevice\"\n\"BrickName\"="
                  "\"stationdevices\"\n" +
                  values);
        Registry key;
        ASSERT_EQ(key.openComponentKey(slot, 0), 1);
        component.readConfig(&key);
        component.setComponentID(slot);
    }

    platform::ReportCapture reports;

private:
    std::unique_ptr<ScopedEnv> noTable_;
    std::vector<std::unique_ptr<ScopedEnv>> comEnv_;
};

inline std::string dword(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "dword:%08x", static_cast<unsigned>(value));
    return text;
}

} // namespace devicestest
