// Interface bricks for the overlays' tests: built as OstrelTest_SSI.BRK with
// its SSI device and, with INTERFACE_CAN, as OstrelTest_CAN.BRK with its CAN
// device. Each device journals what the overlay does with it, numbered by the
// order the devices were made in, and answers as its configuration says.
#include "BrickJournal.h"

#include "core/BaseComponent.h"
#include "core/Registry.h"

#include <string>

namespace {

#ifdef INTERFACE_CAN
constexpr const char* kind = "CAN";
constexpr const char* deviceClass = "CANInterfaceComponent";
#else
constexpr const char* kind = "SSI";
constexpr const char* deviceClass = "AddiDataSSIComponent";
#endif

// Answer of executeCommand(identifyCommand): tells an interface device from anything else.
constexpr int identifyCommand = 901;

class JournalingDevice : public BaseComponent {
public:
    JournalingDevice() : number(brickJournalCount(std::string(kind) + " created")) { record("created"); }
    ~JournalingDevice() override { record("destroyed"); }

    void readConfig(Registry* key) override {
        BaseComponent::readConfig(key);
        initResult = key->getValueInt("InitResult", 1, 1);
        commandResult = key->getValueInt("CommandResult", 1, 1);
        refusedCommand = key->getValueInt("RefusedCommand", -1, 1);
        record("readConfig");
    }
    void init() override {
        record("init");
        okState = initResult;
    }
    void shutDown() override { record("shutDown"); }
    int executeCommand(int command, const std::string& argument) override {
        if (command == identifyCommand) {
            return identifyCommand;
        }
        record("command " + std::to_string(command) + " " + argument);
        return command == refusedCommand ? 0 : commandResult;
    }

private:
    void record(const std::string& event) const {
        brickJournalRecord(std::string(kind) + " " + event, number);
    }

    int number;
    int initResult = 1;
    int commandResult = 1;
    int refusedCommand = -1;
};

} // namespace

extern "C" __attribute__((visibility("default"))) CObject* ClassFactory(std::string className) {
    return className == deviceClass ? new JournalingDevice : nullptr;
}
