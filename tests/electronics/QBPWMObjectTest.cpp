// The PWM electronics' EEPROM image: every field's bytes in both directions,
// the model number's edges, the untouched bytes, wrong image sizes, random
// round trips and the link operations that have no protocol.
#include "electronics/BaseSerialQBPWMObject.h"

#include "core/BaseComponent.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <string>

namespace {

using Image = std::array<std::uint8_t, BaseSerialQBPWMObject::imageSize>;
using Object = BaseSerialQBPWMObject;

// One numeric field: a value to set, the bytes it must occupy, and the value
// the getter must give back after decoding those bytes.
struct FieldCase {
    // Name shown by SCOPED_TRACE when a case fails.
    const char* name;
    // The setter takes a uint32_t, so narrower setters get a cast in their lambda.
    std::function<void(Object&, std::uint32_t)> set;
    std::function<std::uint32_t(Object&)> get;
    std::uint32_t value;
    // Index of the field's first byte in the image.
    std::size_t offset;
    // Bytes in image order, starting at offset.
    std::vector<std::uint8_t> bytes;
    // Differs from value when the field keeps fewer bytes than the value has: 0x01234567 in a
    // three-byte date decodes as 0x234567.
    std::uint32_t decoded;
};

// The image layout as the cases state it. Bytes 0 and 1 hold revisions. Dates sit at 2 and 5 with
// three bytes each and serial number at 8 with four, all low byte first. Model text runs from 12
// to 47, and 48 to 50 are unused. cycle time, scale, minimum and maximum are low byte first. icr1,
// ocr1, ficr1, focr1a and focr1b are high byte first (0x1234 becomes 12 34). offset keeps three
// bytes at 61.
std::vector<FieldCase> fieldCases() {
    return {
        {"date first tested",
         [](Object& o, std::uint32_t v) { o.setDateFirstTested(v); },
         [](Object& o) { return o.getDateFirstTested(); },
         0x01234567,
         2,
         {0x67, 0x45, 0x23},
         0x234567},
        {"date last tested",
         [](Object& o, std::uint32_t v) { o.setDateLastTested(v); },
         [](Object& o) { return o.getDateLastTested(); },
         0xFFABCDEF,
         5,
         {0xEF, 0xCD, 0xAB},
         0xABCDEF},
        {"serial number",
         [](Object& o, std::uint32_t v) { o.setSerialNumber(v); },
         [](Object& o) { return o.getSerialNumber(); },
         0x89ABCDEF,
         8,
         {0xEF, 0xCD, 0xAB, 0x89},
         0x89ABCDEF},
        {"cycle time",
         [](Object& o, std::uint32_t v) { o.setCycleTime(static_cast<std::uint16_t>(v)); },
         [](Object& o) { return o.getCycleTime(); },
         0x1234,
         51,
         {0x34, 0x12},
         0x1234},
        {"pulse width",
         [](Object& o, std::uint32_t v) { o.setPulseWidth(static_cast<std::uint8_t>(v)); },
         [](Object& o) { return o.getPulseWidth(); },
         0x53,
         53,
         {0x53},
         0x53},
        {"blanking",
         [](Object& o, std::uint32_t v) { o.setBlanking(static_cast<std::uint8_t>(v)); },
         [](Object& o) { return o.getBlanking(); },
         0x54,
         54,
         {0x54},
         0x54},
        {"skip",
         [](Object& o, std::uint32_t v) { o.setSkip(static_cast<std::uint8_t>(v)); },
         [](Object& o) { return o.getSkip(); },
         0x55,
         55,
         {0x55},
         0x55},
        {"vt factor",
         [](Object& o, std::uint32_t v) { o.setVtFactor(static_cast<std::uint8_t>(v)); },
         [](Object& o) { return o.getVtFactor(); },
         0x56,
         56,
         {0x56},
         0x56},
        {"vt limit",
         [](Object& o, std::uint32_t v) { o.setVtLimit(static_cast<std::uint8_t>(v)); },
         [](Object& o) { return o.getVtLimit(); },
         0x57,
         57,
         {0x57},
         0x57},
        {"shift",
         [](Object& o, std::uint32_t v) { o.setShift(static_cast<std::uint8_t>(v)); },
         [](Object& o) { return o.getShift(); },
         0x58,
         58,
         {0x58},
         0x58},
        {"scale",
         [](Object& o, std::uint32_t v) { o.setScale(static_cast<std::uint16_t>(v)); },
         [](Object& o) { return o.getScale(); },
         0xA1B2,
         59,
         {0xB2, 0xA1},
         0xA1B2},
        {"offset",
         [](Object& o, std::uint32_t v) { o.setOffset(v); },
         [](Object& o) { return o.getOffset(); },
         0x7F010203,
         61,
         {0x03, 0x02, 0x01},
         0x010203},
        {"inversion",
         [](Object& o, std::uint32_t v) { o.setInversion(static_cast<std::uint8_t>(v)); },
         [](Object& o) { return o.getInversion(); },
         0x64,
         64,
         {0x64},
         0x64},
        {"minimum",
         [](Object& o, std::uint32_t v) { o.setMinimum(static_cast<std::uint16_t>(v)); },
         [](Object& o) { return o.getMinimum(); },
         0x6566,
         65,
         {0x66, 0x65},
         0x6566},
        {"maximum",
         [](Object& o, std::uint32_t v) { o.setMaximum(static_cast<std::uint16_t>(v)); },
         [](Object& o) { return o.getMaximum(); },
         0x6768,
         67,
         {0x68, 0x67},
         0x6768},
        {"tccr1a",
         [](Object& o, std::uint32_t v) { o.setTccr1a(static_cast<std::uint8_t>(v)); },
         [](Object& o) { return o.getTccr1a(); },
         0x69,
         69,
         {0x69},
         0x69},
        {"tccr1b",
         [](Object& o, std::uint32_t v) { o.setTccrlb(static_cast<std::uint8_t>(v)); },
         [](Object& o) { return o.getTccrlb(); },
         0x70,
         70,
         {0x70},
         0x70},
        {"icr1",
         [](Object& o, std::uint32_t v) { o.setIcr1(static_cast<std::uint16_t>(v)); },
         [](Object& o) { return o.getIcr1(); },
         0x1234,
         71,
         {0x12, 0x34},
         0x1234},
        {"ocr1",
         [](Object& o, std::uint32_t v) { o.setOcr1(static_cast<std::uint16_t>(v)); },
         [](Object& o) { return o.getOcr1(); },
         0x7374,
         73,
         {0x73, 0x74},
         0x7374},
        {"ftccr1a",
         [](Object& o, std::uint32_t v) { o.setFtccr1a(static_cast<std::uint8_t>(v)); },
         [](Object& o) { return o.getFtccr1a(); },
         0x75,
         75,
         {0x75},
         0x75},
        {"ftccr1b",
         [](Object& o, std::uint32_t v) { o.setFtccr1b(static_cast<std::uint8_t>(v)); },
         [](Object& o) { return o.getFtccr1b(); },
         0x76,
         76,
         {0x76},
         0x76},
        {"ficr1",
         [](Object& o, std::uint32_t v) { o.setFicr1(static_cast<std::uint16_t>(v)); },
         [](Object& o) { return o.getFicr1(); },
         0x7778,
         77,
         {0x77, 0x78},
         0x7778},
        {"focr1a",
         [](Object& o, std::uint32_t v) { o.setFocr1a(static_cast<std::uint16_t>(v)); },
         [](Object& o) { return o.getFocr1a(); },
         0x7980,
         79,
         {0x79, 0x80},
         0x7980},
        {"focr1b",
         [](Object& o, std::uint32_t v) { o.setFocr1b(static_cast<std::uint16_t>(v)); },
         [](Object& o) { return o.getFocr1b(); },
         0x8182,
         81,
         {0x81, 0x82},
         0x8182},
    };
}

// Prefilled images show which bytes encodeEEPROM writes and which it leaves.
Image filled(std::uint8_t value) {
    Image image;
    image.fill(value);
    return image;
}

// Encoding writes every byte but 48 to 50, which keep the fill 0xEE. A fresh object's other fields
// are zero, so a stray byte from the field under test shows as a nonzero neighbour.
TEST(QBPWMObject, EachFieldEncodesIntoItsOwnBytesOnly) {
    for (const FieldCase& c : fieldCases()) {
        SCOPED_TRACE(c.name);
        Object object;
        c.set(object, c.value);
        Image image = filled(0xEE);
        ASSERT_EQ(object.encodeEEPROM(image), 1);
        for (std::size_t i = 0; i < image.size(); ++i) {
            const bool inField = i >= c.offset && i < c.offset + c.bytes.size();
            const bool unused = i >= 48 && i <= 50;
            std::uint8_t expected = 0; // every other field is zero on a new object
            if (inField)
                expected = c.bytes[i - c.offset];
            else if (unused)
                expected = 0xEE;
            EXPECT_EQ(image[i], expected) << "byte " << i;
        }
        // The object keeps the full value it was given: for the dates and offset, only the image
        // holds the truncated form.
        EXPECT_EQ(c.get(object), c.value) << "encoding changed the field";
    }
}

// Only the field's bytes are set; decoding must produce the value from those bytes and leave all
// other fields zero.
TEST(QBPWMObject, EachFieldDecodesFromItsOwnBytes) {
    for (const FieldCase& c : fieldCases()) {
        SCOPED_TRACE(c.name);
        Image image{};
        std::copy(c.bytes.begin(), c.bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(c.offset));
        Object object;
        ASSERT_EQ(object.decodeEEPROM(image), 1);
        EXPECT_EQ(c.get(object), c.decoded);
        // A neighbour of the field stays zero: the field read no byte too many.
        for (const FieldCase& other : fieldCases()) {
            // Skipping by offset excludes the case itself, since each offset occurs once in the
            // list.
            if (other.offset != c.offset) {
                EXPECT_EQ(other.get(object), 0u) << other.name;
            }
        }
    }
}

// A fresh object reports revision 0. These bytes are read by decodeEEPROM and written back
// unchanged by encodeEEPROM.
TEST(QBPWMObject, RevisionBytesComeOnlyFromTheImage) {
    Image image{};
    image[0] = 0xA0;
    image[1] = 0xB1;
    Object object;
    EXPECT_EQ(object.hardwareRev(), 0);
    ASSERT_EQ(object.decodeEEPROM(image), 1);
    EXPECT_EQ(object.hardwareRev(), 0xA0);
    EXPECT_EQ(object.revisionByte(), 0xB1);
    Image out{};
    ASSERT_EQ(object.encodeEEPROM(out), 1);
    EXPECT_EQ(out[0], 0xA0);
    EXPECT_EQ(out[1], 0xB1);
}

// The model text takes 36 bytes from 12. A longer text keeps its first 36 characters, and a
// shorter one is followed by zeros up to byte 47 even over a 0xEE fill. Byte 48 is left untouched.
// A longer text set first shows the new text replaces it completely.
TEST(QBPWMObject, ModelNumberText) {
    struct Case {
        const char* name;
        std::string set;
        std::string kept;
    };
    const std::string exact(36, 'M');
    const Case cases[] = {
        {"short", "LHM-0500", "LHM-0500"},
        {"empty", "", ""},
        {"exactly 36", exact, exact},
        {"longer than 36 keeps the first 36", exact + "XYZ", exact},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Object object;
        object.setModelNumber("AN-OLDER-AND-MUCH-LONGER-MODEL-TEXT");
        object.setModelNumber(c.set.c_str());
        EXPECT_EQ(std::string(object.getModelNumber()), c.kept);
        Image image = filled(0xEE);
        ASSERT_EQ(object.encodeEEPROM(image), 1);
        for (std::size_t i = 0; i < 36; ++i) {
            const auto expected = i < c.kept.size() ? static_cast<std::uint8_t>(c.kept[i]) : 0;
            EXPECT_EQ(image[12 + i], expected) << "model byte " << i;
        }
        EXPECT_EQ(image[48], 0xEE);
        Object decoded;
        ASSERT_EQ(decoded.decodeEEPROM(image), 1);
        EXPECT_EQ(std::string(decoded.getModelNumber()), c.kept);
    }
}

// Decoding stops at the first zero: "AB\0CD" gives "AB".
TEST(QBPWMObject, DecodedModelNumberStopsAtTheFirstZeroOrAfter36Bytes) {
    Image image = filled(0);
    std::memcpy(&image[12], "AB\0CD", 5);
    Object object;
    ASSERT_EQ(object.decodeEEPROM(image), 1);
    EXPECT_STREQ(object.getModelNumber(), "AB");

    // No terminator in the field: the text ends with the field, not in the cycle time.
    std::fill(image.begin() + 12, image.begin() + 48, 'Q');
    // 'R' at 48 and 'S' at 51 sit just past the field. A decode reading beyond 36 bytes would pick
    // them up.
    image[48] = 'R';
    image[51] = 'S';
    ASSERT_EQ(object.decodeEEPROM(image), 1);
    EXPECT_EQ(std::string(object.getModelNumber()), std::string(36, 'Q'));
}

// getModelNumber points into the object's own storage: the pointer taken before the second set
// reads SECOND afterwards.
TEST(QBPWMObject, GetModelNumberIsTheObjectsOwnText) {
    Object object;
    object.setModelNumber("FIRST");
    const char* text = object.getModelNumber();
    object.setModelNumber("SECOND");
    EXPECT_STREQ(text, "SECOND");
    std::string caller = "CALLER";
    object.setModelNumber(caller.c_str());
    // The setter copied the caller's text, so changing the caller's string does not reach the
    // object.
    caller[0] = 'X';
    EXPECT_STREQ(object.getModelNumber(), "CALLER") << "the setter copies";
}

// Any size but imageSize is refused with 0 by both directions. Sizes just below and above it, 0
// and 256 all leave the serial number, the model text and the buffer as they were.
TEST(QBPWMObject, ImagesOfAnotherSizeChangeNothing) {
    Object object;
    object.setSerialNumber(42);
    object.setModelNumber("KEEP");
    for (std::size_t size : {std::size_t{0}, std::size_t{82}, std::size_t{84}, std::size_t{256}}) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> image(size, 0x5A);
        EXPECT_EQ(object.decodeEEPROM(image), 0);
        EXPECT_EQ(object.getSerialNumber(), 42u);
        EXPECT_STREQ(object.getModelNumber(), "KEEP");
        EXPECT_EQ(object.encodeEEPROM(image), 0);
        EXPECT_EQ(image, std::vector<std::uint8_t>(size, 0x5A));
    }
}

// 200 random images from a fixed seed, so a failing round can be repeated.
TEST(QBPWMObject, RandomImagesSurviveDecodeAndEncode) {
    std::mt19937 random(20261215);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        Image source;
        for (auto& byte : source)
            byte = static_cast<std::uint8_t>(random());
        // Some images carry a shorter model number.
        const auto modelLength = static_cast<std::size_t>(random() % 40);
        if (modelLength < 36)
            source[12 + modelLength] = 0;
        Object object;
        ASSERT_EQ(object.decodeEEPROM(source), 1);

        // Encoding into two differently filled images separates bytes copied from the object from
        // bytes left from the fill.
        Image first = filled(0xC3);
        Image second = filled(0x3C);
        ASSERT_EQ(object.encodeEEPROM(first), 1);
        ASSERT_EQ(object.encodeEEPROM(second), 1);
        const std::size_t text = std::strlen(object.getModelNumber());
        for (std::size_t i = 0; i < source.size(); ++i) {
            // Bytes 48 to 50 are never written, so each image keeps its own fill there.
            if (i >= 48 && i <= 50) {
                EXPECT_EQ(first[i], 0xC3);
                EXPECT_EQ(second[i], 0x3C);
                continue;
            }
            // Bytes after the decoded text inside the model field come back zero. Every other byte
            // must equal the source.
            const bool behindTerminator = i >= 12 + text && i < 48;
            EXPECT_EQ(first[i], behindTerminator ? 0 : source[i]) << "byte " << i;
            EXPECT_EQ(second[i], first[i]) << "byte " << i;
        }
    }
}

// swapBytes changes the word in place, so swapping twice gives back 0x1234.
TEST(QBPWMObject, SwapBytesTurnsAWord) {
    Object object;
    std::uint16_t value = 0x1234;
    object.swapBytes(value);
    EXPECT_EQ(value, 0x3412);
    object.swapBytes(value);
    EXPECT_EQ(value, 0x1234);
}

// A component that would answer anything: the object must not use it.
class AnsweringComponent : public BaseComponent {
public:
    // Counts calls and always returns 1, so any success the object reported could have come from
    // this link.
    int executeCommand(int, const std::string&) override {
        ++calls;
        return 1;
    }
    int calls = 0;
};

// Probe's using-declaration makes the protected leaveProgrammingMode callable here. With a null
// link and with an answering one, every link operation returns 0, and readInternalVoltages leaves
// the caller's values as they were.
TEST(QBPWMObject, LinkOperationsReportFailureWhateverTheLink) {
    class Probe : public Object {
    public:
        using Object::leaveProgrammingMode;
    };
    AnsweringComponent component;
    for (BaseComponent* link :
         {static_cast<BaseComponent*>(nullptr), static_cast<BaseComponent*>(&component)}) {
        Probe object;
        // No link before init.
        EXPECT_EQ(object.linkComponent(), nullptr);
        object.init(link);
        // init stores the pointer as given, nullptr included.
        EXPECT_EQ(object.linkComponent(), link);
        CDWordArray values{7, 8};
        EXPECT_EQ(object.isConnected(), 0);
        EXPECT_EQ(object.readInternalVoltages(2, values), 0);
        EXPECT_EQ(values, (CDWordArray{7, 8}));
        EXPECT_EQ(object.leaveProgrammingMode(), 0);
        EXPECT_EQ(object.programFactoryBackup(), 0);
        EXPECT_EQ(object.verifyFactoryBackup(), 0);
        EXPECT_EQ(object.writeModelNumber(1), 0);
    }
    // Zero calls shows no operation passed anything to the link.
    EXPECT_EQ(component.calls, 0);
}

// reset leaves the scale and the model text as they were set.
TEST(QBPWMObject, ResetKeepsTheValues) {
    Object object;
    object.setScale(0x4321);
    object.setModelNumber("STAYS");
    object.reset();
    EXPECT_EQ(object.getScale(), 0x4321);
    EXPECT_STREQ(object.getModelNumber(), "STAYS");
}

} // namespace
