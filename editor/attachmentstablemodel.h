#pragma once

#include "editor/attachment.h"
#include "framework/widgets/hntableviewmodel.h"

#include <memory>
#include <vector>

// The attachment store as a table of name, type and description. Its rows
// are a copy of the store's records; every edit goes to the store first.
class AttachmentsTableModel : public HNTableViewModel
{
    Q_OBJECT

public:
    enum ColumnId { NameColumn = 0, TypeColumn = 1, DescriptionColumn = 2 };

    explicit AttachmentsTableModel(QObject *parent = nullptr);
    ~AttachmentsTableModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant getId(int row) const override;
    int getRow(const QVariant &id) const override;

    // Asks for a file, imports it and appends its record to the store.
    void add();
    // Reads the store's records again, in store order.
    void refresh();
    void setName(int row, const QString &name);
    void setDescription(int row, const QString &description);

    const std::vector<Attachment> &items() const;
    static QString typeText(int type);

protected:
    void doSort(int columnId, Qt::SortOrder order) override;

private:
    class I;
    std::unique_ptr<I> d;
};
