// The shared part of the output-wire programming targets: images, identity
// fields and the two-channel trim model.
#include "devices/OWSTargetXVDO.h"

#include "core/BaseComponent.h"
#include "core/HostStrings.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace {

// Host messages of the programming targets.
constexpr unsigned msgModelNumber = 89;
constexpr unsigned msgOutOfRange = 179;
constexpr unsigned msgNarrowWindow = 1093;
constexpr unsigned msgSerialNumber = 1115;
constexpr unsigned msgDateTested = 1116;
constexpr unsigned msgWorkingImage = 1117;
constexpr unsigned msgBackupImage = 1118;
constexpr unsigned msgReadFailed = 1141;
constexpr unsigned msgWriteFailed = 1142;
constexpr unsigned msgLettersAndDigits = 1143;
constexpr unsigned msgTooLong = 1144;
constexpr unsigned msgDigitsOnly = 1145;
constexpr unsigned msgBadDate = 1146;
constexpr unsigned msgBadImageText = 1147;
constexpr unsigned msgImageSize = 1148;
constexpr unsigned msgNoAnswer = 1149;
constexpr unsigned msgCycleTime = 1175;
constexpr unsigned msgOrder = 1189;

// Only the ASCII digits '0' to '9' count.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
// Takes unsigned so that bytes read from the sensor compare as 0 to 255.
bool isLetterOrDigit(unsigned c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Clamps before narrowing, so a register count beyond int shows as INT_MAX or INT_MIN in a message
// instead of wrapping.
int clampToInt(long long value) {
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// Any image id other than the backup, the incremental one included, is named as the working image.
unsigned imageNameId(int image) {
    return image == OWSTargetXVDO::backupImage ? msgBackupImage : msgWorkingImage;
}

// Year, month and day of a date text: the first separator at 1, 2 or 4,
// month and day of one or two digits, "/" or "-" between them, digits only.
bool splitDate(const std::string& text, int& year, int& month, int& day) {
    // Take "2024/3/15" as an example. The first separator is at 4 and the second at 6, giving one
    // month digit and two day digits. The result is year 2024, month 3, day 15. Empty text finds
    // no separator and fails. The year digits themselves are checked only by the digit loop.
    const std::size_t first = text.find_first_of("/-");
    if (first != 1 && first != 2 && first != 4)
        return false;
    const std::size_t second = text.find_first_of("/-", first + 1);
    if (second == std::string::npos)
        return false;
    const std::size_t monthDigits = second - first - 1;
    const std::size_t dayDigits = text.size() - second - 1;
    if (monthDigits < 1 || monthDigits > 2 || dayDigits < 1 || dayDigits > 2)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i != first && i != second && !isDigit(text[i]))
            return false;
    }
    year = std::stoi(text.substr(0, first));
    month = std::stoi(text.substr(first + 1, monthDigits));
    day = std::stoi(text.substr(second + 1));
    return true;
}

} // namespace

// Clearing the written-byte record means the first incremental write sends every byte.
OWSTargetXVDO::OWSTargetXVDO(owstrim::Variant variantOfTarget) : variant(variantOfTarget) {
    forgetWritten();
}

OWSTargetXVDO::~OWSTargetXVDO() = default;

void OWSTargetXVDO::linkBound() {
    // Another sensor may be on the wire now: it gets every byte.
    forgetWritten();
}

// Drops the backup, channel set points, offsets and registers, sets output type 11 and the reset
// timing, and clears the last message.
void OWSTargetXVDO::reset() {
    BaseSerialAsicObject::reset();
    backup.clear();
    outputType = 11;
    channels = {};
    timing = owstrim::resetTiming();
    registers = owstrim::TrimRegisters{};
    forgetWritten();
    lastMessage_.clear();
}

// Empty parts are skipped and the rest are joined with ": ", so {"A", "", "B"} gives "A: B". The
// text is kept as the last message and is also put on the link component when one exists.
void OWSTargetXVDO::fail(std::initializer_list<std::string> parts) {
    std::string text;
    for (const std::string& part : parts) {
        if (part.empty())
            continue;
        if (!text.empty())
            text += ": ";
        text += part;
    }
    lastMessage_ = text;
    if (BaseComponent* link = linkComponent())
        link->putMsg(text);
}

// A refused or unanswered byte is reported as a write failure with no answer, followed by the name
// of the field given by whatId.
int OWSTargetXVDO::writeByte(int address, std::uint8_t value, unsigned whatId) {
    if (writeEEPROMValue(address, value) == 1)
        return 1;
    fail({hostString(msgWriteFailed), hostString(msgNoAnswer), hostString(whatId)});
    return 0;
}

int OWSTargetXVDO::readByte(int address, std::uint8_t& value, unsigned whatId) {
    if (readEEPROMValue(address, value) == 1)
        return 1;
    fail({hostString(msgReadFailed), hostString(msgNoAnswer), hostString(whatId)});
    return 0;
}

// ---- images ----

int OWSTargetXVDO::getEepromImageText(int image, std::string& text) {
    // An id other than working or backup, the incremental one included, returns 0 without setting
    // a message.
    if (image != workingImage && image != backupImage)
        return 0;
    text = owstrim::imageText(imageOf(image));
    return 1;
}

int OWSTargetXVDO::setEepromImageText(int image, const std::string& text) {
    if (image != workingImage && image != backupImage)
        return 0;
    const auto parsed = owstrim::parseImageText(text);
    if (!parsed) {
        fail({formatHostMessage(msgBadImageText, text)});
        return 0;
    }
    // For the working image, the registers are unpacked from the same bytes, so they match the
    // text just set.
    imageOf(image) = *parsed;
    if (image == workingImage)
        registers = *owstrim::unpackImage(*parsed);
    succeed();
    return 1;
}

int OWSTargetXVDO::readEepromImage(int image) {
    if (image != workingImage && image != backupImage)
        return 0;
    const int base = image == workingImage ? workingImageAddress : backupImageAddress;
    CByteArray bytes(owstrim::imageSize);
    // The bytes are read one at a time. The stored image is replaced only after every byte has
    // arrived, so a failure part way leaves it unchanged.
    for (int i = 0; i < owstrim::imageSize; ++i) {
        if (readEEPROMValue(base + i, bytes[static_cast<std::size_t>(i)]) != 1) {
            if (image == workingImage)
                forgetWritten(); // the link may lead to another sensor now
            fail({hostString(msgReadFailed), hostString(msgNoAnswer), hostString(imageNameId(image))});
            return 0;
        }
    }
    imageOf(image) = bytes;
    if (image == workingImage) {
        registers = *owstrim::unpackImage(bytes);
        // After a full read, the written-byte record equals what the sensor holds, so the next
        // incremental write sends only bytes changed since then.
        std::copy(bytes.begin(), bytes.end(), written_.begin());
    }
    succeed();
    return 1;
}

int OWSTargetXVDO::writeEepromImage(int image) {
    // The incremental id writes the working image, skipping bytes already known to be on the
    // sensor.
    if (image == incrementalWorkingImage)
        return writeImage(workingImage, true);
    if (image != workingImage && image != backupImage)
        return 0;
    return writeImage(image, false);
}

int OWSTargetXVDO::writeImage(int image, bool incremental) {
    const CByteArray bytes = imageOf(image);
    // An image that was never read, parsed or calculated has the wrong size and is not written.
    if (bytes.size() != static_cast<std::size_t>(owstrim::imageSize)) {
        fail({hostString(msgWriteFailed), hostString(msgImageSize), owstrim::imageText(bytes)});
        return 0;
    }
    const int base = image == workingImage ? workingImageAddress : backupImageAddress;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const bool working = image == workingImage;
        // A byte marked -1 matches no byte value, so it is always sent again.
        if (incremental && written_[i] == bytes[i])
            continue;
        if (writeEEPROMValue(base + static_cast<int>(i), bytes[i]) != 1) {
            // Refused or unanswered: what the sensor holds there is unknown,
            // so the next incremental write sends this byte again.
            if (working)
                written_[i] = -1;
            fail({hostString(msgWriteFailed), hostString(msgNoAnswer), hostString(imageNameId(image))});
            return 0;
        }
        if (working)
            written_[i] = bytes[i];
    }
    succeed();
    return 1;
}

// Trim parameters are written incrementally: only the bytes that differ from those last written or
// read.
int OWSTargetXVDO::writeTrimParameters() {
    return writeEepromImage(incrementalWorkingImage);
}

int OWSTargetXVDO::getTrimParameterString(std::string& text) {
    return getEepromImageText(workingImage, text);
}

// The backup is written as a copy of the working image in memory, not of the sensor's bytes.
int OWSTargetXVDO::programFactoryBackup() {
    if (eepromImage.size() != static_cast<std::size_t>(owstrim::imageSize)) {
        // An image never read or calculated would overwrite the backup with
        // an erased one.
        fail({hostString(msgWriteFailed), hostString(msgImageSize), owstrim::imageText(eepromImage)});
        return 0;
    }
    const CByteArray previous = backup;
    backup = *owstrim::parseImageText(owstrim::imageText(eepromImage));
    if (writeEepromImage(backupImage) != 1) {
        // If the write fails, the earlier backup bytes are restored in memory.
        backup = previous;
        return 0;
    }
    return 1;
}

int OWSTargetXVDO::verifyFactoryBackup() {
    // Both images are read fresh from the sensor before comparing. Any read failure returns 0 with
    // the read message already set.
    if (readEepromImage(backupImage) != 1 || readEepromImage(workingImage) != 1)
        return 0;
    const std::string working = owstrim::imageText(eepromImage);
    const std::string saved = owstrim::imageText(backup);
    if (working != saved) {
        // The message shows both images in full, so the differing bytes can be found.
        fail({hostString(msgWorkingImage) + " " + working, hostString(msgBackupImage) + " " + saved});
        return 0;
    }
    return 1;
}

// ---- identity fields ----

int OWSTargetXVDO::writeModelNumber(const std::string& text) {
    // The text is checked for length and for letters and digits only, then upper-cased. When it is
    // shorter than modelNumberLength, a 0xFF terminator follows. For example, "ab1" is written as
    // 'A', 'B', '1', 0xFF.
    if (text.size() > static_cast<std::size_t>(modelNumberLength)) {
        fail({hostString(msgWriteFailed), hostString(msgModelNumber), hostString(msgTooLong)});
        return 0;
    }
    if (!std::all_of(text.begin(), text.end(),
                     [](char c) { return isLetterOrDigit(static_cast<unsigned char>(c)); })) {
        fail({hostString(msgWriteFailed), hostString(msgLettersAndDigits)});
        return 0;
    }
    CByteArray bytes;
    for (char c : text)
        bytes.push_back(static_cast<std::uint8_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
    if (bytes.size() < static_cast<std::size_t>(modelNumberLength))
        bytes.push_back(0xFF);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (writeByte(modelNumberAddress + static_cast<int>(i), bytes[i], msgModelNumber) != 1)
            return 0;
    }
    succeed();
    return 1;
}

int OWSTargetXVDO::readModelNumber(std::string& text) {
    std::string read;
    // Reading stops at the 0xFF terminator or after modelNumberLength bytes. Any other byte that
    // is not a letter or digit fails the read.
    for (int i = 0; i < modelNumberLength; ++i) {
        std::uint8_t value = 0;
        if (readByte(modelNumberAddress + i, value, msgModelNumber) != 1)
            return 0;
        if (value == 0xFF)
            break;
        if (!isLetterOrDigit(value)) {
            fail({hostString(msgReadFailed), hostString(msgLettersAndDigits)});
            return 0;
        }
        read += static_cast<char>(value);
    }
    text = read;
    succeed();
    return 1;
}

int OWSTargetXVDO::writeSerialNumber(const std::string& text) {
    // At most eight digits, so the largest value, 99999999, fits in 32 bits. Empty text writes
    // 0xFFFFFFFF, which readSerialNumber turns back into an empty string.
    if (text.size() > 8) {
        fail({hostString(msgSerialNumber), hostString(msgTooLong)});
        return 0;
    }
    if (!std::all_of(text.begin(), text.end(), isDigit)) {
        fail({formatHostMessage(msgDigitsOnly, text)});
        return 0;
    }
    const std::uint32_t value = text.empty() ? 0xFFFFFFFFu : static_cast<std::uint32_t>(std::stoul(text));
    // Least significant byte first, from 0x07 down to 0x04.
    for (int i = 0; i < 4; ++i) {
        const auto byte = static_cast<std::uint8_t>(value >> (8 * i) & 0xFF);
        // The most significant byte goes to serialAddress and the least significant to
        // serialAddress + 3. For example, 1234 (0x000004D2) puts 0xD2 at serialAddress + 3 and
        // zeros in the other three.
        if (writeByte(serialAddress + 3 - i, byte, msgSerialNumber) != 1)
            return 0;
    }
    succeed();
    return 1;
}

int OWSTargetXVDO::readSerialNumber(std::string& text) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        std::uint8_t byte = 0;
        if (readByte(serialAddress + i, byte, msgSerialNumber) != 1)
            return 0;
        // The bytes are assembled most significant first, matching the order used by
        // writeSerialNumber.
        value = value << 8 | byte;
    }
    // Unsigned: a number no station wrote (above 2^31) must not turn negative.
    text = value == 0xFFFFFFFFu ? std::string() : std::to_string(value);
    succeed();
    return 1;
}

int OWSTargetXVDO::writeDateTested(const std::string& text) {
    // 0xFFFFFF marks no date. readDateTested turns it back into empty text.
    std::uint32_t number = 0xFFFFFF;
    if (!text.empty()) {
        int year = 0;
        int month = 0;
        int day = 0;
        if (!splitDate(text, year, month, day)) {
            fail({formatHostMessage(msgBadDate, text)});
            return 0;
        }
        // Four-digit years from 2000 lose the century, while shorter years are taken as given. For
        // example, "2024/3/15" gives 24 * 10000 + 3 * 100 + 15 = 240315, which fits in the three
        // bytes.
        if (year >= 2000)
            year -= 2000;
        // The day is checked only against 1 to 31 for every month. A year of 99 is refused, so no
        // valid date can reach 0xFFFFFF.
        if (month < 1 || month > 12 || day < 1 || day > 31 || year < 0 || year > 98) {
            fail({formatHostMessage(msgBadDate, text)});
            return 0;
        }
        number = static_cast<std::uint32_t>(year * 10000 + month * 100 + day);
    }
    for (int i = 0; i < 3; ++i) {
        // The three bytes go most significant first, starting at dateAddress.
        const auto byte = static_cast<std::uint8_t>(number >> (8 * (2 - i)) & 0xFF);
        if (writeByte(dateAddress + i, byte, msgDateTested) != 1)
            return 0;
    }
    succeed();
    return 1;
}

int OWSTargetXVDO::readDateTested(std::string& text) {
    std::uint32_t number = 0;
    for (int i = 0; i < 3; ++i) {
        std::uint8_t byte = 0;
        if (readByte(dateAddress + i, byte, msgDateTested) != 1)
            return 0;
        number = number << 8 | byte;
    }
    if (number == 0xFFFFFF) {
        text.clear();
    } else {
        char buffer[32];
        // The stored number is printed with the century added back and two-digit month and day.
        // For example, 240315 prints as "2024/03/15".
        std::snprintf(buffer, sizeof buffer, "%d/%2.2d/%2.2d", static_cast<int>(number / 10000) + 2000,
                      static_cast<int>(number / 100 % 100), static_cast<int>(number % 100));
        text = buffer;
    }
    succeed();
    return 1;
}

// ---- the trim model ----

int OWSTargetXVDO::setOutputType(int type) {
    // Unknown types are refused and the previous output type is kept.
    if (!owstrim::isKnownOutputType(type)) {
        fail({hostString(msgOutOfRange), "output type " + std::to_string(type)});
        return 0;
    }
    outputType = type;
    succeed();
    return 1;
}

int OWSTargetXVDO::getOutputType() {
    return outputType;
}

// Without a full image the cycle time is 0.0. Otherwise register t[12] counts are divided by
// clockHz.
double OWSTargetXVDO::getCycleTime() const {
    if (eepromImage.size() != static_cast<std::size_t>(owstrim::imageSize))
        return 0.0;
    return static_cast<double>(registers.t[12]) / owstrim::clockHz;
}

owstrim::OffsetGain OWSTargetXVDO::getOffsetGain(int channel) const {
    // Channel 2 reads index 1. Every other number, 1 included, reads index 0.
    return channels[channel == 2 ? 1 : 0].offsetGain;
}

// The start and end output values are turned into converter counts. The start position and start
// plus span are turned into times. The four together give the channel's offset and gain. Either
// value lacking a converter count for this output type gives nullopt.
std::optional<owstrim::OffsetGain> OWSTargetXVDO::channelOffsetGain(const Channel& channel) const {
    const auto ds = owstrim::converterCount(variant, outputType, channel.startValue);
    const auto de = owstrim::converterCount(variant, outputType, channel.endValue);
    if (!ds || !de)
        return std::nullopt;
    const double t1 = owstrim::positionTime(variant, channel.startMetres);
    const double t2 = owstrim::positionTime(variant, channel.startMetres + channel.spanMetres);
    return owstrim::offsetAndGain(variant, t1, t2, *ds, *de);
}

int OWSTargetXVDO::adoptRegisters(const owstrim::TrimRegisters& candidate, const owstrim::OffsetGain& first,
                                  const owstrim::OffsetGain& second) {
    // The image text is taken before any change, so failure messages show the image that stays in
    // place.
    const std::string image = owstrim::imageText(eepromImage);
    switch (owstrim::checkRegisters(candidate)) {
    case owstrim::RegisterCheck::passed:
        break;
    case owstrim::RegisterCheck::cycleTime:
        // The message carries the requested cycle count, the larger of t[9] and t[11] (clamped to
        // int), and registerMax.
        fail({formatHostMessage(msgCycleTime, clampToInt(candidate.t[12]),
                                clampToInt(std::max(candidate.t[9], candidate.t[11])), owstrim::registerMax),
              image});
        return 0;
    case owstrim::RegisterCheck::order:
        fail({hostString(msgOrder), image});
        return 0;
    case owstrim::RegisterCheck::range:
        fail({hostString(msgOutOfRange), image});
        return 0;
    case owstrim::RegisterCheck::narrowWindow:
        fail({hostString(msgNarrowWindow), image});
        return 0;
    }
    // Only a passing check updates the registers, the packed image and both channels' offset and
    // gain, keeping the three consistent.
    registers = candidate;
    eepromImage = owstrim::packImage(candidate);
    channels[0].offsetGain = first;
    channels[1].offsetGain = second;
    succeed();
    return 1;
}

namespace {
// Directions come from the set points; the settings are the model's own.
owstrim::TrimRegisters flagsOf(double start1, double end1, double start2, double end2) {
    owstrim::TrimRegisters flags;
    // A channel counts as rising when its end is at or above its start. For example, start 10 and
    // end 0 gives direction 0.
    flags.direction1 = end1 >= start1 ? 1 : 0;
    flags.direction2 = end2 >= start2 ? 1 : 0;
    return flags;
}
} // namespace

// Offset and gain come from the present set points of both channels, then registers are computed
// with the present timing. The result must pass adoptRegisters before anything is stored.
int OWSTargetXVDO::calculateChannels() {
    const auto first = channelOffsetGain(channels[0]);
    const auto second = channelOffsetGain(channels[1]);
    if (!first || !second) {
        fail({hostString(msgOutOfRange), "output type " + std::to_string(outputType)});
        return 0;
    }
    const auto computed = owstrim::computeRegisters(
        timing, *first, *second,
        flagsOf(channels[0].startValue, channels[0].endValue, channels[1].startValue, channels[1].endValue));
    if (!computed) {
        fail({hostString(msgOutOfRange), owstrim::imageText(eepromImage)});
        return 0;
    }
    return adoptRegisters(*computed, *first, *second);
}

int OWSTargetXVDO::correctChannels(bool first, bool second, double measuredStart, double measuredEnd) {
    // Unselected channels keep the offset and gain of the last adopted calculation.
    std::array<owstrim::OffsetGain, 2> corrected{channels[0].offsetGain, channels[1].offsetGain};
    const bool selected[2] = {first, second};
    for (std::size_t i = 0; i < 2; ++i) {
        if (!selected[i])
            continue;
        const Channel& channel = channels[i];
        if (channel.endValue == channel.startValue) {
            // No gain can be derived from equal set points.
            fail({hostString(msgNarrowWindow), owstrim::imageText(eepromImage)});
            return 0;
        }
        // The correction starts from the channel's stored offset and gain, so it builds on the
        // last calculation or correction.
        const auto result =
            owstrim::correctedOffsetGain(variant, outputType, channel.offsetGain, channel.startValue,
                                         channel.endValue, measuredStart, measuredEnd);
        if (!result) {
            fail({hostString(msgOutOfRange), "output type " + std::to_string(outputType)});
            return 0;
        }
        corrected[i] = *result;
    }
    const auto computed = owstrim::computeRegisters(
        timing, corrected[0], corrected[1],
        flagsOf(channels[0].startValue, channels[0].endValue, channels[1].startValue, channels[1].endValue));
    if (!computed) {
        fail({hostString(msgOutOfRange), owstrim::imageText(eepromImage)});
        return 0;
    }
    return adoptRegisters(*computed, corrected[0], corrected[1]);
}

int OWSTargetXVDO::setCycleTime(double seconds) {
    // Negative times and times timeToCount cannot convert are refused before the image size is
    // checked.
    const auto count = seconds >= 0.0 ? owstrim::timeToCount(seconds) : std::nullopt;
    if (!count) {
        fail({hostString(msgOutOfRange), owstrim::imageText(eepromImage)});
        return 0;
    }
    if (eepromImage.size() != static_cast<std::size_t>(owstrim::imageSize)) {
        fail({hostString(msgImageSize), owstrim::imageText(eepromImage)});
        return 0;
    }
    // Only t[12] changes. The other registers and the offsets come from the last adopted state.
    owstrim::TrimRegisters candidate = registers;
    candidate.t[12] = *count;
    if (adoptRegisters(candidate, channels[0].offsetGain, channels[1].offsetGain) != 1)
        return 0;
    // The next calculation keeps this cycle time.
    timing.cycleTime = seconds;
    return 1;
}
