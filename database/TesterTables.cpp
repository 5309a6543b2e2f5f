// The tester and station results rows: value columns as tables, the identity
// and time columns of each kind of station, and the look-ups of earlier rows.
#include "database/TesterTables.h"

#include "core/BaseComponent.h"
#include "core/CStringToCStringAssoc.h"
#include "core/TestManager.h"
#include "database/Database.h"
#include "platform/Numbers.h"
#include "profiles/BaseResult.h"
#include "profiles/BaseTestProfile.h"

#include <algorithm>
#include <ctime>

namespace testertables {
namespace {

using T = SchemaColumn::Type;

// Each builder sets exactly one of the three pointers; they point at the table object's own
// fields, so a column list is valid only while that object lives.
ValueColumn real(std::string column, double& value) {
    return {std::move(column), &value, nullptr, nullptr};
}
ValueColumn integer(std::string column, int& value) {
    return {std::move(column), nullptr, &value, nullptr};
}
ValueColumn text(std::string column, std::string& value) {
    return {std::move(column), nullptr, nullptr, &value};
}

// A column with neither a real nor an integer pointer is taken as text, which holds for every list
// made with the three builders above.
void markNotSet(const std::vector<ValueColumn>& columns) {
    for (const ValueColumn& c : columns) {
        if (c.real != nullptr) {
            *c.real = notSetDouble;
        } else if (c.integer != nullptr) {
            *c.integer = notSetInt;
        } else {
            c.text->clear();
        }
    }
}

// Exact comparison with the sentinels that markNotSet writes.
bool isSet(double value) {
    return value != notSetDouble;
}
bool isSet(int value) {
    return value != notSetInt;
}

// Sets the columns whose values are set; the others stay out of the row.
void putSetValues(Database& database, const std::vector<ValueColumn>& columns) {
    // Unset numbers and empty text are left out, so the row gets no value for those columns from
    // here.
    for (const ValueColumn& c : columns) {
        if (c.real != nullptr) {
            if (isSet(*c.real)) {
                database.setValue(c.column, *c.real);
            }
        } else if (c.integer != nullptr) {
            if (isSet(*c.integer)) {
                database.setValue(c.column, *c.integer);
            }
        } else if (!c.text->empty()) {
            database.setValue(c.column, *c.text);
        }
    }
}

// The schema columns of value columns, by their type.
void appendSchema(std::vector<SchemaColumn>& out, const std::vector<ValueColumn>& columns) {
    for (const ValueColumn& c : columns) {
        // The schema thus agrees with valueColumns, the same list that exportRow writes.
        out.push_back({c.column, c.real != nullptr ? T::Real : c.integer != nullptr ? T::Integer : T::Text});
    }
}

// Read from the TestManager singleton at each call, so a change of station or user shows in the
// next row.
std::string stationID() {
    std::string id;
    TestManager::instance()->getStationID(id);
    return id;
}

std::string operatorName() {
    std::string name;
    TestManager::instance()->getUser(name);
    return name;
}

// The station identifier; with the profile's several-devices flag (2) it
// names the device too: station A7, device 2 -> "A7-12".
std::string testerIdentifier(const BaseTestProfile& profile, int device) {
    std::string id = stationID();
    if ((profile.getFlags() & 2) != 0) {
        id = platform::formatC("%s1%d", (id + "-").c_str(), device);
    }
    return id;
}

// The test start as "YYYY-MM-DD HH:MM:SS", local time: sorts as it happened.
std::string startTimeText(const BaseTestProfile& profile) {
    std::tm start{};
    profile.getTestStartTime(start);
    // The 19-character result fits the 32-byte buffer.
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &start);
    return text;
}

// The table for every export, update and look-up comes from the profile, read anew at each call.
std::string resultsTable(const BaseTestProfile& profile) {
    std::string table;
    profile.getResultsExportTable(table);
    return table;
}

// The status the test code gives the device: its code, 0 when it passed.
int testCodeStatus(BaseTestProfile& profile, int device) {
    // With no test code the status is notSetInt, and the exportRow callers write it as it is.
    const TestCode* code = profile.getTestCode(device);
    return code == nullptr ? notSetInt : code->code;
}

std::string lastField(CStringToCStringAssoc& fields, const std::string& name) {
    std::string value;
    fields.lookup(name, value);
    return value;
}

} // namespace

// Exactly the kinds schemaFor accepts; any other name gives std::nullopt there.
const std::vector<std::string>& kinds() {
    static const std::vector<std::string> list = {"universal",    "level", "ky-signal",
                                                  "ky-universal", "trim",  "dt-calibration"};
    return list;
}

std::optional<SchemaTable> schemaFor(const std::string& kind, const std::string& name) {
    // Every kind starts with the identity key ResultID, then the identity and time columns its
    // exportRow sets, then its value columns.
    SchemaTable table{name, {}, {}};
    auto& c = table.columns;
    c.push_back({"ResultID", T::Identity});
    if (kind == "universal") {
        // These names must be the same ones the matching exportRow passes to setValue.
        c.insert(c.end(), {{"TesterID", T::Text},
                           {"OpID", T::Text},
                           {"DateandTime", T::Text},
                           {"ModelNumber", T::Text},
                           {"SalesOrder", T::Text},
                           {"SerialNumber", T::Text},
                           {"TestTime", T::Integer},
                           {"TestCodeRev", T::Text},
                           {"OutputStyle", T::Text},
                           {"TestProfileID", T::Integer},
                           {"Length", T::Real},
                           {"Gradient", T::Real},
                           {"UnloadedIccVmax", T::Real},
                           {"UnloadedIccVmin", T::Real},
                           {"LoadedIccVmax", T::Real},
                           {"LoadedIccVmin", T::Real},
                           {"TechnicianVerify", T::Text}});
        // appendSchema reads only each column's name and which pointer is set, never the values,
        // so the probe's contents do not matter.
        UniversalTestersTable probe{SchemaProbe{}};
        appendSchema(c, probe.valueColumns());
        // Indexed by serial number because checkIfExists, checkIfTested and checkIfFailed all
        // search by it.
        table.indexes.push_back({name + "_SerialNumber", {"SerialNumber"}});
    } else if (kind == "level") {
        // Names with spaces are kept; look-ups reach them in brackets, which rewriteSql turns into
        // quoted names for PostgreSQL.
        c.insert(c.end(), {{"Station", T::Text},
                           {"Model", T::Text},
                           {"Sales Order", T::Text},
                           {"Tracking Number", T::Text},
                           {"Operator", T::Text},
                           {"Test Timestamp", T::Text},
                           {"Test Status", T::Integer},
                           {"Test Time", T::Integer},
                           {"Length", T::Real},
                           {"Final Test Date", T::Text},
                           {"Final Test Operator", T::Text}});
        LevelTestersTable probe{SchemaProbe{}};
        appendSchema(c, probe.valueColumns());
        // The level and calibration tables are indexed on the tracking number that their updates
        // and look-ups search by.
        table.indexes.push_back({name + "_TrackingNumber", {"Tracking Number"}});
    } else if (kind == "ky-signal") {
        c.insert(c.end(), {{"TesterID", T::Text},
                           {"OpID", T::Text},
                           {"DateandTime", T::Text},
                           {"ModelNumber", T::Text},
                           {"SerialNumber", T::Text},
                           {"SalesOrder", T::Text},
                           {"Status", T::Integer},
                           {"Length", T::Real}});
        KYSignalTesterTable probe{SchemaProbe{}};
        appendSchema(c, probe.valueColumns());
    } else if (kind == "ky-universal") {
        c.insert(c.end(), {{"TesterID", T::Text},
                           {"ModelNumber", T::Text},
                           {"SerialNumber", T::Text},
                           {"TestStatus", T::Integer},
                           {"Operator", T::Text},
                           {"SalesOrder", T::Text},
                           {"DateandTime", T::Text},
                           {"Length", T::Real}});
        KYUniversalTesterTable probe{SchemaProbe{}};
        appendSchema(c, probe.valueColumns());
    } else if (kind == "trim") {
        c.insert(c.end(), {{"TesterID", T::Text},
                           {"DateandTime", T::Text},
                           {"ModelNumber", T::Text},
                           {"SerialNumber", T::Text},
                           {"SalesOrder", T::Text},
                           {"OpID", T::Text},
                           {"TestStatus", T::Integer},
                           {"TestTime", T::Integer},
                           {"Length", T::Real},
                           {"SupplyCurrentZero", T::Real},
                           {"SupplyCurrentSpan", T::Real}});
        TrimStationTable probe{SchemaProbe{}};
        appendSchema(c, probe.valueColumns());
    } else if (kind == "dt-calibration") {
        // TrackingNumber is an integer column, matched with Value::ofInteger by exportRow and
        // doesTrackingNumberExist.
        c.insert(c.end(), {{"TrackingNumber", T::Integer},
                           {"TestDate", T::Text},
                           {"TestOperator", T::Text},
                           {"TestStation", T::Text}});
        DTCalibrationTable probe{SchemaProbe{}};
        appendSchema(c, probe.valueColumns());
        table.indexes.push_back({name + "_TrackingNumber", {"TrackingNumber"}});
    } else {
        return std::nullopt;
    }
    return table;
}

} // namespace testertables

using namespace testertables;

// ---- UniversalTestersTable ----------------------------------------------------

UniversalTestersTable::UniversalTestersTable() {
    // Starting from reset means every value begins unset, so nothing is exported until a test sets
    // it.
    reset();
}
UniversalTestersTable::~UniversalTestersTable() = default;

std::vector<ValueColumn> UniversalTestersTable::valueColumns() {
    // Gradient and the supply currents have rules of their own (exportRow).
    return {real("Linearity", linearity),
            real("Frequency", frequency),
            real("GradientME", gradientME),
            real("LinearityME", linearityME),
            real("MeasuredLength", measuredLength),
            real("ZeroForwardActing", zeroForwardActing),
            real("SpanForwardActing", spanForwardActing),
            real("ZeroReverseActing", zeroReverseActing),
            real("SpanReverseActing", spanReverseActing),
            real("PriRipple", primaryRipple),
            real("SecRipple", secondaryRipple),
            integer("TestStatus", testStatus),
            integer("ScalingFactor", scalingFactor),
            integer("OffsetCounts", offsetCounts),
            integer("PassStatus", passStatus),
            text("FirmwareRev", firmwareRev),
            text("Comment", comment)};
}

// Binds the table to the Database singleton and the profile; exportRow and the checks return 0
// while either is null. It also clears values left from a previous device.
void UniversalTestersTable::init(BaseTestProfile* testProfile) {
    database = Database::instance();
    profile = testProfile;
    reset();
}

// The four fields outside valueColumns are cleared here too, since markNotSet reaches only listed
// columns.
void UniversalTestersTable::reset() {
    markNotSet(valueColumns());
    gradient = notSetDouble;
    unloadedSupplyCurrent = notSetDouble;
    loadedSupplyCurrent = notSetDouble;
    technician.clear();
}

int UniversalTestersTable::exportRow(int device) {
    // 0 means nothing was exported: no init or no DUT data for the device.
    if (database == nullptr || profile == nullptr) {
        return 0;
    }
    const DUTInfo* dut = profile->getDUTInfo(device);
    if (dut == nullptr) {
        return 0;
    }
    // The fixed identity columns go first, then the measured values, then exportResults with the
    // table the profile names.
    Database& db = *database;
    db.setValue("TesterID", testerIdentifier(*profile, device));
    db.setValue("OpID", operatorName());
    db.setValue("DateandTime", startTimeText(*profile));
    db.setValue("ModelNumber", dut->modelNumber);
    db.setValue("SalesOrder", dut->salesOrder);
    db.setValue("SerialNumber", dut->serialNumber);
    db.setValue("TestTime", profile->calcTestDuration());
    db.setValue("TestCodeRev", std::string("UTS1"));
    db.setValue("OutputStyle", dut->outputCode);
    if (profile->getTestProfileID() != 0) {
        db.setValue("TestProfileID", profile->getTestProfileID());
    }
    // Three decimals, kept as a number so the column may be numeric.
    db.setValue("Length", platform::parseLeadingDouble(platform::formatC("%01.03f", dut->strokeLength)));

    putSetValues(db, valueColumns());
    if (isSet(gradient)) {
        // 999 passes unchanged; any other gradient is divided by a million, e.g. 2500000 gives
        // 2.5.
        db.setValue("Gradient", gradient == 999.0 ? 999.0 : gradient / 1000000.0);
    }
    // One unloaded reading fills both unloaded columns, and the loaded ones too when no loaded
    // reading exists; e.g. unloaded 4.1 alone gives 4.1 in all four, while a loaded 4.3 replaces
    // only the loaded pair.
    if (isSet(unloadedSupplyCurrent)) {
        db.setValue("UnloadedIccVmax", unloadedSupplyCurrent);
        db.setValue("UnloadedIccVmin", unloadedSupplyCurrent);
        if (!isSet(loadedSupplyCurrent)) {
            db.setValue("LoadedIccVmax", unloadedSupplyCurrent);
            db.setValue("LoadedIccVmin", unloadedSupplyCurrent);
        }
    }
    if (isSet(loadedSupplyCurrent)) {
        db.setValue("LoadedIccVmax", loadedSupplyCurrent);
        db.setValue("LoadedIccVmin", loadedSupplyCurrent);
    }
    std::string verifier = technician;
    // Without a technician name, the first overridden result of the device supplies the operator
    // who overrode it; when none is overridden the column is left out.
    if (verifier.empty()) {
        CObArray results;
        profile->enumResults(device, &results);
        for (CObject* object : results) {
            auto* result = dynamic_cast<BaseResult*>(object);
            if (result != nullptr && result->isOverridden() != 0) {
                result->getOverrideOperator(verifier);
                break;
            }
        }
    }
    if (!verifier.empty()) {
        db.setValue("TechnicianVerify", verifier);
    }
    // The result of exportResults is passed back unchanged.
    return db.exportResults(resultsTable(*profile));
}

int UniversalTestersTable::checkIfExists(const std::string& serialNumber) {
    if (database == nullptr || profile == nullptr) {
        return 0;
    }
    int count = 0;
    // Any matching row counts; a query that fails (done not 1) also answers 0, the same as no row.
    const int done =
        database->resultDatabaseQuery(resultsTable(*profile), "SerialNumber = ? ORDER BY DateandTime",
                                      {odbc::Value::ofText(serialNumber)}, count, nullptr);
    return done == 1 && count > 0 ? 1 : 0;
}

int UniversalTestersTable::checkIfTested(const std::string& serialNumber) {
    if (database == nullptr || profile == nullptr) {
        return 0;
    }
    CStringToCStringAssoc fields;
    // TestStatus is put in the map so that its value can be read from it after the query.
    fields.setAt("TestStatus", "");
    int count = 0;
    const int done =
        database->resultDatabaseQuery(resultsTable(*profile), "SerialNumber = ? ORDER BY DateandTime",
                                      {odbc::Value::ofText(serialNumber)}, count, &fields);
    // An empty (NULL) status is no pass.
    const std::optional<double> status = platform::findLeadingDouble(lastField(fields, "TestStatus"));
    // A pass needs a status that parses as exactly zero; e.g. "0" gives 1, while "3" or empty text
    // give 0.
    return done == 1 && count > 0 && status.has_value() && *status == 0.0 ? 1 : 0;
}

int UniversalTestersTable::checkIfFailed(const std::string& serialNumber, int& found, int& status) {
    if (database == nullptr || profile == nullptr) {
        return 0;
    }
    CStringToCStringAssoc fields;
    fields.setAt("TestStatus", "");
    int count = 0;
    // Only rows with a non-zero status match, so found is 1 when any failed test exists for the
    // serial number.
    const int done = database->resultDatabaseQuery(
        resultsTable(*profile), "SerialNumber = ? AND TestStatus <> 0 ORDER BY DateandTime",
        {odbc::Value::ofText(serialNumber)}, count, &fields);
    // found and status are written only on success; otherwise they keep the caller's values and
    // done is returned as it is, so the caller can tell a failed query from no failed test.
    if (done == 1) {
        found = count > 0 ? 1 : 0;
        status =
            count > 0 ? static_cast<int>(platform::parseLeadingLong(lastField(fields, "TestStatus"))) : 0;
    }
    return done;
}

// ---- LevelTestersTable --------------------------------------------------------

LevelTestersTable::LevelTestersTable() {
    reset();
}
LevelTestersTable::~LevelTestersTable() = default;

std::vector<ValueColumn> LevelTestersTable::valueColumns() {
    std::vector<ValueColumn> columns = {real("Analog Linearity", analogLinearity),
                                        real("Analog Linearity Limit", analogLinearityLimit),
                                        real("Digital Linearity", digitalLinearity),
                                        real("Digital Linearity Limit", digitalLinearityLimit),
                                        real("Gradient", gradient),
                                        real("Head Adder", headAdder),
                                        real("Offset", offset),
                                        real("RTD Correction Factor", rtdCorrectionFactor),
                                        real("Current Draw", currentDraw)};
    // One column per DT position, numbered from "DT Position 1" up to dtPositionCount.
    for (int n = 0; n < dtPositionCount; ++n) {
        columns.push_back(real(platform::formatC("DT Position %d", n + 1), dtPosition[n]));
    }
    columns.push_back(real("Loop1 4mA Set Point", loop1SetPoint4mA));
    columns.push_back(real("Loop1 20mA Set Point", loop1SetPoint20mA));
    columns.push_back(integer("Final Trigger Level 1", finalTriggerLevel1));
    columns.push_back(integer("Final Trigger Level 2", finalTriggerLevel2));
    columns.push_back(text("Gain", gain));
    columns.push_back(text("DT Cable File", dtCableFile));
    columns.push_back(text("Firmware Rev", firmwareRev));
    return columns;
}

void LevelTestersTable::init(BaseTestProfile* testProfile) {
    profile = testProfile;
    database = Database::instance();
}

// The loop-2 set points are outside valueColumns and are cleared separately.
void LevelTestersTable::reset() {
    markNotSet(valueColumns());
    loop2SetPoint4mA = notSetDouble;
    loop2SetPoint20mA = notSetDouble;
}

// Beyond the identity columns, everything comes from valueColumns; there are no special columns as
// in the universal export.
int LevelTestersTable::exportRow(int device) {
    if (database == nullptr || profile == nullptr) {
        return 0;
    }
    const DUTInfo* dut = profile->getDUTInfo(device);
    if (dut == nullptr) {
        return 0;
    }
    Database& db = *database;
    db.setValue("Station", testerIdentifier(*profile, device));
    db.setValue("Model", dut->modelNumber);
    db.setValue("Sales Order", dut->salesOrder);
    // The DUT's serial number is stored as the tracking number, the key updateForFinalTest and
    // checkIfTested search by.
    db.setValue("Tracking Number", dut->serialNumber);
    db.setValue("Operator", operatorName());
    db.setValue("Test Timestamp", startTimeText(*profile));
    // The status comes from the device's test code, 0 for a pass, which the final-test update and
    // checkIfTested require.
    db.setValue("Test Status", testCodeStatus(*profile, device));
    db.setValue("Test Time", profile->calcTestDuration());
    db.setValue("Length", dut->strokeLength);
    putSetValues(db, valueColumns());
    return db.exportResults(resultsTable(*profile));
}

// Updates the earlier passed row instead of adding one; only the final-test date and operator and
// the set trigger levels and offset are written.
int LevelTestersTable::updateForFinalTest(int device) {
    if (database == nullptr || profile == nullptr) {
        return 0;
    }
    const DUTInfo* dut = profile->getDUTInfo(device);
    if (dut == nullptr) {
        return 0;
    }
    Database& db = *database;
    db.setValue("Final Test Date", startTimeText(*profile));
    db.setValue("Final Test Operator", operatorName());
    if (isSet(finalTriggerLevel1)) {
        db.setValue("Final Trigger Level 1", finalTriggerLevel1);
    }
    if (isSet(finalTriggerLevel2)) {
        db.setValue("Final Trigger Level 2", finalTriggerLevel2);
    }
    if (isSet(offset)) {
        db.setValue("Offset", offset);
    }
    const std::string table = resultsTable(*profile);
    // touched receives the number of rows the update changed; every passed row with this tracking
    // number is updated.
    long long touched = 0;
    const int done = db.updateResultsTable(table, "[Tracking Number] = ? AND [Test Status] = 0",
                                           {odbc::Value::ofText(dut->serialNumber)}, touched);
    // A successful update that touched no row is reported as a message and counted as failure,
    // e.g. final testing a unit whose first test failed.
    if (done == 1 && touched == 0) {
        db.putMessage("Final test not recorded: no passed row with tracking number '" + dut->serialNumber +
                      "' in table " + table);
        return 0;
    }
    return done;
}

// Looks only at passed rows, so a unit with only failed tests answers 0.
int LevelTestersTable::checkIfTested(const std::string& trackingNumber, double* gradientOut) {
    if (database == nullptr || profile == nullptr) {
        return 0;
    }
    CStringToCStringAssoc fields;
    fields.setAt("Gradient", "");
    int count = 0;
    const int done = database->resultDatabaseQuery(
        resultsTable(*profile), "[Tracking Number] = ? AND [Test Status] = 0 ORDER BY [Test Timestamp]",
        {odbc::Value::ofText(trackingNumber)}, count, &fields);
    // A failed query and no passed row both give 0, and gradientOut is left untouched then.
    if (done != 1 || count == 0) {
        return 0;
    }
    if (gradientOut != nullptr) {
        *gradientOut = platform::parseLeadingDouble(lastField(fields, "Gradient"));
    }
    return done;
}

// ---- KYSignalTesterTable ------------------------------------------------------

KYSignalTesterTable::KYSignalTesterTable() : database(Database::instance()) {
    // The database is taken in the constructor, so init only binds the profile.
    reset();
}
KYSignalTesterTable::~KYSignalTesterTable() = default;

std::vector<ValueColumn> KYSignalTesterTable::valueColumns() {
    return {real("CurrentDraw", currentDraw), real("Amplitude", amplitude), real("Symetry", symmetry),
            real("Balance", balance),         real("Mean", mean),           real("Ringing", ringing),
            text("Builder", builder),         integer("Samples", samples)};
}

void KYSignalTesterTable::init(BaseTestProfile* testProfile) {
    profile = testProfile;
}

void KYSignalTesterTable::reset() {
    markNotSet(valueColumns());
}

int KYSignalTesterTable::exportRow(int device) {
    if (database == nullptr || profile == nullptr) {
        return 0;
    }
    const DUTInfo* dut = profile->getDUTInfo(device);
    if (dut == nullptr) {
        return 0;
    }
    Database& db = *database;
    // The plain station ID, without the device suffix that testerIdentifier adds.
    db.setValue("TesterID", stationID());
    db.setValue("OpID", operatorName());
    db.setValue("DateandTime", startTimeText(*profile));
    db.setValue("ModelNumber", dut->modelNumber);
    db.setValue("SerialNumber", dut->serialNumber);
    db.setValue("SalesOrder", dut->salesOrder);
    db.setValue("Status", testCodeStatus(*profile, device));
    db.setValue("Length", dut->strokeLength);
    putSetValues(db, valueColumns());
    return db.exportResults(resultsTable(*profile));
}

// ---- KYUniversalTesterTable ---------------------------------------------------

KYUniversalTesterTable::KYUniversalTesterTable() : database(Database::instance()) {
    reset();
}
KYUniversalTesterTable::~KYUniversalTesterTable() = default;

std::vector<ValueColumn> KYUniversalTesterTable::valueColumns() {
    return {real("CurrentDraw", currentDraw), real("Voltage", voltage),  real("Impedance", impedance),
            real("Amplitude", amplitude),     real("Symetry", symmetry), real("Balance", balance),
            real("Attenuation", attenuation), real("Droop", droop),      real("Gradient", gradient),
            real("Linearity", linearity)};
}

void KYUniversalTesterTable::init(BaseTestProfile* testProfile) {
    profile = testProfile;
}

void KYUniversalTesterTable::reset() {
    markNotSet(valueColumns());
}

int KYUniversalTesterTable::exportRow(int device) {
    if (database == nullptr || profile == nullptr) {
        return 0;
    }
    const DUTInfo* dut = profile->getDUTInfo(device);
    if (dut == nullptr) {
        return 0;
    }
    Database& db = *database;
    // Unlike the KY signal table, the tester ID carries the device number when the profile's
    // several-devices flag is set.
    db.setValue("TesterID", testerIdentifier(*profile, device));
    db.setValue("ModelNumber", dut->modelNumber);
    db.setValue("SerialNumber", dut->serialNumber);
    db.setValue("TestStatus", testCodeStatus(*profile, device));
    db.setValue("Operator", operatorName());
    db.setValue("SalesOrder", dut->salesOrder);
    db.setValue("DateandTime", startTimeText(*profile));
    db.setValue("Length", dut->strokeLength);
    putSetValues(db, valueColumns());
    return db.exportResults(resultsTable(*profile));
}

// ---- TrimStationTable ---------------------------------------------------------

TrimStationTable::TrimStationTable() : database(Database::instance()) {
    reset();
}
TrimStationTable::~TrimStationTable() = default;

std::vector<ValueColumn> TrimStationTable::valueColumns() {
    // The supply current feeds two columns (exportRow).
    return {real("ZeroForwardActing", zeroForwardActing),
            real("SpanForwardActing", spanForwardActing),
            real("ZeroReverseActing", zeroReverseActing),
            real("SpanReverseActing", spanReverseActing),
            real("NegPeak", negativePeak),
            real("Threshold", threshold),
            real("Symmetry", symmetry),
            real("Balance", balance)};
}

void TrimStationTable::init(BaseTestProfile* testProfile) {
    profile = testProfile;
}

void TrimStationTable::reset() {
    markNotSet(valueColumns());
    // supplyCurrent is not a listed column, so it is reset apart from the others.
    supplyCurrent = notSetDouble;
}

int TrimStationTable::exportRow(int device) {
    if (database == nullptr || profile == nullptr) {
        return 0;
    }
    const DUTInfo* dut = profile->getDUTInfo(device);
    if (dut == nullptr) {
        return 0;
    }
    Database& db = *database;
    db.setValue("TesterID", stationID());
    db.setValue("DateandTime", startTimeText(*profile));
    db.setValue("ModelNumber", dut->modelNumber);
    db.setValue("SerialNumber", dut->serialNumber);
    db.setValue("SalesOrder", dut->salesOrder);
    db.setValue("OpID", operatorName());
    db.setValue("TestStatus", testCodeStatus(*profile, device));
    db.setValue("TestTime", profile->calcTestDuration());
    db.setValue("Length", dut->strokeLength);
    putSetValues(db, valueColumns());
    // One supply-current reading fills both SupplyCurrentZero and SupplyCurrentSpan.
    if (isSet(supplyCurrent)) {
        db.setValue("SupplyCurrentZero", supplyCurrent);
        db.setValue("SupplyCurrentSpan", supplyCurrent);
    }
    return db.exportResults(resultsTable(*profile));
}

// ---- DTCalibrationTable -------------------------------------------------------

DTCalibrationTable::DTCalibrationTable() {
    reset();
}
DTCalibrationTable::~DTCalibrationTable() = default;

std::vector<ValueColumn> DTCalibrationTable::valueColumns() {
    std::vector<ValueColumn> columns = {integer("CableStatus", cableStatus), integer("DTCount", dtCount),
                                        integer("TestStatus", testStatus)};
    // Three columns per transducer: with transducerCount 2 the list ends DT1Slope, DT1Intercept,
    // DT1Error, DT2Slope, DT2Intercept, DT2Error, nine columns in all.
    for (int n = 0; n < transducerCount; ++n) {
        columns.push_back(real(platform::formatC("DT%dSlope", n + 1), slope[n]));
        columns.push_back(real(platform::formatC("DT%dIntercept", n + 1), intercept[n]));
        columns.push_back(real(platform::formatC("DT%dError", n + 1), error[n]));
    }
    return columns;
}

void DTCalibrationTable::init(BaseTestProfile* testProfile) {
    profile = testProfile;
    // Binds both the profile and the database here, unlike the KY and trim tables, whose
    // constructors take the database.
    database = Database::instance();
}

void DTCalibrationTable::reset() {
    markNotSet(valueColumns());
    // trackingNumber is the update key, not a value column, so it is reset apart from the others.
    trackingNumber = notSetInt;
}

// Writes the calibration into an existing row found by trackingNumber rather than inserting one;
// it takes no device argument.
int DTCalibrationTable::exportRow() {
    if (database == nullptr || profile == nullptr) {
        return 0;
    }
    Database& db = *database;
    // The date, operator and station describe this calibration run and are read at export time
    // from the profile and TestManager.
    db.setValue("TestDate", startTimeText(*profile));
    db.setValue("TestOperator", operatorName());
    db.setValue("TestStation", stationID());
    putSetValues(db, valueColumns());
    const std::string table = resultsTable(*profile);
    long long touched = 0;
    const int done =
        db.updateResultsTable(table, "TrackingNumber = ?", {odbc::Value::ofInteger(trackingNumber)}, touched);
    // No matching row is reported through putMessage and returns 0, so the caller sees the
    // calibration as not saved.
    if (done == 1 && touched == 0) {
        db.putMessage(platform::formatC("Calibration not recorded: no row with tracking number %d in table ",
                                        trackingNumber) +
                      table);
        return 0;
    }
    return done;
}

int DTCalibrationTable::doesTrackingNumberExist() {
    if (database == nullptr || profile == nullptr) {
        return 0;
    }
    int count = 0;
    const int done = database->resultDatabaseQuery(resultsTable(*profile), "TrackingNumber = ?",
                                                   {odbc::Value::ofInteger(trackingNumber)}, count, nullptr);
    // Exactly one row must match; two or more rows with the same tracking number also answer 0.
    return done == 1 && count == 1 ? 1 : 0;
}
