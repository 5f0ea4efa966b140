/*
 * Checks the loss-file table. The model's column set follows which optional columns a LossFile
 * holds, and it is recomputed on each setLossFile. Cells show losses as truncated whole numbers
 * with thousands separators. findIteration maps an iteration to a row, and the view's
 * go-to-iteration path selects that row. The last test fills ten million rows and counts display
 * requests to bound the work done per screen.
 */
#include "workbench/lossfiletablemodel.h"
#include "workbench/lossfiletableview.h"

#include "tests/workbench/lossfixtures.h"
#include "tests/workbench/goiteration.h"

#include "tests/common/guitest.h"

#include <QHeaderView>
#include <QScrollBar>

using ZR::LossFile;

namespace {

// Column widths passed to every view, keyed by column index: columns 0 to 4 get 9 and column 5
// gets 15.
const QMap<int, double> Widths{{0, 9}, {1, 9}, {2, 9}, {3, 9}, {4, 9}, {5, 15}};

// Collects the horizontal header text of every column in order, so tests can slice it by position
// or search it by name.
QStringList headers(const LossFileTableModel &model)
{
    QStringList out;
    for (int c = 0; c < model.columnCount(); ++c)
        out << model.headerData(c, Qt::Horizontal).toString();
    return out;
}

// Counts what the view asks for.
class CountingModel : public LossFileTableModel
{
public:
    using LossFileTableModel::LossFileTableModel;
    // Only DisplayRole requests are counted, so alignment or other role lookups the view makes do
    // not inflate the bound checked in staysLazy; the counter is mutable because data() is const.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::DisplayRole)
            ++calls;
        return LossFileTableModel::data(index, role);
    }
    mutable int calls = 0;
};

// Iterations 1, 1, 3, 5, 5, 8 in key order.
LossFile gapped(bool sorted)
{
    // Both variants give iterations 1, 1, 3, 5, 5, 8 at rows 0 to 5; the unsorted one only swaps
    // the two iteration-5 rows, so isSorted() differs while every expected row in findIteration
    // stays the same.
    if (sorted)
        return Fixtures::table({{1, 1, 100}, {1, 2, 100}, {3, 1, 100}, {5, 1, 100}, {5, 2, 100}, {8, 1, 100}});
    return Fixtures::table({{1, 1, 100}, {1, 2, 100}, {3, 1, 100}, {5, 2, 100}, {5, 1, 100}, {8, 1, 100}});
}

} // namespace

class TestLossFileTable : public QObject
{
    Q_OBJECT

private slots:
    // Header, four meta and seven loss columns always; each user column
    // only when the file holds it.
    void columnsFollowTheFile()
    {
        const LossFile plain = Fixtures::table({{1, 1, 100}});
        LossFileTableModel model(&plain, nullptr);
        QCOMPARE(model.columnCount(), 15);
        QCOMPARE(headers(model).mid(0, 5), (QStringList{"Iteration", "Date", "ModelId", "EventId", "LayerId"}));
        QCOMPARE(headers(model).last(), QStringLiteral("Bonus"));

        LossFile user(10);
        LossFile::Row row;
        row.header = {1, 1, 1, 1};
        row.loss[LossFile::UserLoss2] = HNDecimal::fromCount(5);
        row.meta[LossFile::UserMeta3] = 4;
        user.append(row);
        model.setLossFile(&user);
        // Two user columns are held, so 15 + 2 = 17; UserLoss1 is absent because no row sets it.
        QCOMPARE(model.columnCount(), 17);
        QVERIFY(headers(model).contains(QStringLiteral("UserLoss2")));
        QVERIFY(headers(model).contains(QStringLiteral("UserMeta3")));
        QVERIFY(!headers(model).contains(QStringLiteral("UserLoss1")));
        QCOMPARE(model.data(model.index(0, model.getColumnIndex(LossFileTableModel::FirstLossColumn + 8))).toString(),
                 QStringLiteral("0"));

        // A model built on the user file gets the same 17 as one switched to it, and switching
        // back to the plain file drops to 15 again, so the column set is recomputed rather than
        // only grown.
        LossFileTableModel fresh(&user, nullptr);
        QCOMPARE(fresh.columnCount(), 17);
        model.setLossFile(&plain);
        QCOMPARE(model.columnCount(), 15);

        // Every meta column held: the 20 columns of a usual model output.
        LossFile metas(10);
        // The same Row is reused: its header stays, every meta slot is overwritten with a nonzero
        // value and the losses are cleared, so only meta columns are added to the fixed ones.
        for (int m = 0; m < LossFile::MetaColumnCount; ++m)
            row.meta[size_t(m)] = m + 1;
        row.loss = {};
        metas.append(row);
        model.setLossFile(&metas);
        QCOMPARE(model.columnCount(), 20);
        QCOMPARE(headers(model).at(12), QStringLiteral("UserMeta5"));
    }

    void cells_data()
    {
        QTest::addColumn<qint64>("hundredths");
        QTest::addColumn<QString>("text");
        // Losses are given in hundredths and shown without the fraction, truncated toward zero:
        // -50 becomes "-0" with its sign kept, 99999 becomes "999", and 123456789 becomes
        // "1,234,567" with comma grouping.
        QTest::newRow("-0.50") << qint64(-50) << "-0";
        QTest::newRow("-1234.56") << qint64(-123456) << "-1,234";
        QTest::newRow("999.99") << qint64(99999) << "999";
        QTest::newRow("1234567.89") << qint64(123456789) << "1,234,567";
        QTest::newRow("0") << qint64(0) << "0";
    }

    void cells()
    {
        QFETCH(qint64, hundredths);
        QFETCH(QString, text);
        const LossFile file = Fixtures::table({{7, 3, hundredths}});
        LossFileTableModel model(&file, nullptr);
        const int subject = model.getColumnIndex(LossFileTableModel::FirstLossColumn + LossFile::Subject);
        QCOMPARE(model.data(model.index(0, subject)).toString(), text);
        const QVariant iteration = model.data(model.index(0, 0));
        QCOMPARE(iteration.typeId(), int(QMetaType::Int));
        QCOMPARE(iteration.toInt(), 7);
        QCOMPARE(model.data(model.index(0, 3)).toInt(), 3);
        QCOMPARE(model.data(model.index(0, subject), Qt::TextAlignmentRole).toInt(),
                 int(Qt::AlignRight | Qt::AlignVCenter));
        // A row past the only one gives an invalid variant, as does a role the model does not
        // supply, and getId and getRow round-trip row 0.
        QVERIFY(!model.data(model.index(1, 0)).isValid());
        QVERIFY(!model.data(model.index(0, 0), Qt::ToolTipRole).isValid());
        QCOMPARE(model.getRow(model.getId(0)), 0);
    }

    void findIteration_data()
    {
        QTest::addColumn<bool>("sorted");
        QTest::addColumn<int>("iteration");
        QTest::addColumn<int>("row");
        for (bool sorted : {true, false}) {
            const char *k = sorted ? "sorted" : "unsorted";
            // Rows hold iterations 1, 1, 3, 5, 5, 8: a present iteration maps to its first row (5
            // to row 3), a missing one to the first row of the next larger iteration (4 to row 3),
            // and one past the last (9) to row 0.
            QTest::addRow("%s: first", k) << sorted << 1 << 0;
            QTest::addRow("%s: own row", k) << sorted << 5 << 3;
            QTest::addRow("%s: gap goes to the next", k) << sorted << 4 << 3;
            QTest::addRow("%s: last", k) << sorted << 8 << 5;
            QTest::addRow("%s: past the last gives row 0", k) << sorted << 9 << 0;
        }
    }

    void findIteration()
    {
        QFETCH(bool, sorted);
        QFETCH(int, iteration);
        QFETCH(int, row);
        const LossFile file = gapped(sorted);
        QCOMPARE(file.isSorted(), sorted);
        LossFileTableModel model(&file, nullptr);
        QCOMPARE(model.findIteration(iteration), row);
    }

    // Through the button's slot: the dialog proposes 1 without a selection,
    // the row's iteration with one, and the found row becomes selected.
    void goToIteration()
    {
        const LossFile file = gapped(true);
        LossFileTableModel model(&file, nullptr);
        GuiTest::Shown<LossFileTableView> view(QSize(800, 300), &model, Widths, nullptr);
        QVERIFY(view.exposed());
        QVERIFY(!view->isSortingEnabled());
        QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);

        auto go = [&](const QString &typed, QString *proposed) { return GoIteration::go(*view, typed, proposed); };
        QString proposed;
        // With no selection the dialog offers 1 and 4 lands on row 3; that row's iteration, 5, is
        // offered next, 100 finds nothing and row 0 is chosen; row 0's iteration 1 is offered last
        // and 8 lands on row 5.
        QCOMPARE(go(QStringLiteral("4"), &proposed), 3);
        QCOMPARE(proposed, QStringLiteral("1"));
        QCOMPARE(go(QStringLiteral("100"), &proposed), 0);
        QCOMPARE(proposed, QStringLiteral("5"));
        QCOMPARE(go(QStringLiteral("8"), &proposed), 5);
        QCOMPARE(proposed, QStringLiteral("1"));

        // Clicking a header leaves the order alone.
        QTest::mouseClick(view->horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(10, 5));
        // Sorting is disabled, so row 5 still holds iteration 8 after the click.
        QCOMPARE(model.data(model.index(5, 0)).toInt(), 8);
    }

    // A big file costs only what is on screen.
    void staysLazy()
    {
        constexpr size_t Rows = 10'000'000;
        LossFile file(1000);
        LossFile::Row row;
        // Row i has iteration i / 10000 + 1 and event i % 10000 + 1, so the 1000 iterations match
        // LossFile(1000) and the last row, 9,999,999, has event 10000.
        for (size_t i = 0; i < Rows; ++i) {
            row.header = {qint32(i / 10000 + 1), 1, 1, qint32(i % 10000 + 1)};
            row.loss[LossFile::Subject] = HNDecimal::fromCount(qint64(i));
            file.append(row);
        }
        CountingModel model(&file, nullptr);
        QCOMPARE(model.rowCount(), int(Rows));
        GuiTest::Shown<LossFileTableView> view(QSize(800, 400), &model, Widths, nullptr);
        QVERIFY(view.exposed());
        QApplication::processEvents();
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
        QApplication::processEvents();
        view->scrollToBottom();
        QApplication::processEvents();
        view->grab();
        // After the top, middle and bottom have been shown and grabbed, fewer than 20000 text
        // requests show the view fetched visible cells, not ten million.
        QVERIFY2(model.calls > 0 && model.calls < 20000, qPrintable(QString::number(model.calls)));
        QCOMPARE(model.data(model.index(int(Rows) - 1, 3), Qt::DisplayRole).toInt(), 10000);
    }
};

QTEST_MAIN(TestLossFileTable)
#include "tst_lossfiletable.moc"
