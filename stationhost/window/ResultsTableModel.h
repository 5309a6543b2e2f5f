#pragma once
// The results of a run as a table, one row per result, coloured by status.
#include "stationhost/session/HostListener.h"

#include <QAbstractTableModel>
#include <QColor>

#include <vector>

namespace stationhost {

class ResultsTableModel : public QAbstractTableModel {
public:
    enum Column {
        dutColumn,
        nameColumn,
        valueColumn,
        unitsColumn,
        lowColumn,
        highColumn,
        statusColumn,
        columns
    };

    explicit ResultsTableModel(QObject* parent = nullptr);

    void setResults(std::vector<ResultInfo> results);
    void clear();
    const std::vector<ResultInfo>& results() const { return results_; }

    static QString statusText(int status);
    // The row colour of a status; invalid (no colour) for a result not judged.
    static QColor statusColour(int status);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::vector<ResultInfo> results_;
};

} // namespace stationhost
