#pragma once
// The rows production stations write into their results tables: one class per
// kind of station, public value fields with a "not set" marker each, and
// export (insert, or update for the DT calibration and the level testers'
// final test) through the database gateway. Only values that are set become
// columns; outside text always travels as bound parameters.
//
// `export` is a keyword in C++20: the operation is `exportRow` here.
// Dates are written as "YYYY-MM-DD HH:MM:SS" (local time of the test start):
// that text sorts in time order, so "ORDER BY" finds the latest row.
#include "core/CObject.h"
#include "database/Schema.h"

#include <limits>
#include <optional>
#include <string>
#include <vector>

class BaseTestProfile;
class Database;

namespace testertables {

// The "not set" markers.
constexpr double notSetDouble = std::numeric_limits<double>::max();
constexpr int notSetInt = -1;

// One value column of a table object: its name and where its value lives.
struct ValueColumn {
    std::string column;
    double* real = nullptr;
    int* integer = nullptr;
    std::string* text = nullptr;
};

// Makes a table object only to read its column list: no gateway is bound.
struct SchemaProbe {};

// Kinds `stationdb create-table` knows: universal, level, ky-signal,
// ky-universal, trim, dt-calibration.
const std::vector<std::string>& kinds();

// The results table a class of the kind writes, with every column it may
// write (value columns by their type, dates as text); nothing for an
// unknown kind.
std::optional<SchemaTable> schemaFor(const std::string& kind, const std::string& name);

} // namespace testertables

class UniversalTestersTable : public CObject {
public:
    UniversalTestersTable();
    ~UniversalTestersTable() override;

    // Binds the gateway and the profile (not owned), then marks every value not set.
    void init(BaseTestProfile* profile);
    void reset();
    // Inserts the device's row (device 0 to 3); 1 on success. 0 without a
    // database or profile, or when the gateway fails.
    int exportRow(int device);
    // 1 when a row of the serial number exists.
    int checkIfExists(const std::string& serialNumber);
    // 1 when the latest row of the serial number has "TestStatus" 0.
    int checkIfTested(const std::string& serialNumber);
    // The query's result; found 1 and the latest failed row's status, or found 0 and status 0.
    int checkIfFailed(const std::string& serialNumber, int& found, int& status);

    double linearity;
    double gradient; // 999.0 is written as is, anything else divided by 1 000 000
    double frequency;
    double gradientME;
    double linearityME;
    double unloadedSupplyCurrent;
    double loadedSupplyCurrent;
    double measuredLength;
    double zeroForwardActing;
    double spanForwardActing;
    double zeroReverseActing;
    double spanReverseActing;
    double primaryRipple;
    double secondaryRipple;
    int testStatus;
    int scalingFactor;
    int offsetCounts;
    int passStatus;
    std::string firmwareRev;
    std::string comment;
    std::string technician;

private:
    friend std::optional<SchemaTable> testertables::schemaFor(const std::string&, const std::string&);
    explicit UniversalTestersTable(testertables::SchemaProbe) {}
    std::vector<testertables::ValueColumn> valueColumns();
    Database* database = nullptr;
    BaseTestProfile* profile = nullptr;
};

class LevelTestersTable : public CObject {
public:
    static constexpr int dtPositionCount = 12;

    LevelTestersTable();
    ~LevelTestersTable() override;

    void init(BaseTestProfile* profile);
    void reset();
    int exportRow(int device);
    // Writes the final test's columns into the device's passed rows; 0 when
    // the update failed or touched no row (with a message naming the tracking number).
    int updateForFinalTest(int device);
    // The query's result, but 0 when no passed row exists; `gradient`, when
    // given, receives the latest passed row's "Gradient".
    int checkIfTested(const std::string& trackingNumber, double* gradient);

    double analogLinearity;
    double analogLinearityLimit;
    double digitalLinearity;
    double digitalLinearityLimit;
    double gradient;
    double headAdder;
    double offset;
    double rtdCorrectionFactor;
    double currentDraw;
    double dtPosition[dtPositionCount];
    double loop1SetPoint4mA;
    double loop2SetPoint4mA; // reset with the others, never written
    double loop1SetPoint20mA;
    double loop2SetPoint20mA; // reset with the others, never written
    int finalTriggerLevel1;
    int finalTriggerLevel2;
    std::string gain;
    std::string dtCableFile;
    std::string firmwareRev;

private:
    friend std::optional<SchemaTable> testertables::schemaFor(const std::string&, const std::string&);
    explicit LevelTestersTable(testertables::SchemaProbe) {}
    std::vector<testertables::ValueColumn> valueColumns();
    Database* database = nullptr;
    BaseTestProfile* profile = nullptr;
};

class KYSignalTesterTable : public CObject {
public:
    KYSignalTesterTable();
    ~KYSignalTesterTable() override;

    void init(BaseTestProfile* profile);
    void reset();
    int exportRow(int device);

    double currentDraw;
    double amplitude;
    double symmetry;
    double balance;
    double mean;
    double ringing;
    std::string builder;
    int samples;

private:
    friend std::optional<SchemaTable> testertables::schemaFor(const std::string&, const std::string&);
    explicit KYSignalTesterTable(testertables::SchemaProbe) {}
    std::vector<testertables::ValueColumn> valueColumns();
    Database* database = nullptr;
    BaseTestProfile* profile = nullptr;
};

class KYUniversalTesterTable : public CObject {
public:
    KYUniversalTesterTable();
    ~KYUniversalTesterTable() override;

    void init(BaseTestProfile* profile);
    void reset();
    int exportRow(int device);

    double currentDraw;
    double voltage;
    double impedance;
    double amplitude;
    double symmetry;
    double balance;
    double attenuation;
    double droop;
    double gradient;
    double linearity;

private:
    friend std::optional<SchemaTable> testertables::schemaFor(const std::string&, const std::string&);
    explicit KYUniversalTesterTable(testertables::SchemaProbe) {}
    std::vector<testertables::ValueColumn> valueColumns();
    Database* database = nullptr;
    BaseTestProfile* profile = nullptr;
};

class TrimStationTable : public CObject {
public:
    TrimStationTable();
    ~TrimStationTable() override;

    void init(BaseTestProfile* profile);
    void reset();
    int exportRow(int device);

    double zeroForwardActing;
    double spanForwardActing;
    double zeroReverseActing;
    double spanReverseActing;
    double negativePeak;
    double supplyCurrent; // written as "SupplyCurrentZero" and "SupplyCurrentSpan"
    double threshold;
    double symmetry;
    double balance;

private:
    friend std::optional<SchemaTable> testertables::schemaFor(const std::string&, const std::string&);
    explicit TrimStationTable(testertables::SchemaProbe) {}
    std::vector<testertables::ValueColumn> valueColumns();
    Database* database = nullptr;
    BaseTestProfile* profile = nullptr;
};

class DTCalibrationTable : public CObject {
public:
    static constexpr int transducerCount = 12;

    DTCalibrationTable();
    ~DTCalibrationTable() override;

    void init(BaseTestProfile* profile);
    void reset();
    // Updates the row of the tracking number; 0 when the update failed or
    // touched no row (with a message naming the tracking number).
    int exportRow();
    // The query's result, but 0 unless exactly one row has the tracking number.
    int doesTrackingNumberExist();

    int cableStatus;
    int dtCount;
    int testStatus;
    int trackingNumber; // the key of the row
    double slope[transducerCount];
    double intercept[transducerCount];
    double error[transducerCount];

private:
    friend std::optional<SchemaTable> testertables::schemaFor(const std::string&, const std::string&);
    explicit DTCalibrationTable(testertables::SchemaProbe) {}
    std::vector<testertables::ValueColumn> valueColumns();
    Database* database = nullptr;
    BaseTestProfile* profile = nullptr;
};
