#pragma once
// The Calibrate tab: lower and upper range values of level 1, level 2 and the
// temperature, and the offsets of the two levels, each group with its own
// read and write buttons. Showing the tab reads all five groups; Apply
// writes all five.
#include "app/BaseFoundationHARTPage.h"
#include "app/ComboBox.h"
#include "app/SteppedProgressBar.h"

#include <QLineEdit>
#include <QPushButton>

#include <array>
#include <cstdint>

class FoundationHARTOutputSetupCalibratePage : public BaseFoundationHARTPage {
public:
    static constexpr const char* templateName = "ZMF_DLG_FF_OS_CALIBRATE";
    static constexpr int progressBarId = 1079;

    // The groups as readCalibration and writeCalibration number them; 0 is all five.
    enum Group { allGroups = 0, level1Range, level2Range, temperatureRange, level1Offset, level2Offset };
    static constexpr int groupTotal = 5;

    explicit FoundationHARTOutputSetupCalibratePage(int factoryMode);
    ~FoundationHARTOutputSetupCalibratePage() override;

    void createWindow(QWidget* parent, BaseCommunicator* communicator) override;
    // Reads all five groups.
    void activate() override;
    // Writes all five groups.
    void commitPage() override;

    void readCalibration(int group);
    void writeCalibration(int group);

    QLineEdit level1LowerEdit;           // 1052
    QLineEdit level1UpperEdit;           // 1053
    QLineEdit level1OffsetEdit;          // 1055
    QLineEdit level2LowerEdit;           // 1056
    QLineEdit level2UpperEdit;           // 1057
    QLineEdit level2OffsetEdit;          // 1059
    QLineEdit temperatureLowerEdit;      // 1060
    QLineEdit temperatureUpperEdit;      // 1061
    ComboBox level1UnitsCombo;           // 1054
    ComboBox level2UnitsCombo;           // 1058
    ComboBox temperatureUnitsCombo;      // 1062
    std::array<QPushButton, 10> buttons; // in the order of buttonTable()
    SteppedProgressBar progressBar;

protected:
    void doDataExchange(platform::ui::ControlBinder& dx) override;
    void onInitDialog() override;

private:
    // What one group reads and writes.
    struct GroupControls {
        std::uint8_t variable;
        QLineEdit* lower; // the range's lower value, or the offset
        QLineEdit* upper; // null for an offset
        ComboBox* units;
    };
    GroupControls controlsOf(int group);
    void readGroup(int group);
    void writeGroup(int group);
    // A button's action: one group with a full-step bar.
    void runButton(int group, bool write);
};
