#pragma once
// The General Parameters page: the transmitter's identity and its system
// configuration (gradient, length, head adder, display units and four
// switches) in an editable list, written back with "Apply Changes", and the
// COM port the program uses at its next start.
#include "app/BaseFoundationHARTPage.h"
#include "app/ComboBox.h"
#include "app/EditableListView.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>

#include <map>
#include <optional>
#include <string>
#include <vector>

class FoundationHARTFactoryParametersPage : public BaseFoundationHARTPage {
public:
    static constexpr const char* templateName = "ZMF_DLG_FF_FACTORYPARAMS";
    static constexpr int comPortComboId = 1000;
    static constexpr int parameterListId = 1001;
    static constexpr int tabControlId = 1008;
    static constexpr int applyButtonId = 1009;
    static constexpr int progressBarId = 1076;
    static constexpr int changeComPortButtonId = 1091;
    static constexpr int lastComPort = 256;

    // Rows of the parameter list; a row's item data is its index, and rows 0
    // to 10 show the communicator's data items 0 to 10.
    enum Row {
        manufacturerRow = 0,
        deviceCodeRow,
        serviceNumberRow,
        gradientRow,
        lengthRow,
        headAdderRow,
        displayUnitsRow,
        float2Row,
        temperatureRow,
        displayRow,
        alarmRow,
        rowTotal
    };

    static constexpr const char* writeSuccessfulText = "Write Successful";
    static constexpr const char* writeFailedText = "Write failed";
    static constexpr const char* restartText =
        "Please re-start the transmittertool application to use the new COM port setting";
    static constexpr const char* noPortSelectedText =
        "No COM port is selected. Please choose a port from the list; the setting was not changed.";

    explicit FoundationHARTFactoryParametersPage(int factoryMode);
    ~FoundationHARTFactoryParametersPage() override;

    void createWindow(QWidget* parent, BaseCommunicator* communicator) override;
    // Discards typed values and re-reads the list from the transmitter.
    void activate() override;
    void registerTranslatedTexts() override;
    // Fills the list from the transmitter.
    virtual void readParameters();

    // The Apply button: writes rows 3 to 10 to the transmitter.
    void applyChanges();
    // The "Change COM Port" button: stores the selected port for the next start.
    void changeComPort();

    EditableListView& list() { return parameterList; }
    ComboBox& portCombo() { return comPortCombo; }
    QProgressBar& progress() { return progressBar; }
    int shownTab() const { return currentTab; }

    // Why the value texts of rows 3 to 10 cannot be written; nothing when they
    // can. Exposed for the page's own checks and its tests.
    static std::optional<std::string> invalidValue(const std::vector<std::string>& values);

protected:
    void doDataExchange(platform::ui::ControlBinder& dx) override;
    void onInitDialog() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fillRows();
    void fillComPorts();
    void layoutLists();
    void onTabChanged(int index);
    void stepBar();
    void repaintNow();
    void writeValuesToItems(const std::vector<std::string>& values);

    QTabWidget tabControl;
    EditableListView parameterList;
    QProgressBar progressBar;
    QPushButton changeButton;
    ComboBox comPortCombo;
    int currentTab = -1;
    // The gradient, length and head adder as shown after the last read: a
    // number the user left as shown is written back as the transmitter sent
    // it, not through the rounded text.
    std::map<int, std::string> shownNumbers;
};
