/*
 * Runs the Output Setup page as a tab control of sub-pages: Output and Calibrate always, plus RTD
 * Calibration and EEPROM when factoryMode is 1. The tab widget holds only empty header widgets,
 * and each sub-page is a child of this page placed over the tab's content area by layoutSubPages.
 * currentTab picks the one sub-page that is shown. activate, communicator notices and Apply are
 * all forwarded to that sub-page.
 */
#include "app/FoundationHARTOutputSetupPage.h"

#include "app/AppResources.h"
#include "app/FoundationHARTCalcRTDPage.h"
#include "app/FoundationHARTOutputSetupCalibratePage.h"
#include "app/FoundationHARTOutputSetupEEPROMPage.h"
#include "app/FoundationHARTOutputSetupUnitsPage.h"
#include "platform/ui/QtText.h"

#include <QPushButton>
#include <QTabBar>

FoundationHARTOutputSetupPage::FoundationHARTOutputSetupPage(int factoryMode)
    : BaseFoundationHARTPage(factoryMode) {}

FoundationHARTOutputSetupPage::~FoundationHARTOutputSetupPage() = default;

void FoundationHARTOutputSetupPage::createWindow(QWidget* parent, BaseCommunicator* newCommunicator) {
    BaseFoundationHARTPage::createWindow(parent, newCommunicator);
    createFromTemplate(templateName, parent);
}

void FoundationHARTOutputSetupPage::registerTranslatedTexts() {
    mapControlText(applyButtonId, static_cast<int>(applyChangesStringId));
}

void FoundationHARTOutputSetupPage::doDataExchange(platform::ui::ControlBinder& dx) {
    BaseFoundationHARTPage::doDataExchange(dx);
    dx.bind(tabControlId, tabControl);
}

void FoundationHARTOutputSetupPage::insertTab(int index, const std::string& text,
                                              std::unique_ptr<BaseFoundationHARTPage> page, int slot) {
    // The tab control only carries the headers; the sub-pages lie over its
    // content area as children of this page.
    tabControl.insertTab(index, new QWidget, platform::ui::toQString(text));
    // slot indexes subPages and may differ from the index the tab was asked for, so a sub-page is
    // always found by its tab constant.
    subPages[static_cast<std::size_t>(slot)] = std::move(page);
}

void FoundationHARTOutputSetupPage::onInitDialog() {
    BaseFoundationHARTPage::onInitDialog();
    std::string calibrate = "Calibrate";
    // The tab text starts as "Calibrate", which loadAppString may replace with the resource
    // string.
    loadAppString(calibrateTabStringId, calibrate);

    insertTab(outputTab, "Output", std::make_unique<FoundationHARTOutputSetupUnitsPage>(factoryMode),
              outputTab);
    insertTab(calibrateTab, calibrate, std::make_unique<FoundationHARTOutputSetupCalibratePage>(factoryMode),
              calibrateTab);
    if (factoryMode == 1) {
        // Asked for at index 3 while there are two tabs, the RTD tab is
        // appended; EEPROM inserted at 2 then moves it to 3.
        insertTab(rtdTab, "RTD Calibration", std::make_unique<FoundationHARTCalcRTDPage>(factoryMode),
                  rtdTab);
        insertTab(eepromTab, "EEPROM", std::make_unique<FoundationHARTOutputSetupEEPROMPage>(factoryMode),
                  eepromTab);
    }
    // Sub-pages are created only after all tabs exist, each with this page as parent and the
    // shared communicator.
    for (auto& page : subPages) {
        if (page != nullptr) {
            page->createWindow(this, communicator);
        }
    }
    layoutSubPages();
    // Only the Output sub-page is shown at first; onTabSelected hides and shows the others.
    if (subPages[outputTab] != nullptr) {
        subPages[outputTab]->show();
    }
    currentTab = 0;

    // Apply is wired only if the template has a push button with applyButtonId.
    if (auto* apply = platform::ui::findControlAs<QPushButton>(*this, applyButtonId)) {
        QObject::connect(apply, &QPushButton::clicked, this, [this] { applyChanges(); });
    }
    QObject::connect(&tabControl, &QTabWidget::currentChanged, this,
                     [this](int index) { onTabSelected(index); });
}

BaseFoundationHARTPage* FoundationHARTOutputSetupPage::subPage(int index) const {
    // Any index outside 0 to tabTotal − 1, such as the -1 QTabWidget reports with no current tab,
    // or an empty slot, gives null.
    return index >= 0 && index < tabTotal ? subPages[static_cast<std::size_t>(index)].get() : nullptr;
}

void FoundationHARTOutputSetupPage::activate() {
    if (BaseFoundationHARTPage* page = subPage(currentTab)) {
        page->activate();
    }
}

void FoundationHARTOutputSetupPage::onCommunicatorNotify(unsigned code) {
    if (BaseFoundationHARTPage* page = subPage(currentTab)) {
        page->onCommunicatorNotify(code);
    }
}

void FoundationHARTOutputSetupPage::applyChanges() {
    BaseFoundationHARTPage* page = subPage(currentTab);
    if (page == nullptr) {
        return;
    }
    // Output and Calibrate save through commitPage; any other tab uses writeValues, which is why
    // the EEPROM tab's commitPage does nothing.
    if (currentTab == outputTab || currentTab == calibrateTab) {
        page->commitPage();
    } else {
        page->writeValues();
    }
}

void FoundationHARTOutputSetupPage::onTabSelected(int index) {
    // Selecting the tab already shown does nothing, so its sub-page is not activated a second
    // time.
    if (index == currentTab) {
        return;
    }
    if (BaseFoundationHARTPage* page = subPage(currentTab)) {
        page->hide();
    }
    if (BaseFoundationHARTPage* page = subPage(index)) {
        page->show();
    }
    currentTab = index;
    // activate forwards to the newly shown sub-page, so the Calibrate tab re-reads all five groups
    // every time it is selected.
    activate();
}

void FoundationHARTOutputSetupPage::layoutSubPages() {
    // Below the tab headers by 10 pixels, 5 pixels in from the other sides.
    QRect content = tabControl.geometry();
    // The header's own height: its geometry is only laid out once shown.
    content.setTop(content.top() + tabControl.tabBar()->sizeHint().height() + 10);
    // For example, a 400×300 tab control at (0,0) with a 25-pixel header gives sub-pages at x 5, y
    // 35, 390 wide and 260 tall.
    content.adjust(5, 0, -5, -5);
    for (auto& page : subPages) {
        if (page != nullptr) {
            page->setGeometry(content);
            page->update();
        }
    }
}

void FoundationHARTOutputSetupPage::resizeEvent(QResizeEvent* event) {
    BaseFoundationHARTPage::resizeEvent(event);
    // This is skipped while the tab control is not a child of this page, because its geometry
    // would then say nothing about where the sub-pages lie here.
    if (tabControl.parentWidget() == this) {
        layoutSubPages();
    }
}
