#include "app/FoundationHARTProcessDataPage.h"

#include "app/AppResources.h"
#include "hart/FoundationHARTCommunicator.h"
#include "hart/HartCodes.h"
#include "platform/Numbers.h"
#include "platform/ui/DialogUnits.h"
#include "platform/ui/QtText.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPalette>

namespace {

// Stands for "nothing read" in the variable setup: no name, so no row and no
// unit text. When the transmitter does not answer, the list stays empty
// rather than showing rows that look like a real assignment.
constexpr std::uint8_t unreadVariableCode = 0xFE;
constexpr std::uint8_t unreadUnitsCode = 0;

struct ColumnText {
    unsigned stringId;
    const char* fallback;
    Qt::Alignment alignment;
};

constexpr ColumnText columnTexts[FoundationHARTProcessDataPage::rowCount] = {
    {23, "Data Item", Qt::AlignLeft | Qt::AlignVCenter},
    {24, "Value", Qt::AlignHCenter | Qt::AlignVCenter},
    {25, "Unit", Qt::AlignHCenter | Qt::AlignVCenter},
};

QString appText(unsigned id, const char* fallback) {
    std::string text;
    return platform::ui::toQString(loadAppString(id, text) ? text : std::string(fallback));
}

QString valueText(double value) {
    return platform::ui::toQString(platform::formatC("%0.5f", value));
}

} // namespace

FoundationHARTProcessDataPage::FoundationHARTProcessDataPage(int factoryMode)
    : BaseFoundationHARTPage(factoryMode), valueList(this), continuousUpdateButton(this),
      readoutFont(platform::ui::dialogFont("Arial", 36)), readoutText(this) {}

FoundationHARTProcessDataPage::~FoundationHARTProcessDataPage() {
    killWindowTimer(updateTimerId);
    // The list goes before the page's base: no more events from its viewport.
    if (listViewport_ != nullptr) {
        listViewport_->removeEventFilter(this);
        listViewport_ = nullptr;
    }
}

const char* FoundationHARTProcessDataPage::variableName(int code) {
    if (code == HartCodes::noVariable) {
        return "None";
    }
    return HartCodes::processDataVariableName(code);
}

const char* FoundationHARTProcessDataPage::unitName(int code) {
    return HartCodes::unitName(code);
}

void FoundationHARTProcessDataPage::doDataExchange(platform::ui::ControlBinder& dx) {
    BaseFoundationHARTPage::doDataExchange(dx);
    dx.bind(valueListId, valueList);
    dx.bind(continuousUpdateButtonId, continuousUpdateButton);
    dx.bind(readoutTextId, readoutText);
}

void FoundationHARTProcessDataPage::createWindow(QWidget* parent, BaseCommunicator* newCommunicator) {
    BaseFoundationHARTPage::createWindow(parent, newCommunicator);
    createFromTemplate(templateName, parent);
}

void FoundationHARTProcessDataPage::registerTranslatedTexts() {
    mapControlText(continuousUpdateButtonId, continuousUpdateStringId);
}

void FoundationHARTProcessDataPage::onInitDialog() {
    BaseFoundationHARTPage::onInitDialog();
    valueList.setSelectionBehavior(QAbstractItemView::SelectRows);
    valueList.setColumnCount(rowCount);
    valueList.header()->setSectionsClickable(false);
    valueList.header()->setStretchLastSection(false);
    // Three equal columns filling the list's client area.
    const int width = (valueList.contentsRect().width() - 3) / 3;
    auto* header = valueList.headerItem();
    for (int column = 0; column < rowCount; ++column) {
        header->setText(column, appText(columnTexts[column].stringId, columnTexts[column].fallback));
        header->setTextAlignment(column, columnTexts[column].alignment);
        valueList.setColumnWidth(column, width);
    }
    QPalette palette = valueList.palette();
    palette.setColor(QPalette::Text, QColor(0, 0, 255));
    valueList.setPalette(palette);
    listViewport_ = valueList.viewport();
    listViewport_->installEventFilter(this);

    continuousUpdateButton.setCheckable(true);
    QObject::connect(&continuousUpdateButton, &QPushButton::clicked, this,
                     [this](bool down) { onContinuousUpdateClicked(down); });

    readoutText.setFont(readoutFont);
    readoutText.setAlignment(Qt::AlignCenter);
}

bool FoundationHARTProcessDataPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == listViewport_ && event->type() == QEvent::MouseButtonPress) {
        onListClicked(static_cast<QMouseEvent*>(event)->position().toPoint());
    }
    return BaseFoundationHARTPage::eventFilter(watched, event);
}

void FoundationHARTProcessDataPage::activate() {
    if (updating == 1) {
        return;
    }
    repaintNow();
    killWindowTimer(updateTimerId);
    postBusy(1);
    clearStatusText();
    valueList.clear();

    std::uint8_t codes[rowCount] = {unreadVariableCode, unreadVariableCode, unreadVariableCode};
    std::uint8_t units[rowCount] = {unreadUnitsCode, unreadUnitsCode, unreadUnitsCode};
    if (hartCommunicator != nullptr) {
        // A failed read leaves the codes unread; the command set has already
        // told the operator when the units could not be read.
        hartCommunicator->readVariableSetup(&codes[0], &codes[1], &codes[2], &units[0], &units[1], &units[2]);
    }
    readoutText.setText(QString());

    for (int slot = 0; slot < rowCount; ++slot) {
        if (const char* name = variableName(codes[slot])) {
            auto* row = new QTreeWidgetItem(&valueList);
            row->setText(itemColumn, platform::ui::toQString(name));
            for (int column = 0; column < rowCount; ++column) {
                row->setTextAlignment(column, columnTexts[column].alignment);
            }
        }
        repaintNow();
    }
    // Unit texts go to rows 0 to 2 by position, also when a slot made no row.
    for (int row = 0; row < rowCount; ++row) {
        setUnitCell(row, units[row]);
        repaintNow();
    }
    if (hartCommunicator != nullptr) {
        // Kept by the communicator: readDynamicValue picks each value by it.
        hartCommunicator->readVariableAssignments();
    }
    update();
    postBusy(0);
}

void FoundationHARTProcessDataPage::setUnitCell(int row, std::uint8_t unitsCode) {
    QTreeWidgetItem* item = valueList.topLevelItem(row);
    const char* name = unitName(unitsCode);
    if (item != nullptr && name != nullptr) {
        item->setText(unitColumn, platform::ui::toQString(name));
    }
}

void FoundationHARTProcessDataPage::onContinuousUpdateClicked(bool down) {
    if (down) {
        setWindowTimer(updateTimerId, updatePeriodMs);
    } else {
        killWindowTimer(updateTimerId);
    }
}

void FoundationHARTProcessDataPage::onTimer(unsigned) {
    if (updating == 1) {
        return;
    }
    updating = 1;
    abandonUpdate_ = false;
    clearStatusText();
    for (int index = 0; index < rowCount && !abandonUpdate_; ++index) {
        if (hartCommunicator != nullptr) {
            values[index] = hartCommunicator->readDynamicValue(index);
        }
    }
    if (!abandonUpdate_) {
        showValues();
    }
    updating = 0;
}

void FoundationHARTProcessDataPage::showValues() {
    const QString first = valueText(values[0]);
    readoutText.setText(first);
    for (int row = 0; row < rowCount; ++row) {
        if (QTreeWidgetItem* item = valueList.topLevelItem(row)) {
            item->setText(valueColumn, row == 0 ? first : valueText(values[row]));
        }
    }
}

void FoundationHARTProcessDataPage::commitPage() {
    killWindowTimer(updateTimerId);
    postBusy(1);
    if (updating == 1) {
        // Everything runs on this thread, so a running update is further down
        // this call stack (an event loop nested inside it). Waiting for it
        // here could never end; it is told to stop after its current read.
        abandonUpdate_ = true;
    }
    continuousUpdateButton.setChecked(false);
    postBusy(0);
}

void FoundationHARTProcessDataPage::onListClicked(const QPoint& position) {
    const QModelIndex hit = valueList.indexAt(position);
    selectedRow = hit.isValid() ? hit.row() : -1;
    if (selectedRow == -1) {
        readoutText.setText(QString());
    }
}

void FoundationHARTProcessDataPage::repaintNow() {
    if (isVisible()) {
        repaint();
    }
}
