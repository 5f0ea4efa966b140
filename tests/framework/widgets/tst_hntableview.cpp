/*
 * Tests HNTableViewModel's mapping from visible column indices to column ids and its sort and
 * reset rules. It also tests how HNTableView shares the viewport width among columns by weight,
 * stores widths and sort under a settings prefix, keeps the selection across resets and moves
 * between cells with Tab. The Model subclass supplies rows keyed 0, 10, 20 and so on, records
 * every doSort call, and can nest a sort or turn on editing. init installs a new HNSettingsStore
 * file as the global instance for each test, and cleanup uninstalls it before freeing it, so a
 * test's views read and write only that test's settings.
 */
#include "framework/core/hnsettingsstore.h"
#include "framework/widgets/hntableview.h"
#include "framework/widgets/hntableviewmodel.h"
#include "tests/common/guitest.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <limits>

namespace {

// Rows of (key, text); every column shows the text with the column's id, and
// sorting by any column orders the rows by key.
class Model : public HNTableViewModel
{
public:
    struct Row
    {
        int key;
        QString text;
    };

    // getColumns() is filled directly, so columnCount and getColumnId work from this list; row i
    // gets key i * 10 and text "r" followed by i.
    explicit Model(const QList<Column> &columns, int rows = 5)
    {
        getColumns() = columns;
        for (int i = 0; i < rows; ++i)
            m_rows.append({i * 10, QStringLiteral("r%1").arg(i)});
    }

    int rowCount(const QModelIndex & = QModelIndex()) const override { return int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return QVariant();
        // Shows the row text and the column's id, for example "r1/9" for row 1 in visible column
        // 1.
        return QStringLiteral("%1/%2").arg(m_rows.at(index.row()).text).arg(getColumnId(index.column()));
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags f = HNTableViewModel::flags(index);
        return editable ? f | Qt::ItemIsEditable : f;
    }
    bool setData(const QModelIndex &, const QVariant &, int) override { return true; }

    // getId and getRow tie each row to its key, which is how a selection can be found again after
    // setRows or a sort reorders the rows.
    QVariant getId(int row) const override { return m_rows.at(row).key; }
    int getRow(const QVariant &id) const override
    {
        if (!id.isValid())
            return -1;
        for (int i = 0; i < m_rows.size(); ++i) {
            if (m_rows.at(i).key == id.toInt())
                return i;
        }
        return -1;
    }

    // Replacing the rows between beginUpdate and endUpdate makes one reset, which
    // selectionKeptAcrossReset relies on.
    void setRows(const QList<Row> &rows)
    {
        beginUpdate();
        m_rows = rows;
        endUpdate();
    }
    QList<int> keys() const
    {
        QList<int> k;
        for (const Row &r : m_rows)
            k.append(r.key);
        return k;
    }

    // editable adds Qt::ItemIsEditable in flags; sorts records every doSort call as a (column id,
    // order) pair; sortAgainInside makes doSort call sort() on itself.
    bool editable = false;
    QList<std::pair<int, Qt::SortOrder>> sorts;
    bool sortAgainInside = false;

protected:
    void doSort(int columnId, Qt::SortOrder order) override
    {
        sorts.append({columnId, order});
        if (sortAgainInside)
            sort(0, Qt::DescendingOrder); // must be ignored
        // Sorting looks only at the key, whatever column id is asked for, so the expected key
        // order depends only on the sort order.
        std::sort(m_rows.begin(), m_rows.end(), [order](const Row &a, const Row &b) {
            return order == Qt::AscendingOrder ? a.key < b.key : a.key > b.key;
        });
    }

private:
    QList<Row> m_rows;
};

using Column = HNTableViewModel::Column;
using Weights = QMap<int, double>;

// Shows whether an editor is open.
class EditView : public HNTableView
{
public:
    using HNTableView::HNTableView;
    // state() is protected in QAbstractItemView, hence this subclass.
    bool editing() const { return state() == QAbstractItemView::EditingState; }
};

// Three visible columns, one per width key (2, 1 and the filler 0), and a
// hidden one between them.
QList<Column> threeColumns()
{
    // Visible indices 0, 1 and 2 are ids 7, 9 and 3; id 8 is hidden and has no index.
    return {{7, QStringLiteral("Seven"), 1, true},
            {8, QStringLiteral("Hidden"), 1, false},
            {9, QStringLiteral("Nine"), 2, true},
            {3, QStringLiteral("Filler"), 0, true}};
}

// Weights are listed by width key and total 90, so a 900-pixel viewport gives keys 1, 2 and 0 the
// widths 250, 400 and 250.
const QMap<int, double> weights{{0, 25}, {1, 25}, {2, 40}};

// Resizes a shown view so that its viewport is exactly width pixels wide.
void setViewportWidth(QAbstractScrollArea *view, int width)
{
    // extra is whatever surrounds the viewport; processEvents lets the view handle the resize
    // before the widths are read.
    const int extra = view->width() - view->viewport()->width();
    view->resize(width + extra, view->height());
    QCoreApplication::processEvents();
}

// columnCount counts visible columns only, so there is one width per shown column.
QList<int> columnWidths(const QTableView &view)
{
    QList<int> w;
    for (int i = 0; i < view.model()->columnCount(); ++i)
        w.append(view.columnWidth(i));
    return w;
}

int sum(const QList<int> &values)
{
    int s = 0;
    for (int v : values)
        s += v;
    return s;
}

} // namespace

class tst_HNTableView : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<HNSettingsStore> m_store;

    // A fresh store for each test; tests that want none reset it.
    void newStore()
    {
        // The global instance is cleared before the assignment below destroys the old store, so it
        // never points at a freed store; the counter gives each test its own file.
        HNSettingsStore::setInstance(nullptr);
        m_store = std::make_unique<HNSettingsStore>(m_dir.filePath(QStringLiteral("settings-%1.ini").arg(++m_stores)));
        HNSettingsStore::setInstance(m_store.get());
    }
    int m_stores = 0;

private slots:
    void init() { newStore(); }
    void cleanup()
    {
        // Same order as newStore: uninstall first, then free.
        HNSettingsStore::setInstance(nullptr);
        m_store.reset();
    }

    void columnMapping_data();
    void columnMapping();
    void headerAndFlags();
    void sortKeepsColumnOnMinusOne();
    void sortInsideUpdateResetsOnce();
    void widthsShareTheViewport_data();
    void widthsShareTheViewport();
    void dragScalesTheWeight();
    void dragOfSharedKey();
    void ignoredResizesChangeNothing();
    void unusableWeightsGiveEqualWidths_data();
    void unusableWeightsGiveEqualWidths();
    void settingsWrittenAndReadBack();
    void emptyPrefixWritesNothing();
    void storedSortOfHiddenColumn();
    void constructionAppliesStoredSort();
    void selectionKeptAcrossReset();
    void tabMovesToNextCell();
};

// Indices are visible ones, so index 1 skips hidden id 8; an index past the end or a negative one
// gives -1.
void tst_HNTableView::columnMapping_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("id");
    QTest::newRow("first") << 0 << 7;
    QTest::newRow("after hidden") << 1 << 9;
    QTest::newRow("last") << 2 << 3;
    QTest::newRow("past end") << 3 << -1;
    QTest::newRow("negative") << -1 << -1;
}

void tst_HNTableView::columnMapping()
{
    QFETCH(int, index);
    QFETCH(int, id);
    Model model(threeColumns());
    QCOMPARE(model.columnCount(), 3);
    QCOMPARE(model.getColumnId(index), id);
    if (id != -1)
        QCOMPARE(model.getColumnIndex(id), index);
    // The hidden column has no index, but getColumn still finds it; an absent id gives a column
    // with id -1 that is not visible.
    QCOMPARE(model.getColumnIndex(8), -1); // hidden
    QCOMPARE(model.getColumnIndex(42), -1); // absent
    QCOMPARE(model.getColumn(8).name, QStringLiteral("Hidden"));
    QCOMPARE(model.getColumn(42).id, -1);
    QVERIFY(!model.getColumn(42).visible);
}

void tst_HNTableView::headerAndFlags()
{
    Model model(threeColumns());
    QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Nine"));
    QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), 132);
    QVERIFY(!model.headerData(1, Qt::Vertical, Qt::DisplayRole).isValid());
    QVERIFY(!model.headerData(1, Qt::Horizontal, Qt::ToolTipRole).isValid());
    // The order set by this sort is what InitialSortOrderRole then reports for the sorted column.
    model.sort(0, Qt::DescendingOrder);
    QCOMPARE(model.headerData(0, Qt::Horizontal, Qt::InitialSortOrderRole).toInt(), int(Qt::DescendingOrder));

    // index() builds an index even outside the 5 rows and 3 columns, but flags gives it none;
    // inside the table, with editable off, only selectable and enabled are set.
    const QModelIndex outside = model.index(5, 9);
    QCOMPARE(outside.row(), 5);
    QCOMPARE(outside.column(), 9);
    QCOMPARE(model.flags(outside), Qt::ItemFlags());
    QCOMPARE(model.flags(model.index(4, 0)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
}

void tst_HNTableView::sortKeepsColumnOnMinusOne()
{
    Model model(threeColumns());
    // Visible index 2 is id 3, so doSort gets (3, descending). Both -1 here and an index with no
    // column below sort again by that same id and order, and the order passed in is ignored.
    model.sort(2, Qt::DescendingOrder);
    model.sort(-1, Qt::AscendingOrder);
    QCOMPARE(model.sorts.size(), 2);
    QCOMPARE(model.sorts.at(1), std::make_pair(3, Qt::DescendingOrder));
    QCOMPARE(model.getSort(), std::make_pair(2, Qt::DescendingOrder));
    // A visible index without a column leaves the sort as it was, too.
    model.sort(5, Qt::AscendingOrder);
    QCOMPARE(model.sorts.last(), std::make_pair(3, Qt::DescendingOrder));
}

void tst_HNTableView::sortInsideUpdateResetsOnce()
{
    Model model(threeColumns());
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.sortAgainInside = true;
    // A single sort emits exactly one modelReset.
    model.sort(0, Qt::AscendingOrder);
    QCOMPARE(resets.count(), 1);
    QCOMPARE(model.sorts.size(), 1); // the nested sort did nothing

    model.sortAgainInside = false;
    // Inside an update the sort emits no reset of its own and endUpdate's reset is the only one;
    // visible index 1 (id 9) in descending order puts the keys from 40 down to 0.
    model.beginUpdate();
    model.sort(1, Qt::DescendingOrder);
    model.endUpdate();
    QCOMPARE(resets.count(), 2);
    QCOMPARE(model.keys(), QList<int>({40, 30, 20, 10, 0}));
}

void tst_HNTableView::widthsShareTheViewport_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("900") << 900;
    QTest::newRow("733") << 733;
    QTest::newRow("1201") << 1201;
    QTest::newRow("narrow") << 97;
}

void tst_HNTableView::widthsShareTheViewport()
{
    QFETCH(int, width);
    Model model(threeColumns());
    GuiTest::Shown<HNTableView> view(QSize(600, 300), &model, QString(), weights, 7, Qt::AscendingOrder);
    QVERIFY(view.exposed());
    setViewportWidth(view.get(), 900);
    QCOMPARE(columnWidths(*view), QList<int>({250, 400, 250}));

    setViewportWidth(view.get(), width);
    const int minimum = view->horizontalHeader()->minimumSectionSize();
    const QList<int> w = columnWidths(*view);
    // Below three minimum section sizes the width cannot be shared without going under the
    // minimum, so only the minimum is checked; either way no horizontal scroll bar appears.
    if (width >= 3 * minimum)
        QCOMPARE(sum(w), width);
    for (int size : w)
        QVERIFY(size >= minimum);
    QVERIFY(!view->horizontalScrollBar()->isVisible());
}

void tst_HNTableView::dragScalesTheWeight()
{
    Model model(threeColumns());
    GuiTest::Shown<HNTableView> view(QSize(600, 300), &model, QStringLiteral("T"), weights, 7, Qt::AscendingOrder);
    QVERIFY(view.exposed());
    setViewportWidth(view.get(), 900);
    QCOMPARE(columnWidths(*view), QList<int>({250, 400, 250}));

    // The user drags the key-2 column from 400 to 500 pixels.
    view->horizontalHeader()->resizeSection(1, 500);
    // The dragged key's weight scales with its width, 40 * 500 / 400 = 50, while the others stay
    // at 25; the new total of 100 shares 900 as 225, 450 and 225.
    QCOMPARE(m_store->value(QStringLiteral("T.FieldWidth-2")).toDouble(), 50.0);
    QCOMPARE(m_store->value(QStringLiteral("T.FieldWidth-1")).toDouble(), 25.0);
    QCOMPARE(m_store->value(QStringLiteral("T.FieldWidth-0")).toDouble(), 25.0);
    QCOMPARE(columnWidths(*view), QList<int>({225, 450, 225}));

    // The new weight holds on the next resize too.
    setViewportWidth(view.get(), 500);
    QCOMPARE(columnWidths(*view), QList<int>({125, 250, 125}));
}

void tst_HNTableView::dragOfSharedKey()
{
    const QList<Column> columns = {{1, QStringLiteral("A"), 1, true},
                                   {2, QStringLiteral("B"), 1, true},
                                   {3, QStringLiteral("Filler"), 0, true}};
    Model model(columns);
    GuiTest::Shown<HNTableView> view(QSize(600, 300), &model, QStringLiteral("S"), QMap<int, double>{{0, 50}, {1, 25}},
                                     1, Qt::AscendingOrder);
    QVERIFY(view.exposed());
    setViewportWidth(view.get(), 1000);
    QCOMPARE(columnWidths(*view), QList<int>({250, 250, 500}));

    // 10 pixels on one of two columns of a key count as 5 on each: 25 + 5 * 25 / 250.
    view->horizontalHeader()->resizeSection(0, 260);
    QCOMPARE(m_store->value(QStringLiteral("S.FieldWidth-1")).toDouble(), 25.5);
}

void tst_HNTableView::ignoredResizesChangeNothing()
{
    Model model(threeColumns());
    GuiTest::Shown<HNTableView> view(QSize(600, 300), &model, QStringLiteral("I"), weights, 7, Qt::AscendingOrder);
    QVERIFY(view.exposed());
    setViewportWidth(view.get(), 900);
    // While resizes are ignored, a drag writes no weight and no later resize re-shares the widths.
    view->setIgnoreSectionResizing(true);
    view->horizontalHeader()->resizeSection(1, 500);
    QCOMPARE(m_store->value(QStringLiteral("I.FieldWidth-2")).toDouble(), 40.0);
    setViewportWidth(view.get(), 800); // no re-sharing either
    QCOMPARE(view->columnWidth(1), 500);
    view->setIgnoreSectionResizing(false);
    // Turning it off re-shares 800 by 25, 40 and 25 out of 90: 222.2 and 355.6 become 222 and 355,
    // and the last column's 223 makes the sum 800.
    QCOMPARE(columnWidths(*view), QList<int>({222, 355, 223}));
}

void tst_HNTableView::unusableWeightsGiveEqualWidths_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<Weights>("initial");
    // Each row makes the weights unusable: a zero total, no weights at all, or stored values for
    // keys 1 and 2 that are negative, overflow the total, are not a number or are infinite.
    const QMap<int, double> zero{{0, 0}, {1, 0}, {2, 0}};
    QTest::newRow("total zero") << QVariant() << zero;
    QTest::newRow("none given") << QVariant() << QMap<int, double>();
    QTest::newRow("negative") << QVariant(-1000.0) << weights;
    QTest::newRow("huge") << QVariant(1e308) << weights;
    QTest::newRow("not a number") << QVariant(QStringLiteral("nan")) << weights;
    QTest::newRow("infinite") << QVariant(std::numeric_limits<double>::infinity()) << weights;
}

void tst_HNTableView::unusableWeightsGiveEqualWidths()
{
    QFETCH(QVariant, stored);
    QFETCH(Weights, initial);
    if (stored.isValid()) {
        // Key 2's weight as the settings hold it; with 1e308 the total overflows.
        m_store->setValue(QStringLiteral("U.FieldWidth-2"), stored);
        m_store->setValue(QStringLiteral("U.FieldWidth-1"), stored);
    }
    Model model(threeColumns());
    GuiTest::Shown<HNTableView> view(QSize(600, 300), &model, QStringLiteral("U"), initial, 7, Qt::AscendingOrder);
    QVERIFY(view.exposed());
    setViewportWidth(view.get(), 900);
    // Unusable weights give each column an equal third of 900.
    QCOMPARE(columnWidths(*view), QList<int>({300, 300, 300}));

    // A drag works from the equal weights and writes usable ones.
    view->horizontalHeader()->resizeSection(1, 400);
    QCOMPARE(sum(columnWidths(*view)), 900);
    const double w2 = m_store->value(QStringLiteral("U.FieldWidth-2")).toDouble();
    // The weight written after the drag must be a finite value in a small range, replacing the
    // unusable stored one.
    QVERIFY2(w2 > 1.0 && w2 < 2.0, qPrintable(QString::number(w2)));
}

void tst_HNTableView::settingsWrittenAndReadBack()
{
    {
        Model model(threeColumns());
        GuiTest::Shown<HNTableView> view(QSize(600, 300), &model, QStringLiteral("P"), weights, 7, Qt::AscendingOrder);
        QVERIFY(view.exposed());
        setViewportWidth(view.get(), 900);
        view->horizontalHeader()->resizeSection(1, 500);
        // The user clicks the filler column's header twice: descending by id 3.
        view->horizontalHeader()->setSortIndicator(2, Qt::DescendingOrder);
        QCOMPARE(model.keys(), QList<int>({40, 30, 20, 10, 0}));
        // The sort is stored as the column id (3), not the visible index, and the order as the
        // Qt::SortOrder value 1 for descending.
        QCOMPARE(m_store->value(QStringLiteral("P.SortField")).toInt(), 3);
        QCOMPARE(m_store->value(QStringLiteral("P.SortOrder")).toInt(), 1);
        QCOMPARE(m_store->value(QStringLiteral("P.FieldWidth-2")).toDouble(), 50.0);
    }
    // The view is gone by now; the store is written to its file and a new store reads that same
    // file, so the rest checks only what was saved.
    m_store->save();
    const QString path = m_dir.filePath(QStringLiteral("settings-%1.ini").arg(m_stores));
    HNSettingsStore::setInstance(nullptr);
    m_store = std::make_unique<HNSettingsStore>(path);
    HNSettingsStore::setInstance(m_store.get());

    Model model(threeColumns());
    GuiTest::Shown<HNTableView> view(QSize(600, 300), &model, QStringLiteral("P"), weights, 7, Qt::AscendingOrder);
    QVERIFY(view.exposed());
    setViewportWidth(view.get(), 900);
    // The stored weight 50 for key 2 and the stored sort on id 3 come back: widths 225, 450 and
    // 225, index 2 descending, and the rows sorted again.
    QCOMPARE(columnWidths(*view), QList<int>({225, 450, 225}));
    QCOMPARE(view->horizontalHeader()->sortIndicatorSection(), 2);
    QCOMPARE(view->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    QCOMPARE(model.getSort(), std::make_pair(2, Qt::DescendingOrder));
    QCOMPARE(model.keys(), QList<int>({40, 30, 20, 10, 0}));
}

void tst_HNTableView::emptyPrefixWritesNothing()
{
    Model model(threeColumns());
    GuiTest::Shown<HNTableView> view(QSize(600, 300), &model, QString(), weights, 7, Qt::AscendingOrder);
    QVERIFY(view.exposed());
    setViewportWidth(view.get(), 900);
    view->horizontalHeader()->resizeSection(1, 500);
    view->horizontalHeader()->setSortIndicator(2, Qt::DescendingOrder);
    // No key is written, with or without a leading dot, yet the drag still changes the widths in
    // the view.
    for (const QString &key : {QStringLiteral(".FieldWidth-2"), QStringLiteral(".SortField"), QStringLiteral(".SortOrder"),
                               QStringLiteral("FieldWidth-2"), QStringLiteral("SortField")})
        QVERIFY2(!m_store->value(key).isValid(), qPrintable(key));
    QCOMPARE(columnWidths(*view), QList<int>({225, 450, 225}));
}

void tst_HNTableView::storedSortOfHiddenColumn()
{
    m_store->setValue(QStringLiteral("H.SortField"), 8); // the hidden column
    m_store->setValue(QStringLiteral("H.SortOrder"), 1);
    Model model(threeColumns());
    // The view is never shown, so the constructor alone reads the settings; a stored column that
    // is hidden has no index, so neither the header nor the model gets a sort.
    HNTableView view(&model, QStringLiteral("H"), weights, 7, Qt::AscendingOrder);
    QCOMPARE(view.horizontalHeader()->sortIndicatorSection(), -1);
    QCOMPARE(model.getSort().first, -1);
}

void tst_HNTableView::constructionAppliesStoredSort()
{
    // No stored sort: the given one applies, also when it is the header's own
    // starting indicator (the first column, descending).
    {
        Model model(threeColumns());
        HNTableView view(&model, QStringLiteral("C"), weights, 7, Qt::DescendingOrder);
        QCOMPARE(model.getSort(), std::make_pair(0, Qt::DescendingOrder));
        QCOMPARE(model.keys(), QList<int>({40, 30, 20, 10, 0}));
    }
    m_store->setValue(QStringLiteral("C.SortField"), 9);
    m_store->setValue(QStringLiteral("C.SortOrder"), 1);
    Model model(threeColumns());
    HNTableView view(&model, QStringLiteral("C"), weights, 7, Qt::AscendingOrder);
    // Stored id 9 is visible index 1, and the stored order 1 (descending) wins over the given
    // ascending; construction sorts exactly once.
    QCOMPARE(model.getSort(), std::make_pair(1, Qt::DescendingOrder));
    QCOMPARE(model.sorts.size(), 1);

    // An order that is neither 0 nor 1 in the settings means the given one.
    m_store->setValue(QStringLiteral("C.SortOrder"), 7);
    Model other(threeColumns());
    HNTableView otherView(&other, QStringLiteral("C"), weights, 7, Qt::AscendingOrder);
    QCOMPARE(other.getSort(), std::make_pair(1, Qt::AscendingOrder));
}

void tst_HNTableView::selectionKeptAcrossReset()
{
    Model model(threeColumns(), 40);
    GuiTest::Shown<HNTableView> view(QSize(400, 200), &model, QString(), weights, 7, Qt::AscendingOrder);
    QVERIFY(view.exposed());
    // selectItem takes a key and a column; row 2 holds key 20, and getSelection reports the same
    // pair.
    view->selectItem(20, 2);
    QCOMPARE(view->currentIndex(), model.index(2, 2));
    QCOMPARE(view->getSelection(), std::make_pair(QVariant(20), 2));

    // Key 20 moves to the bottom of a long table.
    QList<Model::Row> rows;
    for (int i = 0; i < 40; ++i) {
        if (i != 2)
            rows.append({i * 10, QString()});
    }
    rows.append({20, QString()});
    model.setRows(rows);
    // The current index follows key 20 to row 39, stays selected and is scrolled into the
    // viewport.
    QCOMPARE(view->currentIndex(), model.index(39, 2));
    QVERIFY(view->selectionModel()->isSelected(model.index(39, 2)));
    QVERIFY(view->viewport()->rect().contains(view->visualRect(view->currentIndex())));

    // Key 20 is gone: nothing is current.
    rows.removeLast();
    model.setRows(rows);
    QVERIFY(!view->currentIndex().isValid());
    QCOMPARE(view->getSelection(), std::make_pair(QVariant(), -1));
}

void tst_HNTableView::tabMovesToNextCell()
{
    Model model(threeColumns());
    model.editable = true;
    GuiTest::Shown<EditView> view(QSize(600, 300), &model, QString(), weights, 7, Qt::AscendingOrder);
    QVERIFY(view.exposed());
    QApplication::setActiveWindow(view.get());
    view->setCurrentIndex(model.index(1, 0));
    view->edit(model.index(1, 0));
    auto *editor = view->findChild<QLineEdit *>();
    QVERIFY(editor);
    QVERIFY(view->editing());

    // Tab moves to the next cell in the row and closes the editor; Shift+Backtab moves back one
    // cell and also closes it.
    QTest::keyClick(editor, Qt::Key_Tab);
    QCOMPARE(view->currentIndex(), model.index(1, 1));
    QVERIFY(!view->editing());

    view->edit(model.index(1, 1));
    editor = view->findChild<QLineEdit *>();
    QVERIFY(editor);
    QTest::keyClick(editor, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(view->currentIndex(), model.index(1, 0));
    QVERIFY(!view->editing());
}

QTEST_MAIN(tst_HNTableView)
#include "tst_hntableview.moc"
