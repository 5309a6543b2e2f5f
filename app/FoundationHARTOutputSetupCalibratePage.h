#pragma once
// The Calibrate tab: lower and upper range values of level 1, level 2 and the
// temperature, and the offsets of the two levels, each group with its own
// read and write buttons. Showing the tab reads all five groups; Apply
// writes all five. Text that is not a number is refused before anything is
// sent, every failed read or write is reported, and a group written is read
// back, so the fields show what the transmitter holds.
#include "app/BaseFoundationHARTPage.h"
#include "app/ComboBox.h"
#include "app/SteppedProgressBar.h"

#include <QLineEdit>
#include <QPushButton>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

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

    // Each returns 1 when every group ran, 0 when one failed or was refused
    // (the user has been told).
    int readCalibration(int group);
    int writeCalibration(int group);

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
        const char* name;      // for messages: "Level #1 range"
        const char* lowerName; // "Level #1 Zero (LRV)"
        const char* upperName; // "Level #1 Span (URV)", null for an offset
    };
    // The values typed for one group, checked.
    struct TypedValues {
        float lower = 0.0f;
        float upper = 0.0f;
    };
    GroupControls controlsOf(int group);
    // Why the group's fields cannot be written, for the user; empty when they can.
    std::string refusal(int group, TypedValues& values);
    bool readGroup(int group);
    bool writeGroup(int group, const TypedValues& values);
    // A button's action: one group with a full-step bar.
    void runButton(int group, bool write);
};
