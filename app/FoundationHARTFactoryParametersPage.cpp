/*
 * Implements the factory parameters page: an editable list of transmitter settings read from and
 * written to the HART system configuration, plus a COM-port choice kept in the registry. Each list
 * row's item data is its Row value, which is also the communicator item index used for that row.
 * activate clears the list and re-reads everything through readParameters, which records the exact
 * text shown for the numeric rows. applyChanges commits any open editor, validates every value,
 * and stores only changed cells into the communicator items. It then writes the configuration,
 * retrying up to three times and re-reading after each attempt.
 */
#include "app/FoundationHARTFactoryParametersPage.h"
#include "hart/HartCodes.h"

#include "app/AppResources.h"
#include "core/Registry.h"
#include "hart/FoundationHARTCommunicator.h"
#include "platform/Clock.h"
#include "platform/Numbers.h"
#include "platform/Report.h"
#include "platform/ui/QtText.h"

#include <QTabBar>

#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>

namespace {

constexpr int generalTabStringId = 139;   // "General"
constexpr int applyChangesStringId = 140; // "Apply Changes"
constexpr int gradientUnitStringId = 39;  // "uSec / inch"
constexpr int linkSlot = FoundationHARTCommunicator::linkSlot;
// Example: an item holding 250000 is shown as 2.50000, and a typed 1.25 is stored as 125000.
constexpr double lengthScale = 100000.0; // the length item holds the length x 100 000
constexpr int barStep = 9;
constexpr int barFull = 100;
constexpr unsigned pumpBeforeReadMs = 300;
constexpr unsigned barShownAfterReadMs = 200;
constexpr unsigned pauseAfterWriteMs = 100;
constexpr int writeAttempts = 3;

constexpr std::array<const char*, FoundationHARTFactoryParametersPage::rowTotal> rowNames = {
    "Manufacturer ID Code", "Device Code", "Device Service Number", "Gradient", "Length", "Head Adder",
    "Display Units",        "Float 2",     "Temperature",           "Display",  "Alarm"};

using Row = FoundationHARTFactoryParametersPage::Row;

// The text a switch row shows for its data item; the "Display" row is
// inverted, as its item is 1 when the display is switched off.
const char* switchText(int row, int code) {
    // Only a code of exactly 1 counts as on. For the display row, 1 shows "Disabled" and any other
    // code shows "Enabled".
    const bool on = code == 1;
    if (row == Row::displayRow) {
        return on ? "Disabled" : "Enabled";
    }
    return on ? "Enabled" : "Disabled";
}

int switchCode(int row, const std::string& text) {
    if (row == Row::displayRow) {
        // Any text other than "Enabled", including an empty one, maps to the off code: 0 normally,
        // 1 on the display row.
        return text == "Enabled" ? 0 : 1;
    }
    return text == "Enabled" ? 1 : 0;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

enum class NumberCheck { ok, notANumber, outOfRange };

// A number typed into a row: decimal, optionally signed, with nothing after
// it but blanks. The C library's reading would turn "abc" into 0 and "12,5"
// into 12 and send that to the transmitter as if it had been typed.
NumberCheck parseNumber(const std::string& text, double& value) {
    std::string body = trimmed(text);
    // Only one plus sign is dropped; "+-3" then parses as −3.
    if (!body.empty() && body.front() == '+') {
        body.erase(0, 1);
    }
    const char* begin = body.data();
    const char* end = begin + body.size();
    const auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::general);
    // result_out_of_range is let through here so that "1e400" is reported as out of range rather
    // than as not a number. An empty body also fails here, after from_chars has looked at the
    // empty range.
    if (body.empty() || stop != end || (error != std::errc() && error != std::errc::result_out_of_range)) {
        return NumberCheck::notANumber;
    }
    // from_chars also accepts "inf" and "nan"; the finiteness test sends both to outOfRange.
    if (error == std::errc::result_out_of_range || !std::isfinite(value)) {
        return NumberCheck::outOfRange;
    }
    return NumberCheck::ok;
}

bool fitsFloat(double value) {
    // Example: 1e39 is finite as a double but exceeds FLT_MAX, so invalidValue reports it as out
    // of range.
    return std::isfinite(value) && std::fabs(value) <= static_cast<double>(FLT_MAX);
}

} // namespace

FoundationHARTFactoryParametersPage::FoundationHARTFactoryParametersPage(int factoryMode)
    : BaseFoundationHARTPage(factoryMode) {}

FoundationHARTFactoryParametersPage::~FoundationHARTFactoryParametersPage() = default;

void FoundationHARTFactoryParametersPage::createWindow(QWidget* parent, BaseCommunicator* newCommunicator) {
    BaseFoundationHARTPage::createWindow(parent, newCommunicator);
    createFromTemplate(templateName, parent);
}

void FoundationHARTFactoryParametersPage::registerTranslatedTexts() {
    mapControlText(applyButtonId, applyChangesStringId);
}

void FoundationHARTFactoryParametersPage::doDataExchange(platform::ui::ControlBinder& dx) {
    BaseFoundationHARTPage::doDataExchange(dx);
    dx.bind(tabControlId, tabControl);
    dx.bind(progressBarId, progressBar);
    dx.bind(changeComPortButtonId, changeButton);
    dx.bind(comPortComboId, comPortCombo);
}

void FoundationHARTFactoryParametersPage::onInitDialog() {
    BaseFoundationHARTPage::onInitDialog();
    std::string general = "General";
    loadAppString(generalTabStringId, general);
    // The tab control is only the header; the list lies over its content area.
    tabControl.addTab(new QWidget, platform::ui::toQString(general));

    // The rows and combos must exist before any click can reach beginEdit, and before activate
    // fills values by row.
    parameterList.create(this, parameterListId);
    parameterList.setClickHandler([this](int item, int subItem) { parameterList.beginEdit(item, subItem); });
    fillRows();
    fillComPorts();

    Registry registry;
    if (registry.openComponentKey(linkSlot, 1) == 1) {
        // The stored port defaults to 1. Port n is shown at index n − 1, since fillComPorts adds
        // COM1 upward; a stored 3 selects "COM3" at index 2.
        const int port = registry.getValueInt("COMPort", 1, 1);
        comPortCombo.setCurrentIndex(port >= 1 && port <= lastComPort ? port - 1 : -1);
    } else {
        // No port is known: no entry is shown as if it were the configured one.
        comPortCombo.setCurrentIndex(-1);
    }

    if (auto* apply = platform::ui::findControlAs<QPushButton>(*this, applyButtonId)) {
        QObject::connect(apply, &QPushButton::clicked, this, [this] { applyChanges(); });
    }
    QObject::connect(&changeButton, &QPushButton::clicked, this, [this] { changeComPort(); });
    QObject::connect(&tabControl, &QTabWidget::currentChanged, this,
                     [this](int index) { onTabChanged(index); });

    // The tab has just been added, so the tab bar geometry that layoutLists measures is now set.
    layoutLists();
    parameterList.show();
    parameterList.raise();
    currentTab = 0;
}

void FoundationHARTFactoryParametersPage::fillRows() {
    for (int row = 0; row < rowTotal; ++row) {
        parameterList.insertRow(rowNames[static_cast<std::size_t>(row)], row);
    }
    // The gradient row's item data is gradientRow, so the unit lands on that row.
    parameterList.setUnitText(gradientRow, gradientUnitStringId);

    // Sorted drop-down lists: shown as "Disabled", "Enabled" and "mA",
    // "Normal", "Percent". Their data only serve setValueFromCode; the page
    // maps the texts to the data items itself.
    auto* switchCombo = new ComboBox(&parameterList);
    switchCombo->setProperty(platform::ui::sortedItemsProperty, true);
    switchCombo->setFont(parameterList.font());
    switchCombo->hide();
    switchCombo->addItem(std::string("Disabled"), 0);
    switchCombo->addItem(std::string("Enabled"), 1);
    // One combo serves all four switch rows; it is a single object registered under four item data
    // values.
    for (int row : {float2Row, temperatureRow, displayRow, alarmRow}) {
        parameterList.registerRowCombo(row, switchCombo);
    }

    auto* unitsCombo = new ComboBox(&parameterList);
    unitsCombo->setProperty(platform::ui::sortedItemsProperty, true);
    unitsCombo->setFont(parameterList.font());
    unitsCombo->hide();
    unitsCombo->addItem(std::string("mA"), 0);
    // The codes are 0, 2 and 3, not consecutive, so entries are matched by their data rather than
    // by position.
    unitsCombo->addItem(std::string("Normal"), 2);
    unitsCombo->addItem(std::string("Percent"), 3);
    parameterList.registerRowCombo(displayUnitsRow, unitsCombo);
}

void FoundationHARTFactoryParametersPage::fillComPorts() {
    for (int port = 1; port <= lastComPort; ++port) {
        comPortCombo.addItem(platform::formatC("COM%d", port), port);
    }
}

void FoundationHARTFactoryParametersPage::layoutLists() {
    // Below the tab header by 10 pixels, 5 pixels in from the other sides.
    QRect content = tabControl.geometry();
    // The tab bar geometry is relative to the tab control, so its bottom is added to the control's
    // top in the parent's coordinates.
    const int headerBottom = tabControl.tabBar()->geometry().bottom();
    content.setTop(content.top() + headerBottom + 10);
    content.adjust(5, 0, -5, -5);
    parameterList.setGeometry(content);
    parameterList.sizeColumns();
}

void FoundationHARTFactoryParametersPage::resizeEvent(QResizeEvent* event) {
    BaseFoundationHARTPage::resizeEvent(event);
    // Until create has made the list a child of this page, there is nothing to lay out.
    if (parameterList.parentWidget() == this) {
        layoutLists();
    }
}

void FoundationHARTFactoryParametersPage::onTabChanged(int index) {
    // −1 arrives when the tab control has no current tab; reselecting the same tab does not
    // re-read.
    if (index == currentTab || index < 0) {
        return;
    }
    // Only one tab exists; a second list was never made.
    parameterList.setVisible(index == 0);
    currentTab = index;
    activate();
}

void FoundationHARTFactoryParametersPage::repaintNow() {
    repaint();
}

void FoundationHARTFactoryParametersPage::stepBar() {
    // The step is clamped at the maximum. readParameters takes ten steps, reaching 90, before
    // setting the bar to full.
    progressBar.setValue(std::min(progressBar.maximum(), progressBar.value() + barStep));
    repaintNow();
}

void FoundationHARTFactoryParametersPage::activate() {
    postBusy(1);
    clearStatusText();
    parameterList.endEdit(); // an editor left open would otherwise write into the fresh values
    parameterList.clearValues();
    parameterList.selectRow(0);
    repaintNow();
    // Pumping messages for a moment lets the cleared list paint before the blocking HART reads
    // begin.
    pumpMessagesFor(pumpBeforeReadMs);
    readParameters();
    update();
    postBusy(0);
}

void FoundationHARTFactoryParametersPage::readParameters() {
    if (hartCommunicator == nullptr) {
        return;
    }
    progressBar.setRange(0, barFull);
    progressBar.setValue(0);
    progressBar.show();
    update();

    // These three values come from the communicator's items without a fresh read; setValueFromCode
    // turns each code into text for the row.
    for (int row : {manufacturerRow, deviceCodeRow, serviceNumberRow}) {
        parameterList.setValueFromCode(row, platform::formatC("%d", hartCommunicator->getItemInt(row)));
        stepBar();
    }

    // A failed read has been reported by the communicator; the bar stays.
    shownNumbers.clear();
    if (hartCommunicator->readSystemConfig() != 1) {
        return;
    }

    std::string lengthUnit;
    hartCommunicator->getItemString(FoundationHARTCommunicator::lengthUnitItem, lengthUnit);
    auto shown = [](double value) {
        // The value goes through float first, matching the single precision the transmitter
        // receives; 1.5 is shown as "1.50000".
        return platform::formatC("%02.05f", static_cast<double>(static_cast<float>(value)));
    };
    parameterList.setCellText(gradientRow, EditableListView::valueColumn,
                              shown(hartCommunicator->getItemDouble(gradientRow)));
    stepBar();
    parameterList.setCellText(lengthRow, EditableListView::valueColumn,
                              shown(hartCommunicator->getItemDouble(lengthRow) / lengthScale));
    parameterList.setCellText(lengthRow, EditableListView::unitColumn, lengthUnit);
    stepBar();
    parameterList.setCellText(headAdderRow, EditableListView::valueColumn,
                              shown(hartCommunicator->getItemDouble(headAdderRow)));
    parameterList.setCellText(headAdderRow, EditableListView::unitColumn, lengthUnit);
    stepBar();
    for (int row : {gradientRow, lengthRow, headAdderRow}) {
        // The exact text shown is kept, so an untouched cell is not written back through its
        // rounded form. Example: a length item of 123456.7 shows as "1.23457", which would return
        // as 123457.
        shownNumbers[row] = parameterList.cellText(row, EditableListView::valueColumn);
    }

    parameterList.setCellText(displayUnitsRow, EditableListView::valueColumn,
                              HartCodes::displayUnitsName(hartCommunicator->getItemInt(displayUnitsRow)));
    stepBar();
    for (int row : {float2Row, temperatureRow, displayRow, alarmRow}) {
        parameterList.setCellText(row, EditableListView::valueColumn,
                                  switchText(row, hartCommunicator->getItemInt(row)));
        if (row != alarmRow) {
            stepBar();
        }
    }

    progressBar.setValue(barFull);
    repaintNow();
    platform::clock().sleepMs(barShownAfterReadMs);
    progressBar.hide();
}

std::optional<std::string>
FoundationHARTFactoryParametersPage::invalidValue(const std::vector<std::string>& values) {
    for (int row = gradientRow; row <= alarmRow; ++row) {
        // values holds one already-trimmed entry per row from gradientRow through alarmRow,
        // indexed from gradientRow.
        const std::string& text = values[static_cast<std::size_t>(row - gradientRow)];
        const std::string name = rowNames[static_cast<std::size_t>(row)];
        if (trimmed(text).empty()) {
            return "\"" + name + "\" has no value. Nothing was written to the transmitter.";
        }
        // Rows after the head adder are filled from drop-down lists; only emptiness is checked for
        // them.
        if (row > headAdderRow) {
            continue;
        }
        double value = 0.0;
        const NumberCheck check = parseNumber(text, value);
        if (check == NumberCheck::notANumber) {
            return "\"" + text + "\" is not a number. Please enter a number for \"" + name +
                   "\". Nothing was written to the transmitter.";
        }
        // What the transmitter receives is a single-precision float.
        if (check == NumberCheck::outOfRange || !fitsFloat(value)) {
            return "\"" + text + "\" is out of range for \"" + name +
                   "\". Nothing was written to the transmitter.";
        }
    }
    return std::nullopt;
}

void FoundationHARTFactoryParametersPage::writeValuesToItems(const std::vector<std::string>& values) {
    progressBar.setRange(0, barFull);
    progressBar.setValue(0);
    progressBar.show();
    for (int row = gradientRow; row <= alarmRow; ++row) {
        const std::string& text = values[static_cast<std::size_t>(row - gradientRow)];
        const auto shown = shownNumbers.find(row);
        // Combo rows never appear in shownNumbers, so they are always stored. A numeric cell is
        // skipped only when its trimmed shown text equals the value to write.
        if (shown != shownNumbers.end() && trimmed(shown->second) == text) {
            // Left as read: the item still holds the value the transmitter sent.
            stepBar();
            continue;
        }
        switch (row) {
        case gradientRow:
        case headAdderRow:
            // The text has already passed invalidValue, so the leading-number parse reads the
            // whole value.
            hartCommunicator->setItemDouble(row, platform::parseLeadingDouble(text));
            break;
        case lengthRow:
            hartCommunicator->setItemDouble(row, platform::parseLeadingDouble(text) * lengthScale);
            break;
        case displayUnitsRow:
            hartCommunicator->setItemInt(row, HartCodes::displayUnitsCode(text));
            break;
        default:
            hartCommunicator->setItemInt(row, switchCode(row, text));
            break;
        }
        stepBar();
    }
}

void FoundationHARTFactoryParametersPage::applyChanges() {
    postBusy(1);
    clearStatusText();
    // What the user sees in a cell is what gets written, also when its editor
    // is still open.
    parameterList.endEdit();
    std::vector<std::string> values;
    for (int row = gradientRow; row <= alarmRow; ++row) {
        // Values are read after endEdit, so an editor still open contributes its text.
        values.push_back(trimmed(parameterList.cellText(row, EditableListView::valueColumn)));
    }
    if (hartCommunicator == nullptr) {
        postBusy(0);
        platform::report(writeFailedText);
        return;
    }
    if (const auto why = invalidValue(values)) {
        postBusy(0);
        platform::report(*why);
        return;
    }

    int attempts = 0;
    int result = 0;
    // Only a result of 0 is retried, up to writeAttempts (3) times. Any other non-1 result ends
    // the loop at once and is reported as a failure.
    while (result == 0 && attempts < writeAttempts) {
        writeValuesToItems(values);
        parameterList.selectRow(0);
        result = hartCommunicator->writeSystemConfig();
        progressBar.setValue(barFull);
        platform::clock().sleepMs(pauseAfterWriteMs);
        // Re-reads the transmitter after each attempt, which refreshes shownNumbers. A retry
        // therefore rewrites every cell whose value differs from what the transmitter now reports.
        activate();
        ++attempts;
    }
    postBusy(0);
    if (result == 1) {
        platform::report(writeSuccessfulText);
    } else {
        reportFailure(writeFailedText);
    }
}

void FoundationHARTFactoryParametersPage::changeComPort() {
    // A value below 1 means no listed entry is selected.
    int port = comPortCombo.getSelectedData();
    if (port < 1) {
        // Text typed into the field that names a port in the list counts as that port.
        const int index = comPortCombo.findText(comPortCombo.currentText().trimmed(), Qt::MatchFixedString);
        port = index < 0 ? -1 : comPortCombo.itemData(index).toInt();
    }
    if (port < 1 || port > lastComPort) {
        platform::report(noPortSelectedText);
        return;
    }
    Registry registry;
    if (registry.openComponentKey(linkSlot, 1) == 1) {
        // The port is stored only when the registry key opens; the restart message is shown in
        // either case.
        registry.setValueInt("COMPort", static_cast<std::uint32_t>(port));
    }
    platform::report(restartText);
}
