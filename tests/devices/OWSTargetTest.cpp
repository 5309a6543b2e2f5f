// The programming targets on a link without a wire (the sensor firmware in
// process, answers scripted where a test needs a refusal): identity fields,
// images, incremental writes and the failures that must leave images alone.
#include "devices/Catalogue.h"
#include "devices/OWSTargetHVDO.h"
#include "devices/OWSTargetLVDO.h"
#include "electronics/FirmwareLink.h"

#include "core/HostStrings.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

using electronicstest::FirmwareLink;

namespace {

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

// EEPROM writes among the link's requests, as (address, value).
std::vector<std::pair<int, int>> eepromWrites(const FirmwareLink& link) {
    std::vector<std::pair<int, int>> out;
    for (const std::string& w : link.writes) {
        if (w.size() == 4 && w[0] == 'E')
            out.emplace_back(static_cast<unsigned char>(w[1]) << 8 | static_cast<unsigned char>(w[2]),
                             static_cast<unsigned char>(w[3]));
    }
    return out;
}

class TargetFixture : public ::testing::Test {
protected:
    void SetUp() override {
        lvdo.reset();
        lvdo.init(&link);
    }
    // The link's messages since the last call.
    CStringArray messages() {
        CStringArray out;
        link.getMessages(&out);
        return out;
    }
    // One output, type 11, 50 mm + 300 mm, 0 to 10: the first worked example.
    void calculateFirstExample() {
        lvdo.setDisplacementSetpoints(50, 300);
        lvdo.setAnalogSetpoints(0, 10);
        ASSERT_EQ(lvdo.calculateAnalog(), 1) << lvdo.lastMessage();
    }
    std::string workingText() {
        std::string text;
        lvdo.getEepromImageText(OWSTargetXVDO::workingImage, text);
        return text;
    }

    FirmwareLink link;
    OWSTargetLVDO lvdo;
};

constexpr const char* firstExample = "009F,0178,00A0,0100,0170,03B1,0170,03B1,0451,0861,0451,0861,3E80,01DF";
constexpr const char* neverRead = "FFFF,FFFF,FFFF,FFFF,FFFF,FFFF,FFFF,FFFF,FFFF,FFFF,FFFF,FFFF,FFFF,FFFF";

TEST_F(TargetFixture, ModelNumberIsStoredUpperCaseWithItsEndMark) {
    ASSERT_EQ(lvdo.writeModelNumber("ab12"), 1);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(link.firmware.eeprom(0x48 + i), (std::array<int, 5>{0x41, 0x42, 0x31, 0x32, 0xFF}[i])) << i;
    std::string text;
    ASSERT_EQ(lvdo.readModelNumber(text), 1);
    EXPECT_EQ(text, "AB12");

    // Twenty-five characters fill the area without an end mark; the read stops at 0x60.
    const std::string full = "ABCDEFGHIJKLMNOPQRSTUVWXY";
    link.firmware.setEeprom(0x61, 'Z');
    ASSERT_EQ(lvdo.writeModelNumber(full), 1);
    EXPECT_EQ(link.firmware.eeprom(0x60), 'Y');
    ASSERT_EQ(lvdo.readModelNumber(text), 1);
    EXPECT_EQ(text, full);

    // Refused before anything is sent.
    link.writes.clear();
    EXPECT_EQ(lvdo.writeModelNumber(full + "Z"), 0);
    EXPECT_EQ(lvdo.writeModelNumber("AB-12"), 0);
    EXPECT_TRUE(link.writes.empty());
    EXPECT_EQ(messages(), (CStringArray{hostString(1142) + ": " + hostString(89) + ": " + hostString(1144),
                                        hostString(1142) + ": " + hostString(1143)}));
    // A byte that is no letter or digit fails the read and keeps the caller's text.
    link.firmware.setEeprom(0x49, '-');
    text = "kept";
    EXPECT_EQ(lvdo.readModelNumber(text), 0);
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(messages(), CStringArray{hostString(1141) + ": " + hostString(1143)});
}

TEST_F(TargetFixture, SerialNumberIsWrittenLeastSignificantByteFirst) {
    ASSERT_EQ(lvdo.writeSerialNumber("12345678"), 1); // 0x00BC614E
    EXPECT_EQ(eepromWrites(link),
              (std::vector<std::pair<int, int>>{{0x07, 0x4E}, {0x06, 0x61}, {0x05, 0xBC}, {0x04, 0x00}}));
    std::string text;
    ASSERT_EQ(lvdo.readSerialNumber(text), 1);
    EXPECT_EQ(text, "12345678");
    ASSERT_EQ(lvdo.writeSerialNumber(""), 1);
    ASSERT_EQ(lvdo.readSerialNumber(text), 1);
    EXPECT_EQ(text, "");
    // A number above 2^31 that some other tool left reads unsigned.
    link.firmware.setEeprom(0x04, 0x80);
    link.firmware.setEeprom(0x05, 0x00);
    link.firmware.setEeprom(0x06, 0x00);
    link.firmware.setEeprom(0x07, 0x01);
    ASSERT_EQ(lvdo.readSerialNumber(text), 1);
    EXPECT_EQ(text, "2147483649");

    link.writes.clear();
    EXPECT_EQ(lvdo.writeSerialNumber("123456789"), 0);
    EXPECT_EQ(lvdo.writeSerialNumber("12a4"), 0);
    EXPECT_TRUE(link.writes.empty());
    EXPECT_EQ(messages(),
              (CStringArray{hostString(1115) + ": " + hostString(1144), formatHostMessage(1145, "12a4")}));
}

TEST_F(TargetFixture, DatesTestedAreCheckedAndStoredAsOneNumber) {
    struct Case {
        const char* text;
        int stored; // -1: refused with host message 1146
        const char* readBack;
    };
    const Case cases[] = {
        {"2014/3/5", 140305, "2014/03/05"}, // 0x02 0x24 0x11
        {"14-3-5", 140305, "2014/03/05"},
        {"7/12/31", 71231, "2007/12/31"},
        {"2098-01-01", 980101, "2098/01/01"},
        {"0/1/1", 101, "2000/01/01"},
        {"", 0xFFFFFF, ""},
        {"2014/13/5", -1, nullptr},
        {"2014/3/32", -1, nullptr},
        {"2014/0/5", -1, nullptr},
        {"2099/1/1", -1, nullptr}, // year 99
        {"1999/1/1", -1, nullptr},
        {"201/3/5", -1, nullptr},    // first separator at 3
        {"2014/123/5", -1, nullptr}, // three-digit month
        {"2014/3/", -1, nullptr},
        {"2014/3/5x", -1, nullptr},
        {"2014.3.5", -1, nullptr},
        {"20143/5", -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        link.writes.clear();
        if (c.stored < 0) {
            EXPECT_EQ(lvdo.writeDateTested(c.text), 0);
            EXPECT_TRUE(link.writes.empty());
            EXPECT_EQ(messages(), CStringArray{formatHostMessage(1146, c.text)});
            continue;
        }
        ASSERT_EQ(lvdo.writeDateTested(c.text), 1);
        EXPECT_EQ(eepromWrites(link),
                  (std::vector<std::pair<int, int>>{
                      {1, c.stored >> 16 & 0xFF}, {2, c.stored >> 8 & 0xFF}, {3, c.stored & 0xFF}}));
        std::string text = "x";
        ASSERT_EQ(lvdo.readDateTested(text), 1);
        EXPECT_EQ(text, c.readBack);
    }
    ASSERT_EQ(lvdo.writeDateTested("2014/3/5"), 1);
    EXPECT_EQ(link.firmware.eeprom(1), 0x02);
    EXPECT_EQ(link.firmware.eeprom(2), 0x24);
    EXPECT_EQ(link.firmware.eeprom(3), 0x11);
}

TEST_F(TargetFixture, ImageTextsSetAndRefused) {
    EXPECT_EQ(workingText(), neverRead);
    ASSERT_EQ(lvdo.setEepromImageText(OWSTargetXVDO::backupImage, firstExample), 1);
    std::string text;
    ASSERT_EQ(lvdo.getEepromImageText(OWSTargetXVDO::backupImage, text), 1);
    EXPECT_EQ(text, firstExample);
    EXPECT_EQ(workingText(), neverRead);

    const std::string shortText = std::string(firstExample).substr(0, 68);
    EXPECT_EQ(lvdo.setEepromImageText(OWSTargetXVDO::backupImage, shortText), 0);
    ASSERT_EQ(lvdo.getEepromImageText(OWSTargetXVDO::backupImage, text), 1);
    EXPECT_EQ(text, firstExample);
    EXPECT_EQ(messages(), CStringArray{formatHostMessage(1147, shortText)});

    // An image that holds no 28 bytes is not written.
    EXPECT_EQ(lvdo.writeEepromImage(OWSTargetXVDO::workingImage), 0);
    EXPECT_EQ(lvdo.writeTrimParameters(), 0);
    EXPECT_TRUE(link.writes.empty());
    EXPECT_EQ(messages().front(), hostString(1142) + ": " + hostString(1148) + ": " + neverRead);
    EXPECT_EQ(lvdo.writeEepromImage(3), 0);
}

TEST_F(TargetFixture, ImagesReadAndWrittenAtTheirAddresses) {
    ASSERT_NO_FATAL_FAILURE(calculateFirstExample());
    ASSERT_EQ(lvdo.writeEepromImage(OWSTargetXVDO::workingImage), 1);
    const auto writes = eepromWrites(link);
    ASSERT_EQ(writes.size(), 28u);
    EXPECT_EQ(writes.front(), (std::pair<int, int>{0x10, 0x9F}));
    EXPECT_EQ(writes.back(), (std::pair<int, int>{0x2B, 0x01}));

    // The backup: a copy of the working image's text, written from 0x2C.
    ASSERT_EQ(lvdo.programFactoryBackup(), 1);
    EXPECT_EQ(link.firmware.eeprom(0x2C), 0x9F);
    EXPECT_EQ(link.firmware.eeprom(0x47), 0x01);
    ASSERT_EQ(lvdo.verifyFactoryBackup(), 1);

    // A sensor whose backup differs fails the verification and says both texts.
    link.firmware.setEeprom(0x2C, 0x9E);
    EXPECT_EQ(lvdo.verifyFactoryBackup(), 0);
    const std::string changed = "009E" + std::string(firstExample).substr(4);
    EXPECT_EQ(messages(),
              CStringArray{hostString(1117) + " " + firstExample + ": " + hostString(1118) + " " + changed});

    // A read cut short keeps the image as it was.
    OWSTargetLVDO fresh;
    fresh.init(&link);
    ASSERT_EQ(fresh.readEepromImage(OWSTargetXVDO::backupImage), 1);
    link.scripted.push_back(bytes({'e', 0x00}));
    EXPECT_EQ(fresh.readEepromImage(OWSTargetXVDO::backupImage), 0);
    std::string text;
    fresh.getEepromImageText(OWSTargetXVDO::backupImage, text);
    EXPECT_EQ(text, changed);
    EXPECT_EQ(messages(), CStringArray{hostString(1141) + ": " + hostString(1149) + ": " + hostString(1118)});
}

TEST_F(TargetFixture, IncrementalWritesSendWhatTheSensorHasNotAcknowledged) {
    ASSERT_NO_FATAL_FAILURE(calculateFirstExample());
    // A new link: every byte.
    ASSERT_EQ(lvdo.writeTrimParameters(), 1);
    EXPECT_EQ(eepromWrites(link).size(), 28u);
    // Nothing changed: nothing sent.
    link.writes.clear();
    ASSERT_EQ(lvdo.writeTrimParameters(), 1);
    EXPECT_TRUE(link.writes.empty());
    // A new cycle time changes T12 only (bytes 24 and 25).
    ASSERT_EQ(lvdo.setCycleTime(3e-3), 1); // 24000 = 0x5DC0
    ASSERT_EQ(lvdo.writeTrimParameters(), 1);
    EXPECT_EQ(eepromWrites(link), (std::vector<std::pair<int, int>>{{0x28, 0xC0}, {0x29, 0x5D}}));

    // The sensor refuses the low byte of the next change: the write stops there,
    // and the next incremental write sends that byte again.
    ASSERT_EQ(lvdo.setCycleTime(2.5e-3), 1); // 20000 = 0x4E20
    link.writes.clear();
    link.scripted.push_back(bytes({'E', 0x00, 0x28, 0x20, 0x15}));
    EXPECT_EQ(lvdo.writeTrimParameters(), 0);
    EXPECT_EQ(messages(), CStringArray{hostString(1142) + ": " + hostString(1149) + ": " + hostString(1117)});
    EXPECT_EQ(link.firmware.eeprom(0x28), 0xC0); // the refused byte never arrived
    EXPECT_EQ(lvdo.writtenRecord()[24], -1);
    link.writes.clear();
    ASSERT_EQ(lvdo.writeTrimParameters(), 1);
    EXPECT_EQ(eepromWrites(link), (std::vector<std::pair<int, int>>{{0x28, 0x20}, {0x29, 0x4E}}));
    EXPECT_EQ(link.firmware.eeprom(0x28), 0x20);

    // Binding the link again (another sensor may be there) and reset both
    // forget what was acknowledged.
    lvdo.init(&link);
    link.writes.clear();
    ASSERT_EQ(lvdo.writeTrimParameters(), 1);
    EXPECT_EQ(eepromWrites(link).size(), 28u);
}

TEST_F(TargetFixture, ReadingTheWorkingImageReplacesTheRecord) {
    // A sensor that already holds the first example but for T12.
    ASSERT_NO_FATAL_FAILURE(calculateFirstExample());
    ASSERT_EQ(lvdo.writeEepromImage(OWSTargetXVDO::workingImage), 1);
    link.firmware.setEeprom(0x28, 0x00);
    OWSTargetLVDO other;
    other.init(&link);
    other.setDisplacementSetpoints(50, 300);
    other.setAnalogSetpoints(0, 10);
    ASSERT_EQ(other.readEepromImage(OWSTargetXVDO::workingImage), 1);
    EXPECT_NEAR(other.getCycleTime(), 0x3E00 / 8e6, 1e-12);
    ASSERT_EQ(other.calculateAnalog(), 1);
    link.writes.clear();
    ASSERT_EQ(other.writeTrimParameters(), 1);
    EXPECT_EQ(eepromWrites(link), (std::vector<std::pair<int, int>>{{0x28, 0x80}}));
    // reset forgets it as well.
    other.reset();
    other.setDisplacementSetpoints(50, 300);
    other.setAnalogSetpoints(0, 10);
    ASSERT_EQ(other.calculateAnalog(), 1);
    link.writes.clear();
    ASSERT_EQ(other.writeTrimParameters(), 1);
    EXPECT_EQ(eepromWrites(link).size(), 28u);
}

TEST_F(TargetFixture, FailedCalculationsAndCorrectionsKeepTheImage) {
    ASSERT_NO_FATAL_FAILURE(calculateFirstExample());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<int(OWSTargetLVDO&)> run;
        std::string message;
    };
    const std::string image = firstExample;
    const Case cases[] = {
        {"correct a non-finite measurement", [nan](OWSTargetLVDO& t) { return t.correct(nan, 9.8); },
         hostString(179) + ": " + image},
        {"correct to equal outputs", [](OWSTargetLVDO& t) { return t.correct(5, 5); },
         hostString(1093) + ": " + image},
        {"negative cycle time", [](OWSTargetLVDO& t) { return t.setCycleTime(-1e-3); },
         hostString(179) + ": " + image},
        {"non-finite cycle time", [nan](OWSTargetLVDO& t) { return t.setCycleTime(nan); },
         hostString(179) + ": " + image},
        {"cycle time beyond 16 bits", [](OWSTargetLVDO& t) { return t.setCycleTime(10e-3); },
         formatHostMessage(1175, 80000, 2145, 65535) + ": " + image},
        {"cycle time shorter than the windows", [](OWSTargetLVDO& t) { return t.setCycleTime(0.2e-3); },
         formatHostMessage(1175, 1600, 2145, 65535) + ": " + image},
        {"non-finite position",
         [nan](OWSTargetLVDO& t) {
             t.setDisplacementSetpoints(nan, 300);
             return t.calculateAnalog();
         },
         hostString(179) + ": " + image},
        {"equal output values",
         [](OWSTargetLVDO& t) {
             t.setAnalogSetpoints(5, 5);
             return t.calculateAnalog();
         },
         hostString(1093) + ": " + image},
        {"equal output values, then a correction", [](OWSTargetLVDO& t) { return t.correct(4.9, 5.2); },
         hostString(1093) + ": " + image},
        {"unknown output type", [](OWSTargetLVDO& t) { return t.setOutputType(5); },
         hostString(179) + ": output type 5"},
    };
    const auto before = lvdo.getOffsetGain(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.run(lvdo), 0);
        EXPECT_EQ(workingText(), firstExample);
        EXPECT_EQ(lvdo.getOffsetGain(1).offset, before.offset);
        EXPECT_EQ(lvdo.getOffsetGain(1).gain, before.gain);
        EXPECT_EQ(messages(), CStringArray{c.message});
        EXPECT_EQ(lvdo.lastMessage(), c.message);
    }
    EXPECT_EQ(lvdo.getOutputType(), 11);
}

TEST_F(TargetFixture, CorrectionRebuildsTheImage) {
    ASSERT_NO_FATAL_FAILURE(calculateFirstExample());
    // Worked in Python from the correction and register formulas: P' = 15.4446773735 us,
    // G' = 69.9877568871 us give T4 = 256 + round(123.557) = 380, T5 = 380 + round(559.902) = 940.
    ASSERT_EQ(lvdo.correct(0.1, 9.8), 1) << lvdo.lastMessage();
    EXPECT_EQ(workingText(), "009F,0178,00A0,0100,017C,03AC,017C,03AC,044C,085C,044C,085C,3E80,01DF");
    EXPECT_NEAR(lvdo.getOffsetGain(2).offset, 1.54446773735e-05, 1e-15);
}

TEST(OwsTargetSetPoints, SpanSelectsTimingAndResetRestoresDefaults) {
    OWSTargetLVDO lvdo;
    lvdo.reset();
    EXPECT_EQ(lvdo.libraryTypeLoaded(), 1);
    EXPECT_EQ(lvdo.getOutputType(), 11);
    lvdo.setAnalogSetpoints(0, 10);
    // 2540.0 mm keeps the 2 ms cycle, 2540.1 mm takes 4 ms.
    lvdo.setDisplacementSetpoints(0, 2540.0);
    ASSERT_EQ(lvdo.calculateAnalog(), 1) << lvdo.lastMessage();
    EXPECT_DOUBLE_EQ(lvdo.getCycleTime(), 2e-3);
    lvdo.setDisplacementSetpoints(0, 2540.1);
    ASSERT_EQ(lvdo.calculateAnalog(), 1) << lvdo.lastMessage();
    EXPECT_DOUBLE_EQ(lvdo.getCycleTime(), 4e-3);
    double start = 0;
    double span = 0;
    lvdo.getDisplacementSetpoints(start, span);
    EXPECT_DOUBLE_EQ(span, 2540.1);
    // A cycle time set later survives the next calculation.
    ASSERT_EQ(lvdo.setCycleTime(5e-3), 1);
    ASSERT_EQ(lvdo.calculateAnalog(), 1);
    EXPECT_DOUBLE_EQ(lvdo.getCycleTime(), 5e-3);
    lvdo.reset();
    EXPECT_DOUBLE_EQ(lvdo.getCycleTime(), 0.0);
    lvdo.getAnalogSetpoints(start, span);
    EXPECT_EQ(start, 0.0);
    EXPECT_EQ(span, 0.0);
}

TEST(OwsTargetTwoOutputs, ChargePumpAndHardwareControlByte) {
    FirmwareLink link;
    OWSTargetHVDO hvdo;
    hvdo.reset();
    hvdo.init(&link);
    struct Case {
        int stages;
        int code; // -1: refused
    };
    const Case cases[] = {{1, 0}, {2, 2}, {4, 3}, {3, -1}, {0, -1}, {8, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stages);
        link.writes.clear();
        if (c.code < 0) {
            EXPECT_EQ(hvdo.setChargePumpStages(c.stages), 0);
            EXPECT_EQ(hvdo.lastMessage(), formatHostMessage(1203, c.stages));
            continue;
        }
        ASSERT_EQ(hvdo.setChargePumpStages(c.stages), 1);
        ASSERT_EQ(hvdo.writeHardwareControlByte(), 1);
        EXPECT_EQ(eepromWrites(link), (std::vector<std::pair<int, int>>{{0x08, c.code}}));
    }
    // A refusal keeps the code that was set; the write's failure names the byte.
    EXPECT_EQ(hvdo.chargePumpCode(), 3);
    link.scripted.push_back(bytes({'E', 0x00, 0x08, 0x03, 0x15}));
    EXPECT_EQ(hvdo.writeHardwareControlByte(), 0);
    EXPECT_EQ(hvdo.lastMessage(), hostString(1142) + ": " + hostString(1149) + ": " + hostString(1202));
    hvdo.reset();
    EXPECT_EQ(hvdo.chargePumpCode(), 0);
}

TEST(OwsTargetTwoOutputs, OutputsAreCalculatedAndCorrectedApart) {
    OWSTargetHVDO hvdo;
    hvdo.reset();
    EXPECT_EQ(hvdo.getOutputType(), 11);
    // Output 1 as the "two outputs, type 11" worked example, output 2 the same
    // range falling. Worked in Python from the formulas: P1 = -8.185026672 us,
    // P2 = -47.104988892 us (the 2.3 offset term), G1 = G2 = 228.770330525 us;
    // both P below zero, so base = 12 us + 47.105 us: T3 = round(79.105 us x 8 MHz) = 633,
    // T4 = 633 - 65 = 568, T6 = 633 - 377 = 256; byte 26 = 0x5A (output 1 rising only,
    // ranges 2 and 2).
    hvdo.setDisplacementSetpointsDual(50, 300, 50, 300);
    hvdo.setAnalogSetpointsDual(0, 10, 10, 0);
    ASSERT_EQ(hvdo.calculateAnalog(), 1) << hvdo.lastMessage();
    const auto first = hvdo.getOffsetGain(1);
    const auto second = hvdo.getOffsetGain(2);
    EXPECT_NEAR(first.offset, -8.185026672003894e-06, 1e-15);
    EXPECT_NEAR(second.offset, -4.710498889220783e-05, 1e-15);
    EXPECT_NEAR(second.gain, 0.0002287703305248417, 1e-15);
    std::string text;
    hvdo.getTrimParameterString(text);
    EXPECT_EQ(text, "0218,02F1,0219,0279,0238,095E,0100,0826,09FE,0E0E,08C6,0E0E,3E80,015A");

    // Correcting output 2 leaves output 1's times alone.
    ASSERT_EQ(hvdo.correctDual(9.8, 0.3, 2), 1) << hvdo.lastMessage();
    EXPECT_EQ(hvdo.getOffsetGain(1).offset, first.offset);
    EXPECT_NE(hvdo.getOffsetGain(2).offset, second.offset);
    EXPECT_EQ(hvdo.correctDual(9.8, 0.3, 3), 0);
}

TEST(OwsTargetTwoOutputs, ShortestCycleTimeIsUsable) {
    // Worked in Python: type 11, 50 mm + 300 mm, 0 -> 10 on both outputs:
    // P = -8.185 us, G = 228.770 us; P <= 0 so base = 21.5 us + 8.185 us;
    // P + base + G + 20 + 141 + 20 us = 431.270330525 us (3450 counts).
    // Type 1, 100 mm + 1000 mm, 4 -> 20: 557.92432196 us.
    struct Case {
        int type;
        double start;
        double span;
        double from;
        double to;
        double cycle;
    };
    const Case cases[] = {{11, 50, 300, 0, 10, 431.270330525e-6}, {1, 100, 1000, 4, 20, 557.92432196e-6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        OWSTargetHVDO hvdo;
        hvdo.reset();
        hvdo.setOutputType(c.type);
        hvdo.setDisplacementSetpointsDual(c.start, c.span, c.start, c.span);
        hvdo.setAnalogSetpointsDual(c.from, c.to, c.from, c.to);
        // Before any calculation: computed, not stored, offsets decide.
        EXPECT_NEAR(hvdo.calculateCycletime(), c.cycle, 1e-15);
        ASSERT_EQ(hvdo.calculateAnalog(), 1);
        EXPECT_NEAR(hvdo.calculateCycletime(), c.cycle, 1e-15);
        ASSERT_EQ(hvdo.setCycleTime(hvdo.calculateCycletime()), 1) << hvdo.lastMessage();
        EXPECT_NEAR(hvdo.getCycleTime(), c.cycle, 0.5 / 8e6);
    }
}

} // namespace

namespace {

TEST(OwsTargetCatalogue, BothTargetsAreMadeByTheirExactNames) {
    const std::unique_ptr<CObject> lvdo(stationdevices::createCatalogueObject("OWSTargetLVDO"));
    const std::unique_ptr<CObject> hvdo(stationdevices::createCatalogueObject("OWSTargetHVDO"));
    EXPECT_NE(dynamic_cast<OWSTargetLVDO*>(lvdo.get()), nullptr);
    EXPECT_NE(dynamic_cast<OWSTargetHVDO*>(hvdo.get()), nullptr);
    EXPECT_EQ(dynamic_cast<OWSTargetLVDO*>(hvdo.get()), nullptr);
    const std::unique_ptr<CObject> wrongCase(stationdevices::createCatalogueObject("owstargetlvdo"));
    EXPECT_EQ(wrongCase, nullptr);
    const std::unique_ptr<CObject> base(stationdevices::createCatalogueObject("OWSTargetXVDO"));
    EXPECT_EQ(base, nullptr);
}

} // namespace
