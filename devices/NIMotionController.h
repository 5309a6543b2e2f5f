#pragma once
// One axis of a motion board of the FlexMotion family, through the board's
// library (electronics/FlexMotion.h). Lengths and velocities are in the
// station's unit and become encoder counts through the resolution. Values:
// 0 position, 1 forward and 2 reverse limit active, 3 and 4 digital ports 1
// and 2, 5 home input active, 6 to 13 analog inputs 0 to 7 in volts, 14 the
// homed mark, 15 the jog velocity.
#include "core/BaseComponent.h"
#include "electronics/FlexMotion.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

class NIMotionController : public BaseComponent {
public:
    static constexpr int valueCount = 16;
    static constexpr int adcChannels = 8;
    static constexpr std::uint32_t movePollMs = 100;
    // The power-up status clear is repeated this often while the board starts.
    static constexpr std::uint32_t startingPollMs = 100;
    static constexpr std::uint32_t startingLimitMs = 10000;

    NIMotionController();
    ~NIMotionController() override;

    void readConfig(Registry* key) override;
    // Library, power-up clear, axes, board name, loop parameters, limits and
    // home, ports, analog inputs, drive check; each step only after the one before.
    void init() override;
    // The shared motion commands 0 and 4 to 21; 0 and nothing done while not OK.
    int executeCommand(int command, const std::string& text) override;
    void shutDown() override;
    int getDataCount() override { return valueCount; }
    BaseDialog* getControlDialog() override;

    flexmotion::i32 getLastStatus() const { return lastStatus; }
    const std::string& getBoardName() const { return boardName; }
    int isHomed() const { return homed; }
    // Volts per count of an analog input range code; nothing for a code without a step.
    static std::optional<double> adcStep(int rangeCode);

private:
    // Records a library status, reports it (unless 0) and says whether it was 0.
    bool check(flexmotion::i32 status);
    // `value` in counts; nothing (and a message) when they do not fit.
    std::optional<flexmotion::i32> counts(double value);
    bool lookUp();
    bool clearPowerUpStatus();
    bool setUpBoard();
    bool checkDrive();
    void announce();
    int resultOfLast() const { return lastStatus == 0 ? 1 : 0; }

    int readPosition();
    int stop(const std::string& text);
    int jog(bool forward);
    int move(const std::string& text, flexmotion::u16 mode);
    int readLimits();
    int home(const std::string& text);
    int loadVelocity(const std::string& text);
    int waitForMove();
    int moveComplete();
    int setPortBit(const std::string& text);
    int findHome();
    int readHomeInput();
    int readAnalogInputs();

    flexmotion::u8 board() const { return static_cast<flexmotion::u8>(boardId); }
    flexmotion::u8 axisNumber() const { return static_cast<flexmotion::u8>(axis); }
    flexmotion::u16 axisBit() const { return static_cast<flexmotion::u16>(1u << (axis & 0xF)); }

    FlexMotion flex;
    flexmotion::i32 lastStatus = 0;
    flexmotion::i32 currentVelocity = 0; // counts per second, the last one loaded
    int homed = 0;
    std::string boardName;

    int boardId = 0;
    int axis = 1;
    double jogVelocity = 0.0;
    double acceleration = 0.0;
    double deceleration = 0.0;
    int forwardLimitPolarity = 0;
    int reverseLimitPolarity = 0;
    int homePolarity = 0;
    int findHomeTimeout = 30000;
    int port1Polarity = 0;
    int port2Polarity = 0;
    std::array<int, 8> pid{40, 7, 1000, 1000, 2, 0, 0, 0}; // KP KI ILIM KD TD KV AFF VFF
    int enableAxes = -1;
    int findHomeFlags = 1;
    double slowHomeDivisor = 10.0;
    double followingError = 0.0;
    int changeResetFunction = 0;
    int moveTimeout = 30000;
    int readDriveStatus = 1;
    std::string homeFindBackoff = "5.0";
    std::array<int, adcChannels> adcRange{255, 255, 255, 255, 255, 255, 255, 255};
    std::array<bool, adcChannels> adcUsed{};
};
