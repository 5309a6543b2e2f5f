#pragma once
// Modal dialog in which the user picks the COM port of the HART interface.
// Lists COM1 to COM256; where a port's device exists on this machine the
// drop-down list shows its path beside the name, so a USB modem is easy to
// find. The entries themselves stay "COM%d".
#include "app/BasePage.h"
#include "app/ComboBox.h"

class HARTCOMDlg : public BasePage {
public:
    static constexpr unsigned templateId = 122;
    static constexpr int portComboId = 1089;
    static constexpr int lastPort = 256;
    // Item data role holding the device path of an entry whose device exists.
    static constexpr int devicePathRole = Qt::UserRole + 1;

    explicit HARTCOMDlg(QWidget* parent);
    ~HARTCOMDlg() override;

    // Takes the chosen port. Without a chosen entry the typed text must name a
    // listed port ("COM12"); otherwise OK is refused with a message and the
    // dialog stays open, so no value other than a port number comes back.
    void accept() override;

    ComboBox portCombo;
    // The port chosen with OK (1 to 256); 0 when the dialog was cancelled.
    int selectedPort = 0;

protected:
    void doDataExchange(platform::ui::ControlBinder& dx) override;
    void onInitDialog() override;

private:
    int portForTypedText() const;
};
