// scpi-socket: one instrument of a rules file on a raw TCP socket, as network
// instruments serve their command port: a command is a line ending in LF, and
// a query's answer comes back at once, also ending in LF.
#include "sim/device/DevicePersonality.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace devicesim {

namespace {

class ScpiSocketPersonality : public DevicePersonality {
public:
    ScpiSocketPersonality(DeviceJournal& journal, gpibsim::GpibBus bus, gpibsim::Address address)
        : journal_(journal), bus_(std::move(bus)), board_(address.board), pad_(address.pad) {}

    void received(const std::string& bytes, DeviceOutput& out) override {
        pending_ += bytes;
        std::size_t end;
        while ((end = pending_.find('\n')) != std::string::npos) {
            const std::string line = pending_.substr(0, end + 1);
            pending_.erase(0, end + 1);
            handle(line, out);
        }
    }

    void disconnected() override { pending_.clear(); }

private:
    void handle(const std::string& line, DeviceOutput& out) {
        const gpibsim::Outcome outcome = bus_.write(board_, pad_, line);
        journal_.record("device-write", gpibsim::JsonLine()
                                            .add("pad", pad_)
                                            .add("data", gpibsim::withoutLineEnd(line))
                                            .addBool("ok", outcome == gpibsim::Outcome::Ok));
        // Everything the command made the instrument say goes out now.
        for (;;) {
            const gpibsim::ReadResult read = bus_.read(board_, pad_, static_cast<std::size_t>(-1), 0);
            if (read.outcome != gpibsim::Outcome::Ok) {
                break;
            }
            if (read.delayMs != 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(read.delayMs));
            }
            std::string answer = read.bytes;
            if (answer.empty() || answer.back() != '\n') {
                answer += '\n';
            }
            journal_.record("answer", gpibsim::JsonLine().add("pad", pad_).add("data", read.bytes));
            out.send(answer);
        }
    }

    DeviceJournal& journal_;
    gpibsim::GpibBus bus_;
    int board_;
    int pad_;
    std::string pending_;
};

} // namespace

std::unique_ptr<DevicePersonality> makeScpiSocket(const PersonalityContext& context, std::string& error) {
    if (context.scriptPath.empty()) {
        error = "scpi-socket needs --script RULES.json";
        return nullptr;
    }
    gpibsim::GpibBus bus;
    if (!bus.loadFile(context.scriptPath, error)) {
        return nullptr;
    }
    // The instrument is the first one of the file; --set pad=N picks another.
    const std::vector<gpibsim::Address> listed = bus.addresses();
    if (listed.empty()) {
        error = context.scriptPath + " lists no instrument";
        return nullptr;
    }
    gpibsim::Address chosen = listed.front();
    if (auto pad = context.settings.find("pad"); pad != context.settings.end()) {
        const auto match = std::find_if(listed.begin(), listed.end(), [&](const gpibsim::Address& a) {
            return std::to_string(a.pad) == pad->second;
        });
        if (match == listed.end()) {
            error = context.scriptPath + " has no instrument at pad " + pad->second;
            return nullptr;
        }
        chosen = *match;
    }
    return std::make_unique<ScpiSocketPersonality>(*context.journal, std::move(bus), chosen);
}

} // namespace devicesim
