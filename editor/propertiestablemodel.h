#pragma once

#include "framework/widgets/hntableviewmodel.h"

#include <QString>
#include <QVariant>

#include <map>
#include <memory>

// The rows of a key/value table in which a dialog edits a property map.
// Keys may be empty or repeated while they are in the table; properties()
// applies both rules when the rows become a map again. GUI thread only.
class PropertiesTableModel : public HNTableViewModel
{
    Q_OBJECT

public:
    struct Property
    {
        QString key;
        QVariant value;
    };

    // One row per entry, in the map's key order.
    explicit PropertiesTableModel(const std::map<QString, QVariant> &properties, QObject *parent = nullptr);
    ~PropertiesTableModel() override;

    // Rows with an empty key are left out; of repeated keys the last row wins.
    std::map<QString, QVariant> properties() const;
    // Replaces every row and sorts them again by the current sort.
    void setProperties(const std::map<QString, QVariant> &properties);
    // Inserts "New Key" / "New Value" before row, or appends it when row is
    // -1 or past the end; the rows are not sorted again.
    void addProperty(int row);
    // Does nothing for a row outside the table.
    void removeProperty(int row);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    QVariant getId(int row) const override;
    int getRow(const QVariant &id) const override;

protected:
    void doSort(int columnId, Qt::SortOrder order) override;

private:
    class I;
    std::unique_ptr<I> d;
};
