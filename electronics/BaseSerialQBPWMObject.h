#pragma once
// Holder of the PWM-output electronics' EEPROM values: named fields with
// getters and setters, and the conversion between them and the board's
// 83-byte EEPROM image. It has no link protocol of its own: the device brick
// moves the image over its own link; the link operations here report failure.
#include "core/CObject.h"
#include "core/Types.h"

#include <cstddef>
#include <cstdint>
#include <span>

class BaseComponent;

class BaseSerialQBPWMObject : public CObject {
public:
    static constexpr std::size_t imageSize = 83;
    static constexpr std::size_t modelNumberLength = 36;

    // Every field starts at zero (the model number empty), so an object that
    // was never decoded encodes a blank image rather than indeterminate bytes.
    BaseSerialQBPWMObject() = default;

    // Stores the link component (not owned); nothing is sent.
    void init(BaseComponent* component) { link = component; }
    int isConnected() { return 0; }
    // No link protocol: leaves `values` as it is and answers 0.
    int readInternalVoltages(int count, CDWordArray& values);

    virtual void reset() {}
    virtual void swapBytes(std::uint16_t& value);
    virtual int programFactoryBackup() { return 0; }
    virtual int verifyFactoryBackup() { return 0; }
    virtual int writeModelNumber(std::uint8_t value);
    // Fills every field from an 83-byte image; 1. An image of another size
    // changes nothing and gives 0.
    virtual int decodeEEPROM(std::span<const std::uint8_t> image);
    // Writes the fields into an 83-byte buffer; 1. Bytes 48 to 50 keep what
    // the buffer held (a read-modify-write keeps the board's own bytes), the
    // model number's bytes behind its terminator are zero. A buffer of another
    // size is left alone and gives 0.
    virtual int encodeEEPROM(std::span<std::uint8_t> image);

    virtual std::uint8_t hardwareRev() { return hardwareRevision; }
    virtual std::uint8_t revisionByte() { return revision; }
    virtual std::uint32_t getDateFirstTested() { return dateFirstTested; }
    virtual std::uint32_t getDateLastTested() { return dateLastTested; }
    virtual std::uint32_t getSerialNumber() { return serialNumber; }
    // The object's own text (not a copy); valid until the next change.
    virtual const char* getModelNumber() { return modelNumber; }
    virtual std::uint16_t getCycleTime() { return cycleTime; }
    virtual std::uint8_t getPulseWidth() { return pulseWidth; }
    virtual std::uint8_t getBlanking() { return blanking; }
    virtual std::uint8_t getSkip() { return skip; }
    virtual std::uint8_t getVtFactor() { return vtFactor; }
    virtual std::uint8_t getVtLimit() { return vtLimit; }
    virtual std::uint8_t getShift() { return shift; }
    virtual std::uint16_t getScale() { return scale; }
    virtual std::uint32_t getOffset() { return offset; }
    virtual std::uint8_t getInversion() { return inversion; }
    virtual std::uint16_t getMinimum() { return minimum; }
    virtual std::uint16_t getMaximum() { return maximum; }
    virtual std::uint8_t getTccr1a() { return tccr1a; }
    virtual std::uint8_t getTccrlb() { return tccr1b; }
    virtual std::uint16_t getIcr1() { return icr1; }
    virtual std::uint16_t getOcr1() { return ocr1; }
    virtual std::uint8_t getFtccr1a() { return ftccr1a; }
    virtual std::uint8_t getFtccr1b() { return ftccr1b; }
    virtual std::uint16_t getFicr1() { return ficr1; }
    virtual std::uint16_t getFocr1a() { return focr1a; }
    virtual std::uint16_t getFocr1b() { return focr1b; }

    virtual void setDateFirstTested(std::uint32_t value) { dateFirstTested = value; }
    virtual void setDateLastTested(std::uint32_t value) { dateLastTested = value; }
    virtual void setSerialNumber(std::uint32_t value) { serialNumber = value; }
    // Copies the text; only its first 36 characters fit the image and are kept.
    virtual void setModelNumber(const char* text);
    virtual void setCycleTime(std::uint16_t value) { cycleTime = value; }
    virtual void setPulseWidth(std::uint8_t value) { pulseWidth = value; }
    virtual void setBlanking(std::uint8_t value) { blanking = value; }
    virtual void setSkip(std::uint8_t value) { skip = value; }
    virtual void setVtFactor(std::uint8_t value) { vtFactor = value; }
    virtual void setVtLimit(std::uint8_t value) { vtLimit = value; }
    virtual void setShift(std::uint8_t value) { shift = value; }
    virtual void setScale(std::uint16_t value) { scale = value; }
    virtual void setOffset(std::uint32_t value) { offset = value; }
    virtual void setInversion(std::uint8_t value) { inversion = value; }
    virtual void setMinimum(std::uint16_t value) { minimum = value; }
    virtual void setMaximum(std::uint16_t value) { maximum = value; }
    virtual void setTccr1a(std::uint8_t value) { tccr1a = value; }
    virtual void setTccrlb(std::uint8_t value) { tccr1b = value; }
    virtual void setIcr1(std::uint16_t value) { icr1 = value; }
    virtual void setOcr1(std::uint16_t value) { ocr1 = value; }
    virtual void setFtccr1a(std::uint8_t value) { ftccr1a = value; }
    virtual void setFtccr1b(std::uint8_t value) { ftccr1b = value; }
    virtual void setFicr1(std::uint16_t value) { ficr1 = value; }
    virtual void setFocr1a(std::uint16_t value) { focr1a = value; }
    virtual void setFocr1b(std::uint16_t value) { focr1b = value; }

    BaseComponent* linkComponent() const { return link; }

protected:
    int leaveProgrammingMode() { return 0; }

private:
    // One row of the image layout; the same table is walked to decode and to
    // encode, so the two directions cannot drift apart.
    enum class Order { lowFirst, highFirst };
    struct Field;
    static const Field layout[];

    std::uint8_t hardwareRevision = 0;
    std::uint8_t revision = 0;
    std::uint32_t dateFirstTested = 0;
    std::uint32_t dateLastTested = 0;
    std::uint32_t serialNumber = 0;
    char modelNumber[modelNumberLength + 1] = {};
    std::uint16_t cycleTime = 0;
    std::uint8_t pulseWidth = 0;
    std::uint8_t blanking = 0;
    std::uint8_t skip = 0;
    std::uint8_t vtFactor = 0;
    std::uint8_t vtLimit = 0;
    std::uint8_t shift = 0;
    std::uint16_t scale = 0;
    std::uint32_t offset = 0;
    std::uint8_t inversion = 0;
    std::uint16_t minimum = 0;
    std::uint16_t maximum = 0;
    std::uint8_t tccr1a = 0;
    std::uint8_t tccr1b = 0;
    std::uint16_t icr1 = 0;
    std::uint16_t ocr1 = 0;
    std::uint8_t ftccr1a = 0;
    std::uint8_t ftccr1b = 0;
    std::uint16_t ficr1 = 0;
    std::uint16_t focr1a = 0;
    std::uint16_t focr1b = 0;
    BaseComponent* link = nullptr;
};
