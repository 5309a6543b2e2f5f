#pragma once
// The control dialog of the fieldbus sensor components (EtherNet/IP,
// POWERLINK, PROFINET): a parameter list with Read and Write, Reset,
// Password, the data pump and the live position. What differs between the
// three is a table (FieldbusDialogKind).
#include "dialogs/BaseDialog.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class BaseComponent;

struct FieldbusDialogKind;

class FieldbusInterfaceDialog : public BaseDialog {
public:
    enum Control {
        parameterList = 1001,
        valueField = 1002,
        readButton = 1003,
        writeButton = 1004,
        resetButton = 1005,
        passwordButton = 1006,
        connectButton = 1007,
        pumpButton = 1008,
        positionDisplay = 1009,
        helpText = 1010,
        helpText2 = 1011,
    };
    enum class Kind { etherNetIP, powerlink, profinet };

    explicit FieldbusInterfaceDialog(Kind kind);
    ~FieldbusInterfaceDialog() override;

    void makeDialog(QWidget* parent, CObject* owner) override;

    // The refresh timer's id and period.
    static constexpr unsigned refreshTimer = 1;
    static constexpr unsigned refreshMs = 100;
    bool connecting() const { return connectThread_.joinable() && !connectDone_; }

protected:
    void onTimer(unsigned id) override;
    void done(int result) override;

private:
    void read();
    void write();
    void password();
    void connectSensor();
    void togglePump();
    void setButtonsEnabled(bool enabled);
    void close();

    const FieldbusDialogKind& kind_;
    BaseComponent* component_ = nullptr;
    bool pumpOn_ = false;
    bool closed_ = false;
    std::thread connectThread_;
    std::atomic<bool> connectDone_{false};
};
