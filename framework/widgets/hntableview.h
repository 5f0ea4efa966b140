#pragma once

#include <QMap>
#include <QTableView>
#include <QVariant>

#include <memory>
#include <utility>

class HNTableViewModel;

// Base of every table of the user interface. It shares the viewport width
// among the visible columns by relative weights (one per width key; key 0
// marks filler columns that take what is left), lets the user change the
// weights by dragging header sections, keeps the weights and the sort under
// "<prefix>.FieldWidth-<key>", "<prefix>.SortField" and "<prefix>.SortOrder"
// in the settings store, keeps the selected cell across model resets, and
// after an edit ended with Tab or Backtab moves to the next or previous cell
// without opening another editor. GUI thread only.
class HNTableView : public QTableView
{
    Q_OBJECT

public:
    // sortColumn (a column id) and order are the defaults of the stored sort.
    // The model is not owned.
    HNTableView(HNTableViewModel *model, const QString &settingsPrefix, const QMap<int, double> &columnWidths,
                int sortColumn, Qt::SortOrder order, QWidget *parent = nullptr);
    ~HNTableView() override;

    HNTableView(const HNTableView &) = delete;
    HNTableView &operator=(const HNTableView &) = delete;

    // Makes the cell of the row with key id in the visible column current.
    void selectItem(const QVariant &id, int column);
    // The key and visible column of the first selected cell; (null, -1) for none.
    std::pair<QVariant, int> getSelection();
    // Brackets a change that resizes the table (a new style), so that the
    // intermediate sizes are not taken as the user's; clearing it re-shares.
    void setIgnoreSectionResizing(bool ignore);
    void resetColumns();

public slots:
    virtual void onBeforeUpdate();
    virtual void onAfterUpdate();
    void onSectionResized(int col, int oldSize, int newSize);
    void onSortIndicatorChanged(int col, Qt::SortOrder order);

protected:
    virtual void setSettings() const;
    virtual void getSettings(int sortColumn, Qt::SortOrder order);

    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class I;
    std::unique_ptr<I> d;
};
