// ows-sensor: a sensor's measuring electronics behind the output wire, as its
// boot firmware answers the programming requests (OwsSensorFirmware), with its
// board identity and EEPROM kept in the --state file.
#include "sim/device/DevicePersonality.h"
#include "sim/device/OwsSensorFirmware.h"

#include <filesystem>

namespace devicesim {

namespace {

class OwsSensorPersonality : public DevicePersonality {
public:
    OwsSensorPersonality(DeviceJournal& journal, std::string statePath)
        : journal_(journal), statePath_(std::move(statePath)) {
        firmware.setJournal([this](const std::string& event, const OwsSensorFirmware::Fields& fields) {
            gpibsim::JsonLine line;
            for (const auto& [key, value] : fields) {
                if (key == "register" || key == "address" || key == "value" || key == "count")
                    line.add(key.c_str(), std::stoll(value)); // numbers the firmware printed itself
                else
                    line.add(key.c_str(), value);
            }
            journal_.record(event, line);
        });
    }

    void received(const std::string& bytes, DeviceOutput& out) override {
        for (const std::string& answer : firmware.received(bytes))
            out.send(answer);
        // The state follows every EEPROM write, so a killed simulator loses nothing.
        if (firmware.dirty() && !statePath_.empty()) {
            std::string error;
            if (!firmware.save(statePath_, error))
                journal_.record("state-error", gpibsim::JsonLine().add("error", error));
        }
    }

    bool finish(std::string& error) override {
        return statePath_.empty() || firmware.save(statePath_, error);
    }

    OwsSensorFirmware firmware;

private:
    DeviceJournal& journal_;
    std::string statePath_;
};

} // namespace

std::unique_ptr<DevicePersonality> makeOwsSensor(const PersonalityContext& context, std::string& error) {
    auto personality = std::make_unique<OwsSensorPersonality>(*context.journal, context.statePath);
    if (!context.statePath.empty()) {
        std::error_code ec;
        const auto status = std::filesystem::status(context.statePath, ec);
        if (std::filesystem::exists(status)) {
            // A folder or a device would start the sensor empty and fail every save.
            if (!std::filesystem::is_regular_file(status)) {
                error = "--state must name a file; \"" + context.statePath + "\" is not one";
                return nullptr;
            }
            if (!personality->firmware.load(context.statePath, error)) {
                error = "cannot load " + context.statePath + ": " + error;
                return nullptr;
            }
        }
    }
    // Settings after the state: the command line overrides the saved board.
    for (const auto& [name, value] : context.settings) {
        if (!personality->firmware.applySetting(name, value, error))
            return nullptr;
    }
    return personality;
}

} // namespace devicesim
