// The results of a run as a table, coloured by status.
#include "stationhost/window/ResultsTableModel.h"

#include <QBrush>

namespace stationhost {

ResultsTableModel::ResultsTableModel(QObject* parent) : QAbstractTableModel(parent) {}

// A full reset makes attached views reload every row and column. The vector is taken by value so
// callers can move their results in.
void ResultsTableModel::setResults(std::vector<ResultInfo> results) {
    beginResetModel();
    results_ = std::move(results);
    endResetModel();
}

void ResultsTableModel::clear() {
    setResults({});
}

// Maps the statuses 0 to 6 to fixed texts. Any other value shows its number, so 9 becomes "status
// 9".
QString ResultsTableModel::statusText(int status) {
    switch (status) {
    case 0:
        return QStringLiteral("not judged");
    case 1:
        return QStringLiteral("PASS");
    case 2:
        return QStringLiteral("FAIL low");
    case 3:
        return QStringLiteral("warning low");
    case 4:
        return QStringLiteral("warning high");
    case 5:
        return QStringLiteral("FAIL high");
    case 6:
        return QStringLiteral("no limits");
    default:
        return QStringLiteral("status %1").arg(status);
    }
}

// Status 0 and unknown statuses give an invalid QColor, which data() turns into no background at
// all.
QColor ResultsTableModel::statusColour(int status) {
    switch (status) {
    case 1:
        return {0xc6, 0xef, 0xce}; // green
    case 3:
    case 4:
        return {0xff, 0xeb, 0x9c}; // yellow
    case 2:
    case 5:
        return {0xf4, 0xb4, 0xb4}; // red
    case 6:
        return {0xd9, 0xd9, 0xd9}; // grey: not judged for want of limits
    default:
        return {};
    }
}

// The table is flat: a valid parent has no rows or columns.
int ResultsTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(results_.size());
}

int ResultsTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns;
}

QVariant ResultsTableModel::data(const QModelIndex& index, int role) const {
    // Guards against a row index left over after setResults shrank the list. Columns out of range
    // fall to the default case.
    if (!index.isValid() || index.row() >= static_cast<int>(results_.size())) {
        return {};
    }
    const ResultInfo& row = results_[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case dutColumn:
            // Shown counting from 1, so DUT 0 appears as 1.
            return row.dut + 1;
        case nameColumn:
            return QString::fromStdString(row.name);
        case valueColumn:
            return QString::fromStdString(row.valueText);
        case unitsColumn:
            return QString::fromStdString(row.units);
        case lowColumn:
            return QString::fromStdString(row.low);
        case highColumn:
            return QString::fromStdString(row.high);
        case statusColumn:
            // An overridden result keeps its judged status and names the operator, as in "FAIL
            // high (override: name)".
            return row.overrideOperator.empty()
                       ? statusText(row.status)
                       : QStringLiteral("%1 (override: %2)")
                             .arg(statusText(row.status), QString::fromStdString(row.overrideOperator));
        default:
            return {};
        }
    }
    if (role == Qt::BackgroundRole) {
        const QColor colour = statusColour(row.status);
        return colour.isValid() ? QVariant(QBrush(colour)) : QVariant();
    }
    // Value, Low and High are right-aligned; the DUT column keeps the view's default alignment.
    if (role == Qt::TextAlignmentRole &&
        (index.column() == valueColumn || index.column() == lowColumn || index.column() == highColumn)) {
        return static_cast<int>(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
}

QVariant ResultsTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    // The order must match the Column enum, since a section number is used directly as an index
    // here.
    static const char* const titles[columns] = {"DUT", "Result", "Value", "Units", "Low", "High", "Status"};
    return section >= 0 && section < columns ? QString::fromLatin1(titles[section]) : QVariant();
}

} // namespace stationhost
