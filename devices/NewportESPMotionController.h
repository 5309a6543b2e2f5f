#pragma once
// One axis of a motion controller of the ESP kind on RS-232 (19200 8N1).
// Every axis command goes out as "<axis><mnemonic><argument>\r"; the argument
// text is kept until the next command and then cleared. Answers end in the
// configured stop byte. Values: 0 position, 1 and 2 bits 0 and 8 of the
// hardware status word (1.0 or 0.0).
#include "devices/BaseSerialComponent.h"

class NewportESPMotionController : public BaseSerialComponent {
public:
    static constexpr std::uint32_t motionDoneLimitMs = 30000;
    static constexpr std::uint32_t motionDonePollMs = 250;

    NewportESPMotionController();

    // The port's values, then "Axis" [0, a byte] and "JogVelocity" [0.0].
    void readConfig(Registry* key) override;
    // Port settings, version and identification, axis set-up; 1054 or 1055.
    void init() override;
    // The shared motion commands (0, 4 to 14); others are ignored with 1.
    // 0 while not OK: a controller that never answered moves nothing.
    int executeCommand(int command, const std::string& text) override;
    // "MF" (motor off), then the port is closed.
    void shutDown() override;
    int getDataCount() override { return 3; }
    BaseDialog* getControlDialog() override;

    const std::string& getVersion() const { return version; }
    const std::string& getIdentification() const { return identification; }

private:
    // "<axis><mnemonic><argument>\r", purging first; the argument is cleared.
    void axisCommand(const char* mnemonic);
    // One answer line without CR and LF; false (and 1055) when none came.
    bool answerLine(std::string& line);
    // Sets the argument from operator text; false (with a message) for text
    // that would start another controller command.
    bool takeArgument(int command, const std::string& text);
    int waitForMotionDone();

    int axis = 0;
    double jogVelocity = 0.0;
    std::string argument;
    std::string version;
    std::string identification;
};
