// The station's component table as the operator sees it.
#include "stationhost/window/SlotTableModel.h"

#include <QBrush>
#include <QColor>

namespace stationhost {

// The vector is sized to slotCount up front and each row is stamped with its own slot number. The
// table therefore shows every slot, numbered, before any setSlots call arrives.
SlotTableModel::SlotTableModel(QObject* parent) : QAbstractTableModel(parent), rows_(slotCount) {
    for (int slot = 0; slot < slotCount; ++slot) {
        rows_[static_cast<std::size_t>(slot)].info.slot = slot;
    }
}

// Runs in two passes. The first pass blanks each row's info but keeps its slot number and its
// message deque. The second pass copies in each listed component. If two entries share a slot, the
// later one wins. For example, a table holding slots 3 and 40 fills row 3, drops 40 and leaves
// every other row empty. A single dataChanged then covers the whole grid.
void SlotTableModel::setSlots(const std::vector<ComponentInfo>& table) {
    for (auto& row : rows_) {
        const int slot = row.info.slot;
        row.info = ComponentInfo{};
        row.info.slot = slot;
    }
    for (const ComponentInfo& info : table) {
        if (info.slot >= 0 && info.slot < slotCount) {
            rows_[static_cast<std::size_t>(info.slot)].info = info;
        }
    }
    emit dataChanged(index(0, 0), index(slotCount - 1, columns - 1));
}

// Out-of-range slots and empty batches return before any signal. The deque is trimmed after each
// push, so it never holds more than keptMessages. For example, 4 kept plus 3 new leaves the 5
// newest. Only the slot's message cell is signalled.
void SlotTableModel::addMessages(int slot, const CStringArray& messages) {
    if (slot < 0 || slot >= slotCount || messages.empty()) {
        return;
    }
    auto& kept = rows_[static_cast<std::size_t>(slot)].messages;
    for (const std::string& message : messages) {
        kept.push_back(message);
        if (kept.size() > static_cast<std::size_t>(keptMessages)) {
            kept.pop_front();
        }
    }
    emit dataChanged(index(slot, messageColumn), index(slot, messageColumn));
}

// Returns a copy, oldest first. Unlike addMessages, a bad slot is not ignored here: at() throws
// std::out_of_range.
std::vector<std::string> SlotTableModel::messages(int slot) const {
    const auto& kept = rows_.at(static_cast<std::size_t>(slot)).messages;
    return {kept.begin(), kept.end()};
}

bool SlotTableModel::failing(ComponentInfo::State state) {
    return state == ComponentInfo::State::NotOk || state == ComponentInfo::State::FailedToLoad;
}

int SlotTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : slotCount;
}

int SlotTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns;
}

// Rows come straight from rows_ by index. The messages cell shows only the newest entry (the
// deque's back), and its tool tip lists all kept entries, one per line.
QVariant SlotTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= slotCount) {
        return {};
    }
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case slotColumn:
            return row.info.slot;
        case nameColumn:
            return QString::fromStdString(row.info.slotName);
        case classColumn:
            return QString::fromStdString(row.info.className);
        case brickColumn:
            return QString::fromStdString(row.info.brickName);
        case stateColumn:
            return QString::fromLatin1(stateName(row.info.state));
        case messageColumn:
            return row.messages.empty() ? QString() : QString::fromStdString(row.messages.back());
        default:
            return {};
        }
    }
    if (role == Qt::ToolTipRole && index.column() == messageColumn && !row.messages.empty()) {
        QStringList lines;
        for (const std::string& message : row.messages) {
            lines << QString::fromStdString(message);
        }
        return lines.join('\n');
    }
    // A failing slot stands out in the whole row; a disabled one is greyed.
    if (role == Qt::BackgroundRole) {
        // A failing state tints every column of the row, while Ok tints only the state cell.
        // Disabled and Empty only grey the text, since these states never overlap with failing.
        if (failing(row.info.state)) {
            return QBrush(QColor(0xf4, 0xb4, 0xb4));
        }
        if (row.info.state == ComponentInfo::State::Ok && index.column() == stateColumn) {
            return QBrush(QColor(0xc6, 0xef, 0xce));
        }
    }
    if (role == Qt::ForegroundRole &&
        (row.info.state == ComponentInfo::State::Disabled || row.info.state == ComponentInfo::State::Empty)) {
        return QBrush(QColor(0x80, 0x80, 0x80));
    }
    return {};
}

QVariant SlotTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    // The titles follow the Column enum order. The array is sized by columns, so a new column
    // needs a title added here.
    static const char* const titles[columns] = {"Slot", "Component", "Class", "Brick", "State", "Messages"};
    return section >= 0 && section < columns ? QString::fromLatin1(titles[section]) : QVariant();
}

} // namespace stationhost
