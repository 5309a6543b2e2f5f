#pragma once
// The Process Data page: which transmitter variable PV, SV and TV carry, in
// which units, and (while "Continuous Update" is down) their values read once
// a second, the first one also in a large readout. The page only reads.
#include "app/BaseFoundationHARTPage.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <cstdint>

class FoundationHARTProcessDataPage : public BaseFoundationHARTPage {
public:
    static constexpr const char* templateName = "ZMF_DLG_FF_PROCESSDATA";
    static constexpr int valueListId = 1000;
    static constexpr int readoutTextId = 1003;
    static constexpr int continuousUpdateButtonId = 1004;
    static constexpr int continuousUpdateStringId = 124;
    static constexpr unsigned updateTimerId = 1;
    static constexpr unsigned updatePeriodMs = 1000;
    static constexpr int rowCount = 3; // PV, SV, TV
    enum Column { itemColumn = 0, valueColumn = 1, unitColumn = 2 };

    explicit FoundationHARTProcessDataPage(int factoryMode);
    ~FoundationHARTProcessDataPage() override;

    void createWindow(QWidget* parent, BaseCommunicator* communicator) override;
    // Reads the variable setup and rebuilds the rows; the values stay empty
    // until the next update. Stops continuous update's timer (the button stays
    // as it is). Does nothing while an update runs.
    void activate() override;
    // Ends continuous update: timer stopped, button released.
    void commitPage() override;
    void registerTranslatedTexts() override;
    // Puts `values` into the value column and values[0] into the readout.
    virtual void showValues();

    // One update: reads PV, SV and TV and shows them. Window timer 1 calls it
    // every second during continuous update; a tick that arrives while the
    // previous one still runs is dropped.
    void onTimer(unsigned id) override;

    // The row label of a transmitter variable code; nullptr for a code that
    // gets no row.
    static const char* variableName(int code);
    // The name in the unit column; nullptr for a code without one.
    static const char* unitName(int code);

    bool isUpdating() const { return updating != 0; }
    bool isContinuous() const { return hasWindowTimer(updateTimerId); }
    int getSelectedRow() const { return selectedRow; }
    double value(int row) const { return row >= 0 && row < rowCount ? values[row] : 0.0; }
    const QFont& getReadoutFont() const { return readoutFont; }

protected:
    void doDataExchange(platform::ui::ControlBinder& dx) override;
    void onInitDialog() override;
    // Clicks in the list's rows area, also below the last row.
    bool eventFilter(QObject* watched, QEvent* event) override;

    QTreeWidget valueList;
    QPushButton continuousUpdateButton;
    QFont readoutFont;
    QLabel readoutText;
    int updating = 0;
    int selectedRow = -1;
    double values[rowCount] = {0.0, 0.0, 0.0};

private:
    void onContinuousUpdateClicked(bool down);
    void onListClicked(const QPoint& position);
    void setUnitCell(int row, std::uint8_t unitsCode);
    void repaintNow();

    // Set by commitPage when it runs inside an update (a nested event loop):
    // that update reads no further.
    bool abandonUpdate_ = false;
    // The list's rows area, whose clicks the page watches.
    QWidget* listViewport_ = nullptr;
};
