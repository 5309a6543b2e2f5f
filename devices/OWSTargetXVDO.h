#pragma once
// What the output-wire programming targets share: the sensor EEPROM's map,
// the working and factory-backup trim images and their texts, the identity
// fields (model number, serial number, date tested), incremental writes, and
// the two-channel trim model (set points, offset and gain times, timing
// constants, registers) whose arithmetic lives in OWSTrimArithmetic.
//
// The link is the component bound with init(); failures go to its message
// list (host messages joined with ": ") and are kept as lastMessage() for the
// dialogs. A failed operation returns 0 and leaves the images as they were.
#include "devices/OWSTrimArithmetic.h"
#include "electronics/BaseSerialAsicObject.h"

#include <array>
#include <initializer_list>
#include <string>

class OWSTargetXVDO : public BaseSerialAsicObject {
public:
    // EEPROM addresses.
    static constexpr int dateAddress = 0x01;   // 3 bytes, high byte first
    static constexpr int serialAddress = 0x04; // 4 bytes, most significant first
    static constexpr int hardwareControlAddress = 0x08;
    static constexpr int workingImageAddress = 0x10;
    static constexpr int backupImageAddress = 0x2C;
    static constexpr int modelNumberAddress = 0x48;
    static constexpr int modelNumberLength = 25;
    // Images by number: working, backup, and the incremental write of the working image.
    static constexpr int workingImage = 0;
    static constexpr int backupImage = 1;
    static constexpr int incrementalWorkingImage = 2;

    ~OWSTargetXVDO() override;

    // The image operations the targets add, in this order.
    virtual int getEepromImageText(int image, std::string& text);
    virtual int setEepromImageText(int image, const std::string& text);
    virtual int writeEepromImage(int image);
    virtual int readEepromImage(int image);

    void reset() override;
    int setOutputType(int type) override;
    int getOutputType() override;
    int writeTrimParameters() override;
    int getTrimParameterString(std::string& text) override;
    int programFactoryBackup() override;
    int verifyFactoryBackup() override;
    int writeModelNumber(const std::string& text) override;
    int readModelNumber(std::string& text) override;
    int writeSerialNumber(const std::string& text) override;
    int readSerialNumber(std::string& text) override;
    int writeDateTested(const std::string& text) override;
    int readDateTested(std::string& text) override;
    int setCycleTime(double seconds) override;

    // Cycle time of the working image, T12 / 8 MHz; 0.0 when it holds no image.
    double getCycleTime() const;
    // Offset and gain times (seconds) of channel 1 or 2 from the last
    // successful calculation or correction.
    owstrim::OffsetGain getOffsetGain(int channel) const;
    // The text of the last failure (empty after a success that followed it).
    const std::string& lastMessage() const { return lastMessage_; }
    // Which bytes of the working image the sensor acknowledged last, -1 for
    // one it has not (the base of incremental writes).
    const std::array<int, owstrim::imageSize>& writtenRecord() const { return written_; }

protected:
    explicit OWSTargetXVDO(owstrim::Variant variant);

    // One channel of the trim model.
    struct Channel {
        double startMetres = 0.0;
        double spanMetres = 0.0;
        double startValue = 0.0;
        double endValue = 0.0;
        owstrim::OffsetGain offsetGain;
    };

    void linkBound() override;

    // Steps 3 to 5 with the variant's constants on both channels: 1 and the
    // new working image, or 0 with a message and nothing changed.
    int calculateChannels();
    // Corrects the given channels (1, 2 or both) from one pair of measured
    // outputs, then steps 4 and 5.
    int correctChannels(bool first, bool second, double measuredStart, double measuredEnd);
    // P and G of a channel from its set points and the output type; nothing
    // for an unknown output type.
    std::optional<owstrim::OffsetGain> channelOffsetGain(const Channel& channel) const;
    // Checks registers and, when they pass, makes them the working image
    // (and the channels' P and G the given ones). 0 with the message otherwise.
    int adoptRegisters(const owstrim::TrimRegisters& registers, const owstrim::OffsetGain& first,
                       const owstrim::OffsetGain& second);
    // Reports host messages (and plain texts) joined with ": ".
    void fail(std::initializer_list<std::string> parts);
    void succeed() { lastMessage_.clear(); }

    // Writes one byte to the EEPROM, reporting 1142, 1149 and `what` on failure.
    int writeByte(int address, std::uint8_t value, unsigned whatId);
    int readByte(int address, std::uint8_t& value, unsigned whatId);

    owstrim::Variant variant;
    int outputType = 11;
    std::array<Channel, 2> channels{};
    owstrim::TimingConstants timing = owstrim::resetTiming();
    owstrim::TrimRegisters registers; // the flags and registers of the working image
    CByteArray backup;                // the working image is the base's eepromImage

private:
    CByteArray& imageOf(int image) { return image == backupImage ? backup : eepromImage; }
    int writeImage(int image, bool incremental);
    void forgetWritten() { written_.fill(-1); }

    std::array<int, owstrim::imageSize> written_{};
    std::string lastMessage_;
};
