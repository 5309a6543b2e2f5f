#pragma once
// Control dialogs of the output-wire programming targets and their pop-ups:
// calculate (template 376), correct (377) and mass programming (379). They
// drive a target only through its operations; the target is not owned.
#include "dialogs/BaseDialog.h"

#include <string>

class OWSTargetXVDO;
class OWSTargetHVDO;

namespace owsdialog {

// Control ids of the templates (resources/stationdevices/dialogs/).
enum ControlId : int {
    // 376 calculate
    calcStart1 = 1101,
    calcSpan1 = 1102,
    calcFrom1 = 1103,
    calcTo1 = 1104,
    calcStart2 = 1105,
    calcSpan2 = 1106,
    calcFrom2 = 1107,
    calcTo2 = 1108,
    calcOutputType = 1109,
    calcRun = 1110,
    calcNull1 = 1111,
    calcNull2 = 1112,
    calcNull3 = 1113,
    calcNull4 = 1114,
    calcImage = 1115,
    calcMessage = 1116,
    calcWrite = 1117,
    // 377 correct
    corrMeasuredStart = 1201,
    corrMeasuredEnd = 1202,
    corrOutput = 1203,
    corrRun = 1210,
    corrImage = 1211,
    corrMessage = 1212,
    // 379 mass program
    massModel = 1301,
    massSerial = 1302,
    massDate = 1303,
    massCount = 1304,
    massRun = 1310,
    massLog = 1311,
    massMessage = 1312,
    // the control dialogs
    ctlWorkingImage = 1401,
    ctlBackupImage = 1402,
    ctlReadWorking = 1403,
    ctlWriteIncremental = 1404,
    ctlWriteFull = 1405,
    ctlReadBackup = 1406,
    ctlProgramBackup = 1407,
    ctlVerifyBackup = 1408,
    ctlCycleTime = 1409,
    ctlSetCycleTime = 1410,
    ctlCalculate = 1411,
    ctlCorrect = 1412,
    ctlMassProgram = 1413,
    ctlMessage = 1414,
    ctlSetImageText = 1415,
    ctlChargePump = 1420,
    ctlWriteHardwareByte = 1421,
    ctlShortestCycle = 1422,
};

} // namespace owsdialog

// Calculate pop-up: set points in, P and G ("null times", microseconds) and
// the working image out.
class OWSTargetXVDOCalculateDialog : public BaseDialog {
public:
    OWSTargetXVDOCalculateDialog(OWSTargetXVDO& target, bool twoOutputs, QWidget* parent);
    // Takes the set points from the fields and calculates; 1 on success.
    int calculate();
    // Writes the calculated image incrementally; 1 on success.
    int write();

private:
    void showResult(int ok);
    OWSTargetXVDO& target_;
    bool twoOutputs_;
};

// Correct pop-up: measured start and end outputs (and, for two outputs, which).
class OWSTargetXVDOCorrectDialog : public BaseDialog {
public:
    OWSTargetXVDOCorrectDialog(OWSTargetXVDO& target, bool twoOutputs, QWidget* parent);
    int correct();

private:
    OWSTargetXVDO& target_;
    bool twoOutputs_;
};

// Mass programming: the working image, the model number, a serial number
// that counts up and the date tested, sensor after sensor, each with its
// factory backup written and verified.
class OWSTargetXVDOMassProgramDialog : public BaseDialog {
public:
    OWSTargetXVDOMassProgramDialog(OWSTargetXVDO& target, OWSTargetHVDO* twoOutputTarget, QWidget* parent);
    // Programs the sensor on the link now; 1 on success, when the serial
    // number field moves on to the next number.
    int programOne();
    int programmedCount() const { return programmed_; }

private:
    void log(const std::string& line);
    OWSTargetXVDO& target_;
    OWSTargetHVDO* hvdo_;
    int programmed_ = 0;
};

// The control dialog of both targets: images, backup, cycle time and the
// pop-ups; the two-output target adds the charge pump.
class OWSTargetControlDialog : public BaseDialog {
public:
    void makeDialog(QWidget* parent, CObject* owner) override;
    void update() override;

    // The buttons' work, callable by tests and scripts alike; 1 on success.
    int readWorkingImage();
    int writeWorkingImage(bool incremental);
    int applyWorkingImageText();
    int readBackupImage();
    int programBackup();
    int verifyBackup();
    int applyCycleTime();
    int writeHardwareByte();
    // The pop-ups, made on first use and kept.
    OWSTargetXVDOCalculateDialog* calculateDialog();
    OWSTargetXVDOCorrectDialog* correctDialog();
    OWSTargetXVDOMassProgramDialog* massProgramDialog();

protected:
    OWSTargetControlDialog(const char* templateName, bool twoOutputs);

private:
    int report(int ok);
    void wireButtons();

    const char* templateName_;
    bool twoOutputs_;
    OWSTargetXVDO* target_ = nullptr;
    OWSTargetXVDOCalculateDialog* calculate_ = nullptr;
    OWSTargetXVDOCorrectDialog* correct_ = nullptr;
    OWSTargetXVDOMassProgramDialog* massProgram_ = nullptr;
};

class OWSTargetLVDOControlDialog : public OWSTargetControlDialog {
public:
    OWSTargetLVDOControlDialog();
};

class OWSTargetHVDOControlDialog : public OWSTargetControlDialog {
public:
    OWSTargetHVDOControlDialog();
};
