#pragma once
// The station's component table as the operator sees it: one row per slot
// with its name, class, brick, state and the newest operator messages.
#include "core/Types.h"
#include "stationhost/session/HostListener.h"

#include <QAbstractTableModel>

#include <deque>
#include <string>
#include <vector>

namespace stationhost {

class SlotTableModel : public QAbstractTableModel {
public:
    static constexpr int slotCount = 35;
    // Messages kept per slot; the newest is shown, all of them in the tool tip.
    static constexpr int keptMessages = 5;
    enum Column { slotColumn, nameColumn, classColumn, brickColumn, stateColumn, messageColumn, columns };

    explicit SlotTableModel(QObject* parent = nullptr);

    // Replaces the table (slots outside 0..34 are ignored; missing slots show
    // as empty). Messages already shown stay with their slot.
    void setSlots(const std::vector<ComponentInfo>& table);
    // Adds operator messages of one slot, oldest first.
    void addMessages(int slot, const CStringArray& messages);
    const ComponentInfo& slotInfo(int slot) const { return rows_.at(static_cast<std::size_t>(slot)).info; }
    std::vector<std::string> messages(int slot) const;

    // A slot whose component should work but does not: it failed to load or
    // its initialisation failed.
    static bool failing(ComponentInfo::State state);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Row {
        ComponentInfo info;
        std::deque<std::string> messages;
    };
    std::vector<Row> rows_;
};

} // namespace stationhost
