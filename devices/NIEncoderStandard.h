#pragma once
// A position reference encoder on an encoder input of a FlexMotion board,
// with optional reset and at-reference handshakes on the board's digital
// lines and a status input. Values: 0 position, 1 status input (1.0 active).
#include "core/BaseComponent.h"
#include "electronics/FlexMotion.h"

#include <string>

class NIEncoderStandard : public BaseComponent {
public:
    NIEncoderStandard();
    ~NIEncoderStandard() override;

    void readConfig(Registry* key) override;
    // Library, optional axis enable, encoder filter, board name (1030).
    void init() override;
    // 0 read, 4 status input, 5 reset with handshakes, 6 preset to the text's
    // length. 1 on success, 0 on a board failure or while not OK.
    int executeCommand(int command, const std::string& text) override;
    void shutDown() override;
    int getDataCount() override { return 2; }
    BaseDialog* getControlDialog() override;

    const std::string& getBoardName() const { return boardName; }

private:
    bool check(flexmotion::i32 status);
    int readPosition();
    int readStatusInput();
    int resetWithHandshakes();
    int preset(const std::string& text);
    // Sets, waits, clears the port-2 bits of `mask`; false when a call failed.
    bool pulse(int mask, int waitMs);

    flexmotion::u8 board() const { return static_cast<flexmotion::u8>(boardId); }
    flexmotion::u8 axisNumber() const { return static_cast<flexmotion::u8>(axis); }

    FlexMotion flex;
    std::string boardName;
    int boardId = 0;
    int axis = 0;
    int doEnableAxis = 0;
    int encoderFilter = 4;
    int statusDigitalInputBit = -1;
    int resetDigitalOutput = -1;
    int atReferenceDigitalOutput = -1;
    int resetWaitTime = 0;
    int atReferenceWaitTime = 0;
    int afterResetWaitTime = 0;
    int changeResetPosition = 0;
    int countsOffsetForPreset = 0;
    int statusDigitalInputBitInverted = 0;
};
