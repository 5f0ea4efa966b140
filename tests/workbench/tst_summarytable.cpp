/*
 * Tests SummaryTableModel and SummaryTableView on small loss files from Fixtures::table, all
 * summarised with the subjectNet selection. The model puts one row per iteration with losses,
 * ordered by net from highest to lowest, and findIteration maps an iteration to its row. The
 * constructor throws for a file whose iterations are out of order, while setSummary accepts such a
 * file and leaves the model empty. GoIteration drives the view's go-to box and reports the row it
 * reached.
 */
#include "workbench/summarytablemodel.h"
#include "workbench/summarytableview.h"

#include "framework/core/hnexception.h"
#include "tests/workbench/lossfixtures.h"
#include "tests/workbench/goiteration.h"

#include "tests/common/guitest.h"

using ZR::LossFile;
using ZR::LossSummary;

namespace {

// Occurrence 0 with Subject added and every loss column, from 0 to LossColumnCount - 1.
LossSummary::Select subjectNet()
{
    LossSummary::Select s;
    s.occurrence = 0;
    s.add = {LossFile::Subject};
    for (int c = 0; c < LossFile::LossColumnCount; ++c)
        s.columns.insert(LossFile::LossColumn(c));
    return s;
}

// Display text of one cell.
QString cell(const SummaryTableModel &m, int row, int column)
{
    return m.data(m.index(row, column)).toString();
}

} // namespace

class TestSummaryTable : public QObject
{
    Q_OBJECT

private slots:
    void sortedFile()
    {
        // Iteration 17 has the largest net; 2 a loss below zero.
        const LossFile file = Fixtures::table({{2, 1, -123456}, {5, 1, 5000}, {17, 1, 999999}}, 20);
        SummaryTableModel model(subjectNet(), &file, nullptr);
        QCOMPARE(model.columnCount(), 14);
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Net"));
        QCOMPARE(model.headerData(13, Qt::Horizontal).toString(), QStringLiteral("UserLoss5"));
        // One row per iteration with losses.
        QCOMPARE(model.rowCount(), 3);
        const QVariant first = model.data(model.index(0, 0));
        // The iteration column holds a qlonglong rather than text.
        QCOMPARE(first.typeId(), int(QMetaType::LongLong));
        QCOMPARE(first.toLongLong(), 17);
        // Amounts show with thousands separators and no fraction, cut toward zero: 999999 shows as
        // 9,999 and -123456 as -1,234.
        QCOMPARE(cell(model, 0, 1), QStringLiteral("9,999"));
        QCOMPARE(cell(model, 0, 2), QStringLiteral("9,999"));
        QCOMPARE(cell(model, 2, 0), QStringLiteral("2"));
        QCOMPARE(cell(model, 2, 1), QStringLiteral("-1,234"));
        QVERIFY(!model.data(model.index(3, 0)).isValid());
        QCOMPARE(model.findIteration(17), 0);
        QCOMPARE(model.findIteration(2), 2);
        // An iteration with no row gives 0, the same as the first row.
        QCOMPARE(model.findIteration(99), 0);
    }

    void unsortedFileShowsAnEmptySummary()
    {
        const LossFile unsorted = Fixtures::table({{3, 1, 100}, {1, 1, 100}});
        // Iteration 3 comes before 1, so the constructor throws.
        QVERIFY_THROWS_EXCEPTION(HN::Exception, SummaryTableModel(subjectNet(), &unsorted, nullptr));

        const LossFile sorted = Fixtures::table({{1, 1, 100}}, 3);
        SummaryTableModel model(subjectNet(), &sorted, nullptr);
        QCOMPARE(model.rowCount(), 1);
        model.setSummary(subjectNet(), &unsorted);
        // setSummary does not throw on the unsorted file; it leaves no rows and a default mean.
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.summary().mean(), HNDecimal());
    }

    void goToIteration()
    {
        const LossFile file = Fixtures::table({{2, 1, 300}, {9, 1, 100}, {17, 1, 200}}, 20);
        SummaryTableModel model(subjectNet(), &file, nullptr);
        GuiTest::Shown<SummaryTableView> view(QSize(600, 300), &model, QMap<int, double>{{0, 9}, {1, 15}}, nullptr);
        QVERIFY(view.exposed());
        // Sorting is off in the view, so rows keep the model's net order.
        QVERIFY(!view->isSortingEnabled());

        auto go = [&](const QString &typed, QString *proposed) { return GoIteration::go(*view, typed, proposed); };
        QString proposed;
        // Nets rank 2 (3.00), 17 (2.00), 9 (1.00).
        QCOMPARE(go(QStringLiteral("17"), &proposed), 1);
        QCOMPARE(proposed, QStringLiteral("1"));
        QCOMPARE(go(QStringLiteral("9"), &proposed), 2);
        QCOMPARE(proposed, QStringLiteral("17"));
        // Iteration 21 lies beyond the file's 20 iterations and gives 0.
        QCOMPARE(go(QStringLiteral("21"), &proposed), 0);
    }
};

QTEST_MAIN(TestSummaryTable)
#include "tst_summarytable.moc"
