#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>

#include <memory>
#include <utility>

// Base of every table model of the user interface. It keeps the columns (some
// of them hidden), maps a column's stable id to its visible index and back,
// answers the header and turns a sort request into one reset around the
// subclass's own doSort(). Rows are known only by their stable key, through
// which the view keeps the selected cell across resets. GUI thread only.
class HNTableViewModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    struct Column
    {
        int id = -1;      // chosen by the subclass; data() and doSort() switch on it
        QString name;     // the header text
        int widthKey = 0; // key of the view's weight map; 0 marks the filler columns
        bool visible = true;
    };

    explicit HNTableViewModel(QObject *parent = nullptr);
    ~HNTableViewModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // column is a visible index; -1 sorts again by the current sort column.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Subclasses put every change of their rows between these two.
    virtual void beginUpdate();
    virtual void endUpdate();
    // The visible index of the sort column (-1 for none) and the order.
    virtual std::pair<int, Qt::SortOrder> getSort() const;
    virtual QVariant getId(int row) const = 0;
    // -1 when no row holds the key.
    virtual int getRow(const QVariant &id) const = 0;
    virtual QList<Column> &getColumns();
    // The id of the index-th visible column; -1 when there is none.
    virtual int getColumnId(int index) const;
    // -1 when the column is hidden or no column has the id.
    virtual int getColumnIndex(int id) const;
    // A copy of the first column with the id; a hidden column with id -1 when none has it.
    virtual Column getColumn(int id) const;

protected:
    // Called only from sort(), inside an update; columnId may be -1.
    virtual void doSort(int columnId, Qt::SortOrder order);

private:
    class I;
    std::unique_ptr<I> d;
};
