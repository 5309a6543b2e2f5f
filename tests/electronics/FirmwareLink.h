#pragma once
// A link component for the serial ASIC object without a wire: writes go to an
// in-process sensor firmware and reads take its answers, or the answers a
// test scripts (to cut them short). It names a board-table folder through its
// generic pointer, as the output-wire link does.
#include "core/BaseComponent.h"
#include "sim/device/OwsSensorFirmware.h"

#include <deque>
#include <string>
#include <vector>

namespace electronicstest {

class FirmwareLink : public BaseComponent {
public:
    OwsSensorFirmware firmware;
    std::vector<std::string> writes;  // every request, as written
    std::vector<int> purgeFlags;      // the purge flag of every write
    std::vector<int> readLengths;     // every read's requested count
    std::deque<std::string> scripted; // when not empty: answers instead of the firmware's
    int connectedAnswer = 1;
    std::vector<int> commands; // executeCommand numbers

    void setFolder(const std::string& path) {
        folder_ = path;
        genericPointer = folder_.data();
    }

    void serialWrite(const std::uint8_t* data, int length, int purgeFirst) override {
        const std::string request(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
        writes.push_back(request);
        purgeFlags.push_back(purgeFirst);
        if (!scripted.empty()) {
            input_ += scripted.front();
            scripted.pop_front();
            return;
        }
        for (const std::string& answer : firmware.received(request))
            input_ += answer;
    }
    int serialRead(std::uint8_t* buffer, int length) override {
        readLengths.push_back(length);
        const std::size_t count = std::min(input_.size(), static_cast<std::size_t>(length));
        std::copy_n(input_.begin(), count, buffer);
        input_.erase(0, count);
        return static_cast<int>(count);
    }
    int executeCommand(int command, const std::string&) override {
        commands.push_back(command);
        return connectedAnswer;
    }
    // Bytes answered but not read yet.
    const std::string& unread() const { return input_; }

private:
    std::string folder_;
    std::string input_;
};

} // namespace electronicstest
