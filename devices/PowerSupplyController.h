#pragma once
// What the power supply control dialog does, without the widgets: channel,
// voltage and limit, output on and off, and a current measurement, each sent
// as the supply's command. It never waits for the supply: while another
// thread runs a command on it, an action is skipped and reported as busy.
#include <string>

class BaseComponent;

class PowerSupplyController {
public:
    enum class Outcome {
        Done,    // the command (or every command) returned 1
        Failed,  // a command returned 0; the supply's messages say why
        Busy,    // another thread is using the supply: nothing was sent
        Skipped, // nothing to send (a field left empty)
    };

    explicit PowerSupplyController(BaseComponent& supply) : supply_(supply) {}

    // Command 5 with the output number.
    Outcome selectChannel(int channel);
    // Command 6 with the volts, then command 7 with the milliamperes, only
    // when both are filled, and 7 only after 6 succeeded.
    Outcome setVoltageAndLimit(const std::string& volts, const std::string& milliamperes);
    // Command 8 with "1" or "0".
    Outcome switchOutput(bool on);
    // Clears the reading, sends command 0 and on success shows value 0 as
    // "%01.01f" (milliamperes).
    Outcome measure();

    // The current display: empty until a measurement succeeded.
    const std::string& reading() const { return reading_; }

private:
    BaseComponent& supply_;
    std::string reading_;
};
