#pragma once
// Crosspoint switch matrix on GPIB, addressed by row letter and column;
// lists its relay cards at start-up.
#include "electronics/BaseGPIBComponent.h"

#include <string>
#include <string_view>
#include <vector>

class KeithleyMatrixComponent : public BaseGPIBComponent {
public:
    KeithleyMatrixComponent();

    // Opens the device, resets it, identifies it (host message 1023) and
    // lists its cards (host message 1040 for each card present).
    void init() override;
    // 4 reset, 5 report closed crosspoints, 6 close, 7 open, 8 display text.
    int executeCommand(int command, const std::string& text) override;
    BaseDialog* getControlDialog() override;

    // One card of the card status answer ("CID" and, for each position
    // "1" to "6", the marker "<position>=" followed by the six characters
    // of the card's name).
    struct Card {
        std::string position;
        std::string name;
    };
    // The cards present in a card status answer (not "NONE", not empty).
    static std::vector<Card> parseCards(std::string_view answer);

private:
    void enumerateCards();
    int switchCrosspoint(int command, const std::string& name);
    int reportClosed();
};
