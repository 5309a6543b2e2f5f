// Time-interval counter on GPIB: its reset, set-ups and measurement as tables.
#include "devices/StanfordCounter.h"

#include "devices/InstrumentControlDialogs.h"

namespace {

using instrument::CommandRow;

constexpr const char* reset[] = {"*RST", "GENA 0"};
constexpr const char* timeIntervalSetUp[] = {"MODE 0",     "SRCE 0",   "TCPL 1,0",   "LEVL 1,2.5",
                                             "TSLP 1,1",   "TCPL 2,0", "LEVL 2,2.5", "ARMM 7",
                                             "LEVL 0,2.5", "TSLP 0,0", "SIZE 1",     "AUTM 0"};
constexpr const char* secondSetUp[] = {"MODE 1", "SRCE 0",     "TCPL 1,0", "LEVL 1,2.5", "TSLP 1,0",
                                       "ARMM 7", "LEVL 0,2.5", "TSLP 0,0", "SIZE 1"};

constexpr CommandRow commands[] = {
    {.command = 0, .query = "MEAS? 0", .valueIndex = 0},
    {.command = 5, .sequence = timeIntervalSetUp},
    {.command = 6, .sequence = secondSetUp},
};

} // namespace

StanfordCounter::StanfordCounter() {
    className = "StanfordCounter";
    valueMap = std::make_unique<double[]>(1);
}

void StanfordCounter::init() {
    std::lock_guard lock(lockComponent());
    BaseGPIBComponent::init();
    if (okState == 0) {
        return;
    }
    okState = executeCommand(4, "");
    if (okState == 0) {
        return;
    }
    std::string identification;
    okState = identify(1021, identification);
}

int StanfordCounter::executeCommand(int command, const std::string& text) {
    std::lock_guard lock(lockComponent());
    if (BaseComponent::executeCommand(command, text) != 1) {
        return 0;
    }
    if (command == 4) {
        // The result is that of "*RST"; "GENA 0" follows only after it.
        const int result = gpibWrite(reset[0]);
        if (result == 1) {
            gpibWrite(reset[1]);
        }
        return result;
    }
    // A set-up after a failed reset would run on an instrument in an unknown
    // state: the command fails with the reset.
    if ((command == 5 || command == 6) && executeCommand(4, "") == 0) {
        return 0;
    }
    const CommandRow* row = instrument::findRow(commands, command);
    return row == nullptr ? 1 : runRow(*row, text, valueMap.get());
}

BaseDialog* StanfordCounter::getControlDialog() {
    return new CounterControlDialog();
}
