/*
 * Edits a copy of an edge item's records. The list widget's rows match the records vector by
 * index, and currentRow names the record whose name and properties the right-hand fields show.
 * Every change of row first stores the shown fields into the record being left, then loads the new
 * one, so edges() holds all edits once accept stores the last record shown. Adding appends a
 * record and selects it; deleting drops the record without storing its shown state and shows a
 * neighbour.
 */
#include "editor/edgepropertiesdialog.h"

#include "editor/propertiestablemodel.h"
#include "editor/propertiestableview.h"
#include "ui_edgepropertiesdialog.h"


class EdgePropertiesDialog::I : public Ui::EdgeDialog
{
public:
    // -1 when no record is shown, so storeCurrent then writes nothing.
    int currentRow = -1;
    PropertiesTableModel *propertiesModel = nullptr;
    PropertiesTableView *propertiesView = nullptr;
    std::vector<EdgeInfo> edges;

    // Writes the name field and the table back into the current record.
    void storeCurrent()
    {
        if (currentRow < 0 || currentRow >= int(edges.size()))
            return;
        edges[currentRow].name = editName->text();
        edges[currentRow].properties = propertiesModel->properties();
    }

    void showEmpty()
    {
        editName->clear();
        propertiesModel->setProperties({});
        groupProperties->setEnabled(false);
    }
};

EdgePropertiesDialog::EdgePropertiesDialog(const std::vector<EdgeInfo> &edges, QWidget *parent)
    : QDialog(parent)
    , d(std::make_unique<I>())
{
    d->setupUi(this);
    setWindowFlags(windowFlags() | Qt::MSWindowsFixedSizeDialogHint);

    d->edges = edges;
    for (const EdgeInfo &e : d->edges)
        d->listEdges->addItem(e.name);

    d->propertiesModel = new PropertiesTableModel({}, this);
    d->propertiesView = new PropertiesTableView(d->propertiesModel, {{0, 50}, {1, 50}}, this);
    d->layoutProperties->insertWidget(0, d->propertiesView);

    // An edge item never has an empty list, but a dialog without records
    // starts in the state left after deleting the last one.
    if (d->edges.empty()) {
        d->showEmpty();
    } else {
        // Called directly because the list's signal is not connected yet; setCurrentRow(0) below
        // then only moves the list's highlight.
        onRowChanged(0);
        d->listEdges->setCurrentRow(0);
        d->editName->selectAll();
        d->editName->setFocus();
    }

    connect(d->btnAddEdge, &QToolButton::pressed, this, &EdgePropertiesDialog::onAddEdge);
    connect(d->btnDelEdge, &QToolButton::pressed, this, &EdgePropertiesDialog::onDeleteEdge);
    connect(d->editName, &QLineEdit::textChanged, this, &EdgePropertiesDialog::onNameChanged);
    connect(d->listEdges, &QListWidget::currentRowChanged, this, &EdgePropertiesDialog::onRowChanged);
    connect(d->btnAddProp, &QToolButton::pressed, d->propertiesView, &PropertiesTableView::onAdd);
    connect(d->btnDelProp, &QToolButton::pressed, d->propertiesView, &PropertiesTableView::onRemove);
}

EdgePropertiesDialog::~EdgePropertiesDialog() = default;

void EdgePropertiesDialog::accept()
{
    // Pushes the text of an open cell editor into the model first, or storeCurrent would read the
    // properties without the last edit.
    d->propertiesView->commitEditor();
    QDialog::accept();
    if (d->listEdges->currentRow() != -1)
        d->storeCurrent();
}

std::vector<EdgeInfo> EdgePropertiesDialog::edges() const
{
    return d->edges;
}

void EdgePropertiesDialog::onNameChanged(const QString &name)
{
    // Only the list text follows each keystroke; the record's name changes when storeCurrent runs.
    if (QListWidgetItem *item = d->listEdges->currentItem())
        item->setText(name);
}

void EdgePropertiesDialog::onRowChanged(int row)
{
    // This also makes the explicit call after setCurrentRow in onDeleteEdge do nothing when the
    // signal has already shown that row.
    if (row == d->currentRow)
        return;
    d->storeCurrent();
    // Row -1, sent when the list empties, stores the old record and shows nothing new.
    if (row >= 0 && row < int(d->edges.size())) {
        const EdgeInfo &e = d->edges[row];
        d->editName->setText(e.name);
        d->propertiesModel->setProperties(e.properties);
        d->editName->selectAll();
        d->editName->setFocus();
    }
    d->currentRow = row;
}

void EdgePropertiesDialog::onAddEdge()
{
    // Re-enabled because showEmpty disabled it when the last record was deleted.
    d->groupProperties->setEnabled(true);
    d->edges.push_back({QStringLiteral("New Properties"), {}});
    d->listEdges->addItem(d->edges.back().name);
    // The list's signal calls onRowChanged, which stores the record being left and shows the new
    // one.
    d->listEdges->setCurrentRow(d->listEdges->count() - 1);
}

void EdgePropertiesDialog::onDeleteEdge()
{
    const int r = d->currentRow;
    if (r == -1)
        return;
    // The shown state of the deleted record is dropped. Taking the entry may
    // move the list's current row, which shows a neighbour; that one counts
    // as not shown either, so nothing of it is stored below.
    d->currentRow = -1;
    delete d->listEdges->takeItem(r);
    // takeItem may have set currentRow through the signal, to an index into the vector before the
    // erase. Resetting it makes sure the row chosen below is shown afresh and nothing is stored at
    // a stale index.
    d->currentRow = -1;
    d->edges.erase(d->edges.begin() + r);

    if (d->listEdges->count() > 0) {
        // Shows the previous record, or the new first one: deleting row 2 of four shows row 1, and
        // deleting row 0 shows what was row 1, now row 0.
        const int next = r == 0 ? 0 : r - 1;
        d->listEdges->setCurrentRow(next);
        onRowChanged(next);
    } else {
        d->showEmpty();
    }
}
