#include "editor/propertiestabledelegate.h"

#include <QLineEdit>
#include <QLocale>

#include <cmath>
#include <limits>

PropertiesTableDelegate::PropertiesTableDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

PropertiesTableDelegate::~PropertiesTableDelegate() = default;

QWidget *PropertiesTableDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    return new QLineEdit(parent);
}

void PropertiesTableDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *edit = qobject_cast<QLineEdit *>(editor))
        edit->setText(index.data(Qt::EditRole).toString());
}

void PropertiesTableDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *edit = qobject_cast<QLineEdit *>(editor);
    if (!edit)
        return;
    // Text the user left as it was shown keeps the key or value it shows,
    // type included: "007" stays text, true a boolean, a list a list.
    if (edit->text() == index.data(Qt::EditRole).toString())
        return;
    model->setData(index, typedValue(edit->text()), Qt::EditRole);
}

QVariant PropertiesTableDelegate::typedValue(const QString &text)
{
    // Group separators would turn "1,5" into 15; infinities and NaN cannot be
    // written into a model descriptor, which is JSON. Either stays text.
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const qlonglong whole = c.toLongLong(text, &ok);
    if (ok && whole >= std::numeric_limits<int>::min() && whole <= std::numeric_limits<int>::max())
        return int(whole);
    const double real = c.toDouble(text, &ok);
    if (ok && std::isfinite(real))
        return real;
    return text;
}
