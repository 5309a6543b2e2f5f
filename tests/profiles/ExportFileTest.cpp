// The export writers on real files: the binary linearity and KY files read
// back byte by byte at their offsets, the comma-separated file against golden
// files, free names, replacing, refusals before anything is written, a full
// file system (a child process with a small file size limit) and a German
// locale.
#include "core/HostStrings.h"
#include "profiles/BaseResult.h"
#include "profiles/DUTInfo.h"
#include "profiles/DataBuffer.h"
#include "profiles/OstrelRazezavKYDataFile.h"
#include "profiles/OstrelRazezavLinearityFile.h"
#include "profiles/TextExportFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Reads the file as raw bytes. A missing file gives an empty string.
std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Replaces the file's contents.
void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Little-endian fields read back from a file's bytes.
std::uint32_t u32At(const std::string& bytes, std::size_t offset) {
    // Bytes are taken from the highest address down, so the byte at offset ends up lowest. For
    // example, 08 00 00 00 reads as 8.
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes.at(offset + static_cast<std::size_t>(i)));
    }
    return value;
}
// The 32 bits are reinterpreted, so ff ff ff ff reads as -1.
std::int32_t i32At(const std::string& bytes, std::size_t offset) {
    return static_cast<std::int32_t>(u32At(bytes, offset));
}
// The eight little-endian bytes are assembled like u32At and reinterpreted as an IEEE double
// without conversion.
double f64At(const std::string& bytes, std::size_t offset) {
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) {
        bits = (bits << 8) | static_cast<unsigned char>(bytes.at(offset + static_cast<std::size_t>(i)));
    }
    return std::bit_cast<double>(bits);
}
// Reads count consecutive 8-byte doubles starting at offset.
std::vector<double> pointsAt(const std::string& bytes, std::size_t offset, int count) {
    std::vector<double> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(f64At(bytes, offset + 8 * static_cast<std::size_t>(i)));
    }
    return out;
}
// Two lowercase digits per byte in file order, so the tests' hex strings show bytes as stored, not
// as numbers.
std::string hexAt(const std::string& bytes, std::size_t offset, std::size_t size) {
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        static constexpr char digits[] = "0123456789abcdef";
        const auto byte = static_cast<unsigned char>(bytes.at(offset + i));
        out += digits[byte >> 4];
        out += digits[byte & 0x0F];
    }
    return out;
}

// For example, ramp(4, 10.0, 10.0) gives 10, 20, 30, 40.
std::vector<double> ramp(int count, double start, double step) {
    std::vector<double> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(start + step * i);
    }
    return out;
}

// putArray replaces the buffer's contents, so filling twice keeps only the second set of points.
void fill(DataBuffer& buffer, const std::vector<double>& points) {
    buffer.putArray(points.data(), static_cast<int>(points.size()));
}

// A result with its description, unit and value set the way readConfig and
// setValue would.
class NamedResult : public BaseResult {
public:
    NamedResult(const std::string& text, int unitCode, double v) : BaseResult(nullptr) {
        description = text;
        enabled = 1;
        setUnit(unitCode);
        setValue(v);
    }
};

// Every file in `dir` (names only), to show what a writer left behind.
std::set<std::string> filesIn(const fs::path& dir) {
    std::set<std::string> names;
    // Not recursive: a subfolder shows up as one name. Comparing these sets proves a writer left
    // no temporary or partial file behind.
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Each test gets a fresh scratch folder. It also gets host strings 9001 and 9002, which give
// buffers their names in the comma-separated headers, and a record that setInfo and the text
// export read.
class ExportFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "exportfile-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        setHostString(9001, "Position");
        setHostString(9002, "Output");
        record.serialNumber = "SN-0042";
        record.salesOrder = "SO-7";
        record.modelNumber = "RH-M-0500M-D70-1-A01";
        record.strokeLength = 254.0;
    }
    // The host strings are shared, so they are cleared for other tests.
    void TearDown() override {
        resetHostStrings();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    // Returns a string because the writers take their file names as strings.
    std::string path(const std::string& name) const { return (dir / name).string(); }

    fs::path dir;
    DUTInfo record;
};

// ---- Linearity file (.slf) ------------------------------------------------------

class LinearityFileTest : public ExportFileTest {
protected:
    // The reference has 10 points and the deviation 8, so the tests below show which count the
    // writer uses.
    void SetUp() override {
        ExportFileTest::SetUp();
        fill(reference, ramp(10, 0.0, 25.0));
        fill(deviation, ramp(8, -0.5, 0.125));
        file.referenceData = &reference;
        file.deviationData = &deviation;
    }
    DataBuffer reference;
    DataBuffer deviation;
    OstrelRazezavLinearityFile file;
};

// The layout checked below is: a 4-byte tag and a 4-byte format at 0, four 64-byte text fields
// from 8, 16 free bytes at 264, three doubles at 280, 288 and 296, the point count at 304, and
// from 308 three arrays of n doubles (reference, DUT, deviation). That gives 308 + 24 * 8 = 500
// bytes.
TEST_F(LinearityFileTest, FieldsLieAtTheirOffsetsLittleEndian) {
    file.setInfo(&record, 5.0);
    file.salesOrder = std::string(64, 'S');                  // exactly fills its field
    file.serialNumber = std::string(60, 'N') + "0123456789"; // 70 characters: first 64 kept
    file.furtherText = "note";                               // short: zero-padded
    for (unsigned char i = 0; i < 16; ++i) {
        file.furtherBlock[i] = static_cast<unsigned char>(0xF0 + i);
    }
    file.furtherValue = -2.5;

    // The writer appends ".slf" to the given name.
    ASSERT_EQ(file.write(path("lin")), 1) << file.message;
    const std::string bytes = readBytes(path("lin.slf"));

    // n = 8: the deviation data is shorter than the reference data.
    ASSERT_EQ(bytes.size(), 500u);
    EXPECT_EQ(bytes.substr(0, 4), "!RSO");
    EXPECT_EQ(u32At(bytes, 0), 0x4F535221u);
    EXPECT_EQ(hexAt(bytes, 4, 4), "00000000");
    // The model number comes from the record through setInfo. Text shorter than its field is
    // padded with zero bytes.
    EXPECT_EQ(bytes.substr(8, 64), std::string("RH-M-0500M-D70-1-A01") + std::string(44, '\0'));
    EXPECT_EQ(bytes.substr(72, 64), std::string(64, 'S'));
    EXPECT_EQ(bytes.substr(136, 64), std::string(60, 'N') + "0123");
    EXPECT_EQ(bytes.substr(200, 64), std::string("note") + std::string(60, '\0'));
    EXPECT_EQ(hexAt(bytes, 264, 16), "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    EXPECT_EQ(hexAt(bytes, 280, 8), "00000000000004c0"); // -2.5
    EXPECT_EQ(hexAt(bytes, 288, 8), "0000000000d8b340"); // 25400 / 5 = 5080
    EXPECT_EQ(hexAt(bytes, 296, 8), "0000000000c06f40"); // 254 mm
    EXPECT_EQ(hexAt(bytes, 304, 4), "08000000");
    EXPECT_EQ(file.pointCount, 8);

    // Only the first 8 of the 10 reference points are written.
    const std::vector<double> ref = ramp(8, 0.0, 25.0);
    const std::vector<double> dev = ramp(8, -0.5, 0.125);
    std::vector<double> sums;
    for (std::size_t i = 0; i < 8; ++i) {
        sums.push_back(ref[i] + dev[i]);
    }
    EXPECT_EQ(pointsAt(bytes, 308, 8), ref);
    // No DUT data was set, so the writer makes it as reference plus deviation, point by point.
    EXPECT_EQ(pointsAt(bytes, 308 + 64, 8), sums);
    EXPECT_EQ(pointsAt(bytes, 308 + 128, 8), dev);
}

// A non-zero value gives scale = 25400 / value; for example, -2 gives -12700. 0 gives the fixed
// 9999.99. The four record fields are copied in every case.
TEST_F(LinearityFileTest, SetInfoScalesOnlyByANonZeroValueAndCopiesTheRecord) {
    struct Case {
        double value;
        double scale;
    } cases[] = {{0.0, 9999.99}, {5.0, 5080.0}, {-2.0, -12700.0}};
    for (const Case& c : cases) {
        OstrelRazezavLinearityFile info;
        info.setInfo(&record, c.value);
        EXPECT_EQ(info.scale, c.scale) << c.value;
        EXPECT_EQ(info.serialNumber, "SN-0042");
        EXPECT_EQ(info.salesOrder, "SO-7");
        EXPECT_EQ(info.modelNumber, "RH-M-0500M-D70-1-A01");
        EXPECT_EQ(info.strokeLength, 254.0);
    }
    OstrelRazezavLinearityFile none;
    none.serialNumber = "kept";
    // A null record leaves the fields as they were, but the scale is still set.
    none.setInfo(nullptr, 0.0);
    EXPECT_EQ(none.serialNumber, "kept");
    EXPECT_EQ(none.scale, 9999.99);
}

TEST_F(LinearityFileTest, DUTDataSetByTheTestIsWrittenAsGivenAndAMadeOneIsReused) {
    DataBuffer given;
    fill(given, ramp(9, 100.0, 1.0));
    file.dutData = &given;
    // Only the first 8 of the 9 given points are written, since n = 8. The given buffer stays the
    // caller's, so ownsDUTData stays 0.
    ASSERT_EQ(file.write(path("given")), 1) << file.message;
    EXPECT_EQ(pointsAt(readBytes(path("given.slf")), 308 + 64, 8), ramp(8, 100.0, 1.0));
    EXPECT_EQ(file.ownsDUTData, 0);

    OstrelRazezavLinearityFile made;
    made.referenceData = &reference;
    made.deviationData = &deviation;
    ASSERT_EQ(made.write(path("made")), 1) << made.message;
    ASSERT_NE(made.dutData, nullptr);
    EXPECT_EQ(made.ownsDUTData, 1);
    DataBuffer* first = made.dutData;
    // The second write reuses the DUT buffer made by the first and, since made.slf exists, goes to
    // made_1.slf with identical bytes.
    ASSERT_EQ(made.write(path("made")), 1) << made.message;
    EXPECT_EQ(made.dutData, first);
    EXPECT_EQ(readBytes(path("made.slf")), readBytes(path("made_1.slf")));
}

// The "_n" suffix goes before the last dot of the file name itself. The dot in the folder name
// "runs.v2" does not count, and a name that already has an extension, ".dat", keeps it.
TEST_F(LinearityFileTest, FreeNamesCountBeforeTheLastDotOfTheFileNameOnly) {
    fs::create_directory(dir / "runs.v2");
    const std::string base = path("runs.v2/lin");
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(file.write(base), 1) << file.message;
    }
    ASSERT_EQ(file.write(path("runs.v2/lin.dat")), 1) << file.message;
    ASSERT_EQ(file.write(path("runs.v2/lin.dat")), 1) << file.message;
    EXPECT_EQ(filesIn(dir / "runs.v2"),
              (std::set<std::string>{"lin.slf", "lin_1.slf", "lin_2.slf", "lin.dat", "lin_1.dat"}));
}

// What the writers need before they create anything; a refusal leaves no file
// and names the buffer.
TEST_F(ExportFileTest, BinaryWritersRefuseMissingOrShortBuffersWithoutAFile) {
    // Ten and eight points make a short buffer possible against the reference length. ky is any
    // non-empty buffer for the four KY slots.
    DataBuffer ten;
    fill(ten, ramp(10, 0.0, 1.0));
    DataBuffer eight;
    fill(eight, ramp(8, 0.0, 1.0));
    DataBuffer empty;
    DataBuffer ky;
    fill(ky, {1.0, 2.0});

    struct Case {
        const char* name;
        bool kyFile;
        DataBuffer* reference;
        DataBuffer* deviation;
        DataBuffer* dut;
        int missingKy; // 1 to 4, 0 none
        const char* said;
    } cases[] = {
        {"no reference", false, nullptr, &eight, nullptr, 0, "the reference data buffer is not set"},
        {"no deviation", false, &ten, nullptr, nullptr, 0, "the deviation data buffer is not set"},
        {"empty deviation", false, &ten, &empty, nullptr, 0,
         "the deviation data buffer holds 0 points, 10 are needed"},
        {"short DUT", false, &ten, &ten, &eight, 0, "the DUT data buffer holds 8 points, 10 are needed"},
        {"KY: no reference", true, nullptr, &eight, nullptr, 0, "the reference data buffer is not set"},
        {"KY: short DUT", true, &eight, &eight, &empty, 0,
         "the DUT data buffer holds 0 points, 8 are needed"},
        {"KY: buffer 3 missing", true, &ten, &eight, nullptr, 3, "KY buffer 3 is not set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both writers are made fresh each round. The KY writer is usable through a linearity-file
        // reference, so the same setup code drives either writer.
        OstrelRazezavKYDataFile kyFile;
        OstrelRazezavLinearityFile linearityFile;
        OstrelRazezavLinearityFile& writer = c.kyFile ? kyFile : linearityFile;
        writer.referenceData = c.reference;
        writer.deviationData = c.deviation;
        writer.dutData = c.dut;
        // Each KY slot is filled except the one named by missingKy. For a linearity case the KY
        // writer is not used.
        for (int k = 0; k < 4; ++k) {
            kyFile.kyBuffer[static_cast<std::size_t>(k)] = k + 1 == c.missingKy ? nullptr : &ky;
        }
        EXPECT_EQ(writer.write(path("refused")), 0);
        std::string said;
        writer.getMessage(said);
        EXPECT_THAT(said, HasSubstr(c.said));
        // The message names the file with the extension the writer would have added.
        EXPECT_THAT(said, HasSubstr(path(c.kyFile ? "refused.sdf" : "refused.slf")));
        EXPECT_TRUE(filesIn(dir).empty());
        // A refused write must not have made a DUT buffer either.
        EXPECT_EQ(writer.ownsDUTData, 0);
    }
}

// The first write makes an 8-point DUT buffer. Once the deviation grows to 10 points, the reused
// buffer is too short, so the second write is refused and creates no grow_1.slf.
TEST_F(LinearityFileTest, ASecondWriteWithMorePointsRefusesTheShorterDUTDataItMadeBefore) {
    ASSERT_EQ(file.write(path("grow")), 1) << file.message;
    fill(deviation, ramp(10, 0.0, 0.5));
    EXPECT_EQ(file.write(path("grow")), 0);
    EXPECT_THAT(file.message, HasSubstr("the DUT data buffer holds 8 points, 10 are needed"));
    EXPECT_EQ(filesIn(dir), std::set<std::string>{"grow.slf"});
}

// ---- KY data file (.sdf) --------------------------------------------------------

TEST_F(ExportFileTest, KYFileFollowsTheLinearityPartWithItsValuesAndCountedBuffers) {
    // With 4 points, the KY file's fixed part ends at 308 + 24 * 4. It is followed by 8 KY values,
    // then four blocks of an int32 count and that many doubles.
    DataBuffer reference;
    fill(reference, ramp(4, 10.0, 10.0));
    DataBuffer deviation;
    fill(deviation, {0.5, -0.5, 0.25, -0.25});
    // The buffers include an empty one, which is written as a count of 0, and one of 1500 points,
    // which crosses a 1024-point boundary.
    std::vector<double> points[4] = {{1.5, 2.5, 3.5}, {}, {-7.0}, ramp(1500, 0.0, 0.001)};
    DataBuffer buffers[4];
    OstrelRazezavKYDataFile file;
    // A value of 0.0 gives the fixed scale 9999.99 checked at 288.
    file.setInfo(&record, 0.0);
    file.referenceData = &reference;
    file.deviationData = &deviation;
    for (std::size_t k = 0; k < 4; ++k) {
        fill(buffers[k], points[k]);
        file.kyBuffer[k] = &buffers[k];
    }
    for (std::size_t v = 0; v < 8; ++v) {
        file.kyValue[v] = 100.0 + static_cast<double>(v + 1); // KY value k holds 100 + k
    }

    ASSERT_EQ(file.write(path("ky")), 1) << file.message;
    const std::string bytes = readBytes(path("ky.sdf"));
    EXPECT_EQ(bytes.substr(0, 4), "!RSO");
    EXPECT_EQ(hexAt(bytes, 4, 4), "00010000"); // format 256
    EXPECT_EQ(i32At(bytes, 304), 4);
    EXPECT_EQ(f64At(bytes, 288), 9999.99);
    EXPECT_EQ(pointsAt(bytes, 308, 4), ramp(4, 10.0, 10.0));
    EXPECT_EQ(pointsAt(bytes, 308 + 32, 4), (std::vector<double>{10.5, 19.5, 30.25, 39.75}));
    EXPECT_EQ(pointsAt(bytes, 308 + 64, 4), (std::vector<double>{0.5, -0.5, 0.25, -0.25}));

    std::size_t offset = 308 + 24 * 4;
    // The values are written in the order KY 1 to 4, then KY 8, then KY 5 to 7. For example, the
    // fifth double is 108.
    EXPECT_EQ(pointsAt(bytes, offset, 8), (std::vector<double>{101, 102, 103, 104, 108, 105, 106, 107}));
    offset += 64;
    for (const std::vector<double>& expected : points) {
        const int count = i32At(bytes, offset);
        ASSERT_EQ(count, static_cast<int>(expected.size()));
        EXPECT_EQ(pointsAt(bytes, offset + 4, count), expected);
        offset += 4 + 8 * expected.size();
    }
    // The file must end right after the last buffer, with no padding.
    EXPECT_EQ(bytes.size(), offset);
}

// ---- Comma-separated export -----------------------------------------------------

class TextExportTest : public ExportFileTest {
protected:
    // The output values lie close to whole numbers and include a large one, so the golden files
    // pin how the export rounds and prints numbers.
    void SetUp() override {
        ExportFileTest::SetUp();
        position.setStringID(9001);
        fill(position, {0.0, 12.5, 25.0});
        output.setStringID(9002);
        fill(output, {4.0, 4.000000001, -1.25, 19.999999999, 1e6});
    }
    // Two buffers of 3 and 5 points, a record and three results.
    void fillFull(TextExportFile& file) {
        file.addDataBuffer(&position);
        file.addDataBuffer(&output);
        file.addResult(&linearity);
        file.addResult(&passFail);
        file.addResult(&share);
    }
    // The expected bytes are read from a file under GOLDEN_DIR.
    static std::string golden(const std::string& name) { return readBytes(fs::path(GOLDEN_DIR) / name); }

    DataBuffer position;
    DataBuffer output;
    NamedResult linearity{"Linearity", 0, 0.0125};                     // mm
    NamedResult passFail{"Insulation", BaseResult::unitPassFail, 1.0}; // pass/fail
    NamedResult share{"Span", BaseResult::unitPercent, 0.5};           // shown as percent
};

// The three cases cover all parts, the record with results only, and buffers only. Passing a null
// record leaves the record out.
TEST_F(TextExportTest, WritesTheGoldenFiles) {
    struct Case {
        const char* golden;
        bool buffers;
        bool withRecord;
        bool withResults;
    } cases[] = {
        {"export_full.csv", true, true, true},
        {"export_record_results.csv", false, true, true},
        {"export_buffers.csv", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        TextExportFile file;
        if (c.buffers) {
            file.addDataBuffer(&position);
            file.addDataBuffer(&output);
        }
        if (c.withResults) {
            file.addResult(&linearity);
            file.addResult(&passFail);
            file.addResult(&share);
        }
        const std::string name = path(std::string("out_") + c.golden);
        // The last argument 0 asks for a free name instead of replacing an existing file.
        ASSERT_EQ(file.exportFile(c.withRecord ? &record : nullptr, name, 0), 1);
        EXPECT_EQ(readBytes(name), golden(c.golden));
    }
}

TEST_F(TextExportTest, FreeNamesAndReplacing) {
    TextExportFile file;
    fillFull(file);
    // Each export with 0 takes the next free name, and the third file's bytes must still match the
    // golden file.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(file.exportFile(&record, path("run"), 0), 1);
    }
    EXPECT_EQ(filesIn(dir), (std::set<std::string>{"run.csv", "run_1.csv", "run_2.csv"}));
    EXPECT_EQ(readBytes(path("run_2.csv")), golden("export_full.csv"));

    // Replacing keeps the name, leaves no temporary file and no stale tail.
    writeBytes(path("run.csv"), std::string(5000, 'x'));
    TextExportFile small;
    small.addResult(&passFail);
    // With 1 the existing file is replaced in place. The result is a single result row, much
    // shorter than the 5000 bytes before, so leftover bytes would show.
    ASSERT_EQ(small.exportFile(nullptr, path("run.csv"), 1), 1);
    EXPECT_EQ(readBytes(path("run.csv")), "Insulation (Pass/Fail),1\r\n");
    // No extra files in the folder shows that replacing left no temporary file behind.
    EXPECT_EQ(filesIn(dir), (std::set<std::string>{"run.csv", "run_1.csv", "run_2.csv"}));

    // A folder with a dot in it does not count as the file's extension.
    fs::create_directory(dir / "d.1");
    ASSERT_EQ(small.exportFile(nullptr, path("d.1/run"), 0), 1);
    EXPECT_EQ(filesIn(dir / "d.1"), std::set<std::string>{"run.csv"});

    // After reset nothing is added, so the export produces an empty file.
    small.reset();
    ASSERT_EQ(small.exportFile(nullptr, path("empty"), 0), 1);
    EXPECT_EQ(readBytes(path("empty.csv")), "");
}

// Both modes fail the same way when the folder does not exist. The message is host message 134,
// with the full name including ".csv" and the system error text.
TEST_F(TextExportTest, AFileThatCannotBeCreatedIsMessage134) {
    TextExportFile file;
    fillFull(file);
    for (int overwrite : {0, 1}) {
        EXPECT_EQ(file.exportFile(&record, path("no-such-folder/run"), overwrite), 0);
        std::string said;
        file.getMessage(said);
        EXPECT_EQ(said, formatHostMessage(134, path("no-such-folder/run.csv"), std::strerror(ENOENT)));
    }
    EXPECT_EQ(filesIn(dir), std::set<std::string>{});
}

TEST_F(TextExportTest, AGermanLocaleWritesTheSameBytes) {
    // The current name is copied, because setlocale's returned text may be overwritten by the next
    // call.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    // A German locale uses a comma as the decimal separator, so identical bytes show the export
    // does not depend on the process locale.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "German locale de_DE.UTF-8 is not installed (scripts/setup-deps.sh installs it): "
                        "the locale case was NOT checked";
    }
    TextExportFile file;
    fillFull(file);
    const int written = file.exportFile(&record, path("de"), 0);
    // The locale is restored before the assertion, so a failure does not leave the German locale
    // set for later tests.
    std::setlocale(LC_ALL, before.c_str());
    ASSERT_EQ(written, 1);
    EXPECT_EQ(readBytes(path("de.csv")), golden("export_full.csv"));
}

// ---- A full file system, for real -----------------------------------------------

// Runs `write` in a child process whose files may not grow past `limit`
// bytes, with SIGXFSZ ignored so that the write fails with EFBIG instead of
// ending the process. Returns the child's result and message.
std::pair<int, std::string> writeUnderFileSizeLimit(rlim_t limit,
                                                    const std::function<int(std::string&)>& write) {
    // The child cannot share memory with the test, so its result and message come back through
    // this pipe.
    int channel[2];
    if (::pipe(channel) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {-1, ""};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        // The current limits are read first, so only the soft limit changes and the hard limit
        // stays as it was. RLIM_INFINITY skips setrlimit for the unlimited run.
        rlimit size{};
        ::getrlimit(RLIMIT_FSIZE, &size);
        size.rlim_cur = limit;
        if (limit != RLIM_INFINITY && ::setrlimit(RLIMIT_FSIZE, &size) != 0) {
            ::_exit(90);
        }
        std::string message;
        const int result = write(message);
        // The report is the result on the first line, followed by the message.
        const std::string report = std::to_string(result) + "\n" + message;
        // A pipe is not a file: the size limit does not apply to it.
        const bool sent =
            ::write(channel[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
        ::_exit(sent ? 0 : 91);
    }
    ::close(channel[1]);
    std::string report;
    char chunk[512];
    ssize_t got = 0;
    // The read loop sees end of file only because the parent closed its own write end before
    // reading. Otherwise read would wait forever.
    while ((got = ::read(channel[0], chunk, sizeof chunk)) > 0) {
        report.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Exit status 0 means the child sent its whole report. 90 means setrlimit failed, and 91 means
    // the report write fell short.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    const std::size_t newline = report.find('\n');
    if (newline == std::string::npos) {
        ADD_FAILURE() << "no report from the child";
        return {-1, ""};
    }
    // The first line is parsed as the result, and the rest is the writer's message unchanged.
    return {std::stoi(report.substr(0, newline)), report.substr(newline + 1)};
}

// 2000 points make every file much larger than the 8192-byte limit. Each writer must fail with
// message 134 and EFBIG, leave no partial file, and, when replacing, keep the previous file whole.
TEST_F(ExportFileTest, AFullFileSystemGivesMessage134AndLeavesNoPartialFile) {
    DataBuffer reference;
    fill(reference, ramp(2000, 0.0, 0.5)); // 2000 rows, 48 kB of binary data
    DataBuffer deviation;
    fill(deviation, ramp(2000, 0.0, 0.001));
    DataBuffer ky;
    fill(ky, ramp(10, 0.0, 1.0));
    // This file is the one the replacing case targets, so its bytes must survive the failed
    // export.
    const std::string previous = "the previous file, kept whole\r\n";
    writeBytes(path("kept.csv"), previous);

    struct Case {
        const char* name;
        const char* shownFile;
        std::function<int(std::string&)> write;
    } cases[] = {
        {"csv, free name", "big.csv",
         [&](std::string& said) {
             TextExportFile file;
             file.addDataBuffer(&reference);
             file.addDataBuffer(&deviation);
             const int r = file.exportFile(&record, path("big"), 0);
             file.getMessage(said);
             return r;
         }},
        {"csv, replacing", "kept.csv",
         [&](std::string& said) {
             TextExportFile file;
             file.addDataBuffer(&reference);
             const int r = file.exportFile(&record, path("kept.csv"), 1);
             file.getMessage(said);
             return r;
         }},
        {"slf", "big.slf",
         [&](std::string& said) {
             OstrelRazezavLinearityFile file;
             file.referenceData = &reference;
             file.deviationData = &deviation;
             const int r = file.write(path("big"));
             file.getMessage(said);
             return r;
         }},
        {"sdf", "big.sdf",
         [&](std::string& said) {
             OstrelRazezavKYDataFile file;
             file.referenceData = &reference;
             file.deviationData = &deviation;
             file.kyBuffer = {&ky, &ky, &ky, &ky};
             const int r = file.write(path("big"));
             file.getMessage(said);
             return r;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [result, said] = writeUnderFileSizeLimit(8192, c.write);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(said, formatHostMessage(134, path(c.shownFile), std::strerror(EFBIG)));
        // Only the kept file may remain: a free-name write must remove its partial file, and a
        // replacement must not have touched the target.
        EXPECT_EQ(filesIn(dir), std::set<std::string>{"kept.csv"});
        EXPECT_EQ(readBytes(path("kept.csv")), previous);
    }

    // The same writers without the limit succeed: the limit was the cause.
    const auto [result, said] = writeUnderFileSizeLimit(RLIM_INFINITY, cases[2].write);
    // The unlimited run reuses the linearity writer, case 2.
    EXPECT_EQ(result, 1) << said;
    // 308 bytes of fixed part plus three arrays of 2000 doubles gives 48308 bytes, far above the
    // 8192-byte limit used before.
    EXPECT_EQ(fs::file_size(dir / "big.slf"), 308u + 24u * 2000u);
}

} // namespace
