#pragma once
// The Output Setup page: a tab host with the Output and Calibrate tabs and,
// in factory mode, the EEPROM and RTD Calibration tabs. "Apply Changes"
// commits the tab on show.
#include "app/BaseFoundationHARTPage.h"

#include <QTabWidget>

#include <array>
#include <memory>

class FoundationHARTOutputSetupPage : public BaseFoundationHARTPage {
public:
    static constexpr const char* templateName = "ZMF_DLG_FF_FACTORYPARAMS";
    static constexpr int tabControlId = 1008;
    static constexpr int applyButtonId = 1009;
    static constexpr unsigned applyChangesStringId = 140;
    static constexpr unsigned calibrateTabStringId = 142;

    enum Tab { outputTab = 0, calibrateTab, eepromTab, rtdTab, tabTotal };

    explicit FoundationHARTOutputSetupPage(int factoryMode);
    ~FoundationHARTOutputSetupPage() override;

    void createWindow(QWidget* parent, BaseCommunicator* communicator) override;
    // Re-reads the tab on show.
    void activate() override;
    void onCommunicatorNotify(unsigned code) override;
    void registerTranslatedTexts() override;

    // The Apply button: commitPage of the Output and Calibrate tabs,
    // writeValues of the EEPROM and RTD Calibration tabs.
    void applyChanges();

    QTabWidget& tabs() { return tabControl; }
    // The sub-page of a tab index; null for an absent tab.
    BaseFoundationHARTPage* subPage(int index) const;
    int shownTab() const { return currentTab; }

protected:
    void doDataExchange(platform::ui::ControlBinder& dx) override;
    void onInitDialog() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void insertTab(int index, const std::string& text, std::unique_ptr<BaseFoundationHARTPage> page,
                   int slot);
    void onTabSelected(int index);
    void layoutSubPages();

    QTabWidget tabControl;
    // Indexed by tab index; owned. Declared after the tab control so they go
    // first, while the page they are children of is still whole.
    std::array<std::unique_ptr<BaseFoundationHARTPage>, tabTotal> subPages;
    int currentTab = -1;
};
