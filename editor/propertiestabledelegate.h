#pragma once

#include <QStyledItemDelegate>

// Edits a key or a value of the properties table in a line edit and gives the
// typed text its type: an int, else a finite double, else the text itself.
class PropertiesTableDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit PropertiesTableDelegate(QObject *parent = nullptr);
    ~PropertiesTableDelegate() override;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

    // The value the text stands for.
    static QVariant typedValue(const QString &text);
};
