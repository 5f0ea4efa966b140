/*
 * Drives LossView end to end. A shown view loads its file after being shown, so tests poll until
 * rows appear, then check the labels, the loss and summary tables and the chart it fills. Each
 * test gets its own settings file, installed as the store instance with the CSV folder pointed at
 * the temporary directory. File URLs are routed to a catcher, so exports are recorded instead of
 * opened. Failed loads are checked through the boxes they raise and the placeholder the view
 * keeps: 10000 iterations, zeroed labels and empty tables.
 */
#include "workbench/lossview.h"

#include "framework/core/hnsettings.h"
#include "framework/core/hnsettingsstore.h"
#include "tests/workbench/lossfixtures.h"
#include "workbench/lossfiletablemodel.h"
#include "workbench/summarytablemodel.h"

#include "tests/common/guitest.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineSeries>
#include <QMessageBox>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>

#include <cmath>

using ZR::LossFile;
using ZR::LossSummary;
namespace S = HN::Settings;

namespace {

// Takes the URLs the viewer would open after an export.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    // Every URL the export path asked to open, in order; cleared before each test.
    QList<QUrl> urls;

public slots:
    // Registered for the file scheme in initTestCase, so each file URL handed to
    // QDesktopServices::openUrl is appended here instead of launching a program.
    void open(const QUrl &url) { urls << url; }
};

// Layer losses on every row of iterations 1..n, larger for later ones.
LossFile layered(qint32 n)
{
    // Iteration i has subject -10.00 times i, layer -5.00 times i and premium 1.00, since
    // fromCount counts hundredths; for example, iteration 40 has layer -200.00.
    LossFile file(n);
    LossFile::Row row;
    for (qint32 i = 1; i <= n; ++i) {
        row.header = {i, 1, 1, 1};
        row.loss[LossFile::Subject] = HNDecimal::fromCount(-qint64(i) * 1000);
        row.loss[LossFile::Layer] = HNDecimal::fromCount(-qint64(i) * 500);
        row.loss[LossFile::Premium] = HNDecimal::fromCount(100);
        file.append(row);
    }
    return file;
}

QString text(LossView &view, const char *label)
{
    return view.findChild<QLabel *>(QLatin1String(label))->text();
}

// Reads the chart through the chart view on each call, because redraws replace the chart object
// and tests compare these pointers.
QChart *chartOf(LossView &view)
{
    return view.findChild<QChartView *>(QStringLiteral("chartView"))->chart();
}

QAbstractItemModel *modelOf(LossView &view, const char *table)
{
    return view.findChild<QTableView *>(QLatin1String(table))->model();
}

} // namespace

class TestLossView : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<HNSettingsStore> m_store;
    UrlCatcher m_urls;

    // Saves in the binary format under the test folder and returns the path the view is then
    // given.
    QString write(const QString &name, const LossFile &file)
    {
        const QString path = m_dir.filePath(name);
        file.save(LossFile::Format::Binary, path);
        return path;
    }

    // A shown view; its first load follows, and each test waits for what it shows.
    std::unique_ptr<LossView> open(const QString &path)
    {
        // Returns null when the window could not be shown, which callers turn into a failure with
        // QVERIFY; the first load is not awaited here.
        auto view = std::make_unique<LossView>(path);
        if (!GuiTest::showSized(view.get(), QSize(1000, 650)))
            return nullptr;
        return view;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_urls, "open");
    }

    void init()
    {
        // A new settings file per test, numbered by a counter that lives across tests, so no value
        // set by one test is read by the next. The CSV folder is preset so export dialogs start in
        // the test folder.
        static int n = 0;
        m_store = std::make_unique<HNSettingsStore>(m_dir.filePath(QStringLiteral("settings-%0.ini").arg(++n)));
        HNSettingsStore::setInstance(m_store.get());
        m_store->setValue(S::ApplicationCSVDir.key, m_dir.path());
        m_urls.urls.clear();
    }

    void cleanup()
    {
        // The instance is cleared before the store is destroyed, so nothing is left pointing at a
        // deleted store between tests.
        HNSettingsStore::setInstance(nullptr);
        m_store.reset();
    }

    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    // A view whose file cannot be read stays on the placeholder (its tab is
    // then closed by the tab view), after one
    // warning that names the file.
    void placeholder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("title");
        const QString error = QStringLiteral("Load Loss File Error");
        // Holds the bytes of a valid 500-iteration file, read back so the truncated row can cut
        // them in half.
        QByteArray whole;
        {
            const QString path = write(QStringLiteral("whole.hplf"), Fixtures::ramp(500));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            whole = file.readAll();
        }
        // A null array means the file is never written, so the path does not exist; QByteArray("")
        // is empty but not null, so that row writes a zero-length file.
        QTest::newRow("missing") << QStringLiteral("missing.hplf") << QByteArray() << error;
        QTest::newRow("empty") << QStringLiteral("empty.hplf") << QByteArray("") << error;
        // The length given below drops the terminating NUL but keeps the embedded zero byte, which
        // the plain const char * constructor would stop at.
        static const char garbage[] = "\x7f\x13\x00\xfe not a loss file \x01\x02\x03";
        // Read as a CSV file without iterations.
        QTest::newRow("garbage") << QStringLiteral("garbage.hplf") << QByteArray(garbage, sizeof garbage - 1)
                                 << QStringLiteral("Load Loss File");
        QTest::newRow("truncated") << QStringLiteral("truncated.hplf") << whole.left(whole.size() / 2) << error;
    }

    void placeholder()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, title);
        const QString path = m_dir.filePath(name);
        if (!content.isNull()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        // Every box is answered and counted, so that a second one shows.
        GuiTest::EveryBox answer;
        const QStringList &boxes = answer.boxes();
        // Watched from before the first load can start.
        LossView view(path);
        QSignalSpy failed(&view, &LossView::firstLoadFailed);
        QVERIFY(GuiTest::showSized(&view, QSize(1000, 650)));
        // The load shows its boxes before it tells that it failed.
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
        answer.stop();
        // Exactly one box, recorded as title, '|', then text; its text carries the path with
        // native separators.
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].startsWith(title + QLatin1Char('|')), qPrintable(boxes[0]));
        QVERIFY2(boxes[0].contains(QDir::toNativeSeparators(path)), qPrintable(boxes[0]));
        // The placeholder state: 10000 iterations with no rows, zeroed labels, empty tables, and a
        // chart still drawn with all its series.
        QCOMPARE(view.lossFile().iterations(), 10000);
        QCOMPARE(text(view, "lbl5"), QStringLiteral("0.00"));
        QCOMPARE(text(view, "lblAAL"), QStringLiteral("0.00"));
        QCOMPARE(modelOf(view, "lossTableView")->rowCount(), 0);
        QCOMPARE(modelOf(view, "summaryTableView")->rowCount(), 0);
        QChart *chart = chartOf(view);
        QVERIFY(chart);
        // The curve and the nine markings.
        QCOMPARE(chart->series().size(), 10);
    }

    void loadFillsThePages()
    {
        const QString path = write(QStringLiteral("layered.hplf"), layered(200));
        auto view = open(path);
        QVERIFY(view);
        // QTRY polls because the first load finishes only after the view is shown.
        QTRY_COMPARE(view->lossFile().rowCount(), size_t(200));
        QCOMPARE(view->fileName(), path);
        QCOMPARE(modelOf(*view, "lossTableView")->rowCount(), 200);
        // Net: layer less premium, from the "LossView.Layer." keys; rank 40 of
        // 200, largest net first, holds iteration 40, whose net is -200.00 - 1.00.
        QCOMPARE(text(*view, "lbl5"), QStringLiteral("201.00"));
        QAbstractItemModel *summary = modelOf(*view, "summaryTableView");
        QCOMPARE(summary->rowCount(), 200);
        QCOMPARE(summary->data(summary->index(199, 1)).toString(), QStringLiteral("-1,001"));

        // A failed reload keeps what is shown.
        bool seen = false;
        // The answer is armed before reload is called because the box blocks that call; seen being
        // set once reload returns shows the failure was reported before it returned.
        GuiTest::answer<QMessageBox>([](QMessageBox *b) { b->button(QMessageBox::Ok)->click(); }, &seen);
        view->reload(m_dir.filePath(QStringLiteral("gone.hplf")));
        QVERIFY(seen);
        QCOMPARE(view->lossFile().rowCount(), size_t(200));
        QCOMPARE(text(*view, "lbl5"), QStringLiteral("201.00"));
        QCOMPARE(view->fileName(), path);

        // A reload of a good file replaces everything.
        view->reload(write(QStringLiteral("other.hplf"), Fixtures::ramp(20)));
        // Both tables follow the new file; the summary model fetched earlier is the same object,
        // now holding 20 rows.
        QCOMPARE(view->lossFile().rowCount(), size_t(20));
        QCOMPARE(modelOf(*view, "lossTableView")->rowCount(), 20);
        QCOMPARE(summary->rowCount(), 20);
    }

    void noIterationsIsSaid()
    {
        // LossFile(0) saves a file with no iterations; its load reports through a "Load Loss File"
        // box whose text mentions no iterations, and the view keeps the placeholder's 10000
        // iterations.
        const QString path = write(QStringLiteral("none.hplf"), LossFile(0));
        QString title;
        bool seen = false;
        GuiTest::answer<QMessageBox>(
            [&title](QMessageBox *b) {
                title = b->windowTitle() + QLatin1Char('|') + b->text();
                b->button(QMessageBox::Ok)->click();
            },
            &seen);
        auto view = open(path);
        QVERIFY(view);
        QTRY_VERIFY(seen);
        QVERIFY2(title.startsWith(QStringLiteral("Load Loss File|")) && title.contains(QStringLiteral("no iterations")),
                 qPrintable(title));
        QCOMPARE(view->lossFile().iterations(), 10000);
    }

    void netLossKeys_data()
    {
        QTest::addColumn<bool>("withLayer");
        QTest::addColumn<QString>("changedKey");
        QTest::addColumn<QList<int>>("add");
        QTest::addColumn<QList<int>>("subtract");
        // Without a Layer column the net is the subject loss alone; with one, Layer, Brokerage,
        // Tax and Bonus are added and RIP and Premium subtracted. The subject key adds UserLoss1
        // only in the subject case and is ignored when a Layer column exists.
        QTest::newRow("subject only") << false << QString() << QList<int>{LossFile::Subject} << QList<int>{};
        QTest::newRow("layer") << true << QString()
                               << QList<int>{LossFile::Layer, LossFile::Brokerage, LossFile::Tax, LossFile::Bonus}
                               << QList<int>{LossFile::RIP, LossFile::Premium};
        QTest::newRow("subject, User1 added") << false << "LossView.Subject.User1Add"
                                              << QList<int>{LossFile::Subject, LossFile::UserLoss1} << QList<int>{};
        QTest::newRow("layer, the subject key is not read") << true << "LossView.Subject.User1Add"
                               << QList<int>{LossFile::Layer, LossFile::Brokerage, LossFile::Tax, LossFile::Bonus}
                               << QList<int>{LossFile::RIP, LossFile::Premium};
    }

    void netLossKeys()
    {
        QFETCH(bool, withLayer);
        QFETCH(QString, changedKey);
        QFETCH(QList<int>, add);
        QFETCH(QList<int>, subtract);
        // Written to the store the view reads its net-loss keys from.
        if (!changedKey.isEmpty())
            m_store->setValue(changedKey, true);
        LossView view{QString()};
        // The fourth fixture value creates the Layer column only when nonzero, which decides which
        // key group applies.
        const LossFile file = Fixtures::table({{1, 1, 100, withLayer ? 50 : 0}});
        QCOMPARE(file.hasColumn(LossFile::Layer), withLayer);
        // With default settings the call gives occurrence 0, twelve columns and no return periods.
        const LossSummary::Select select = view.netLossSelection(file, true);
        QCOMPARE(QList<int>(select.add.begin(), select.add.end()), add);
        QCOMPARE(QList<int>(select.subtract.begin(), select.subtract.end()), subtract);
        QCOMPARE(int(select.columns.size()), 12);
        QVERIFY(select.returnPeriods.empty());
        QCOMPARE(select.occurrence, 0);
    }

    void basisWithNeitherButtonIsOccurrence()
    {
        m_store->setValue(S::LossGraphAggregate.key, false);
        m_store->setValue(S::LossGraphOccurrence.key, false);
        LossView view{QString()};
        // Both graph buttons stay unchecked when both stored values are false; passing true then
        // falls to occurrence (1), while passing false gives 0.
        QVERIFY(!view.findChild<QRadioButton *>(QStringLiteral("btnGraphAgg"))->isChecked());
        QVERIFY(!view.findChild<QRadioButton *>(QStringLiteral("btnGraphOcc"))->isChecked());
        QCOMPARE(view.netLossSelection(view.lossFile(), true).occurrence, 1);
        QCOMPARE(view.netLossSelection(view.lossFile(), false).occurrence, 0);
    }

    // A marking redraws the chart with or without its line and is remembered.
    void markingToggles()
    {
        auto view = open(write(QStringLiteral("ramp.hplf"), Fixtures::ramp(1000)));
        QVERIFY(view);
        QTRY_COMPARE(view->lossFile().rowCount(), size_t(1000));
        QChart *before = chartOf(*view);
        QCOMPARE(before->series().size(), 10);
        view->findChild<QCheckBox *>(QStringLiteral("cbGraphLine5"))->click();
        QCOMPARE(chartOf(*view)->series().size(), 9);
        QVERIFY(chartOf(*view) != before);
        QCOMPARE(m_store->get(S::LossGraphLine5), false);
        // The labels stay: they do not depend on the markings.
        QCOMPARE(text(*view, "lbl5"), QStringLiteral("-801.00"));

        // The summary is kept while selection and file stay, and rebuilt when
        // either changes.
        auto *table = static_cast<SummaryTableModel *>(modelOf(*view, "summaryTableView"));
        // The summary is shared by pointer, so equality tells whether it was rebuilt. A refresh
        // and a marking change keep it, and switching the summary basis builds a new one and
        // stores the basis. Switching back gives the first pointer again, so the aggregate summary
        // survives while the occurrence one is shown.
        const std::shared_ptr<const LossSummary> kept = table->sharedSummary();
        view->onRefreshSummaryView();
        view->findChild<QCheckBox *>(QStringLiteral("cbGraphLine5"))->click();
        QCOMPARE(table->sharedSummary(), kept);
        view->findChild<QRadioButton *>(QStringLiteral("btnSummaryOcc"))->click();
        QVERIFY(table->sharedSummary() != kept);
        QCOMPARE(m_store->get(S::LossSummaryOccurrence), true);
        view->findChild<QRadioButton *>(QStringLiteral("btnSummaryAgg"))->click();
        QCOMPARE(table->sharedSummary(), kept);
        // Reloading, even from the same path, rebuilds the summary.
        view->reload(view->fileName());
        QVERIFY(table->sharedSummary() != kept);
        QCOMPARE(table->rowCount(), 1000);
    }

    // A drag redraws once, on release; a step redraws at once.
    void zoomSlider()
    {
        auto view = open(write(QStringLiteral("zoom.hplf"), Fixtures::ramp(5000)));
        QVERIFY(view);
        QTRY_COMPARE(view->lossFile().rowCount(), size_t(5000));
        auto *slider = view->findChild<QSlider *>(QStringLiteral("sliderIterations"));
        // The slider starts at 100. While it is held down a value change leaves the chart object
        // alone; releasing it redraws once and stores 40.
        QCOMPARE(slider->value(), 100);
        QChart *before = chartOf(*view);
        slider->setSliderDown(true);
        slider->setValue(40);
        QCOMPARE(chartOf(*view), before);
        slider->setSliderDown(false);
        QVERIFY(chartOf(*view) != before);
        QCOMPARE(m_store->get(S::LossGraphZoom), 40);
        before = chartOf(*view);
        // A step with the slider released redraws at once; at value 1 the curve's last point has
        // an x equal to the view's width.
        slider->setValue(1);
        QVERIFY(chartOf(*view) != before);
        auto *curve = qobject_cast<QLineSeries *>(chartOf(*view)->series().first());
        QCOMPARE(curve->at(curve->count() - 1).x(), double(view->width()));
    }

    void csvNames_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("losses");
        QTest::addColumn<QString>("summary");
        // The base name ends at the first dot, so a.b.hplf gives a and losses.2024.hplf gives
        // losses; the folder is joined in front, and the summary name adds -Summary before .csv.
        QTest::newRow("two points") << "/data/a.b.hplf" << "/out/a.csv" << "/out/a-Summary.csv";
        QTest::newRow("year") << "losses.2024.hplf" << "/out/losses.csv" << "/out/losses-Summary.csv";
    }

    void csvNames()
    {
        QFETCH(QString, file);
        QFETCH(QString, losses);
        QFETCH(QString, summary);
        QCOMPARE(LossView::lossCSVName(QStringLiteral("/out"), file), losses);
        QCOMPARE(LossView::summaryCSVName(QStringLiteral("/out"), file), summary);
    }

    // The dialog proposes the name in the remembered folder; cancel writes
    // nothing, a chosen name without suffix gets ".csv" and is opened.
    void exports()
    {
        const QString path = write(QStringLiteral("a.b.hplf"), Fixtures::ramp(30));
        auto view = open(path);
        QVERIFY(view);
        QTRY_COMPARE(view->lossFile().rowCount(), size_t(30));
        QTemporaryDir out;

        QString proposed;
        QString suffix;
        // The dialog is read and rejected: it proposes a-Summary.csv in the stored CSV folder,
        // with csv as default suffix.
        GuiTest::answer<QFileDialog>([&](QFileDialog *d) {
            proposed = d->selectedFiles().value(0);
            suffix = d->defaultSuffix();
            d->reject();
        });
        view->onSaveSummaryCSV();
        QCOMPARE(proposed, m_dir.filePath(QStringLiteral("a-Summary.csv")));
        QCOMPARE(suffix, QStringLiteral("csv"));
        // A rejected dialog writes no file, leaves the stored folder unchanged and opens nothing.
        QVERIFY(!QFile::exists(proposed));
        QCOMPARE(m_store->get(S::ApplicationCSVDir), m_dir.path());
        QVERIFY(m_urls.urls.isEmpty());

        // Arms the next file dialog to select the given name and accept it, so the following
        // export call writes there without waiting for input.
        auto choose = [](const QString &name) {
            GuiTest::answer<QFileDialog>([name](QFileDialog *d) {
                d->selectFile(name);
                static_cast<QDialog *>(d)->accept();
            });
        };
        choose(out.filePath(QStringLiteral("summary")));
        view->onSaveSummaryCSV();
        // The name without suffix gets .csv, the written file is opened through its file URL, and
        // the chosen folder becomes the stored CSV folder.
        QVERIFY(QFile::exists(out.filePath(QStringLiteral("summary.csv"))));
        QCOMPARE(m_urls.urls, QList<QUrl>{QUrl::fromLocalFile(out.filePath(QStringLiteral("summary.csv")))});
        QCOMPARE(m_store->get(S::ApplicationCSVDir), out.path());

        choose(out.filePath(QStringLiteral("rows")));
        view->onSaveLossCSV();
        const QString rows = out.filePath(QStringLiteral("rows.csv"));
        QVERIFY(QFile::exists(rows));
        // The loss CSV reads back as a LossFile with all 30 rows, and a second URL is recorded.
        QCOMPARE(LossFile(rows).rowCount(), size_t(30));
        QCOMPARE(m_urls.urls.size(), 2);
    }

    void failedExportIsReportedAndNotOpened()
    {
        auto view = open(write(QStringLiteral("f.hplf"), Fixtures::ramp(5)));
        QVERIFY(view);
        QTRY_COMPARE(view->lossFile().rowCount(), size_t(5));
        // A folder that cannot exist: its parent is a file.
        const QString blocker = m_dir.filePath(QStringLiteral("plain-file"));
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        const QString target = blocker + QStringLiteral("/out.csv");

        for (bool summary : {true, false}) {
            // Both exports are tried with the same unreachable target; each must raise its own
            // error box, titled for that export.
            GuiTest::answer<QFileDialog>([&](QFileDialog *d) {
                d->selectFile(target);
                static_cast<QDialog *>(d)->accept();
            });
            QString title;
            bool seen = false;
            GuiTest::answer<QMessageBox>(
                [&title](QMessageBox *b) {
                    title = b->windowTitle();
                    b->button(QMessageBox::Ok)->click();
                },
                &seen, 10000);
            if (summary)
                view->onSaveSummaryCSV();
            else
                view->onSaveLossCSV();
            QVERIFY(seen);
            QCOMPARE(title, summary ? QStringLiteral("Save Summary Error") : QStringLiteral("Save Loss File Error"));
        }
        // Neither failed write led to a file being opened.
        QVERIFY(m_urls.urls.isEmpty());
    }

    // Rendered for a look when VORNICK_RENDER_DIR names a folder.
    void render()
    {
        const QString dir = qEnvironmentVariable("VORNICK_RENDER_DIR");
        if (dir.isEmpty())
            QSKIP("VORNICK_RENDER_DIR not set");
        LossFile file(10000);
        LossFile::Row row;
        // A fixed seed makes the data the same on every run. Each step advances a 64-bit linear
        // congruential generator; shifting off 11 bits leaves 53, and dividing by 2^53 gives u in
        // [0, 1).
        quint64 x = 12345;
        for (qint32 i = 1; i <= 10000; ++i) {
            x = x * 6364136223846793005ULL + 1442695040888963407ULL;
            const double u = double(x >> 11) / double(1ULL << 53);
            // About three in ten iterations get no row, so the chart includes iterations without a
            // loss.
            if (u < 0.3)
                continue;
            row.header = {i, 1, 1, 1};
            // Heavy-tailed losses.
            row.loss[LossFile::Subject] = HNDecimal(250000.0 * std::pow(1.0 - std::min(u, 0.9999), -0.6));
            file.append(row);
        }
        auto view = open(write(QStringLiteral("render.hplf"), file));
        QVERIFY(view);
        QTRY_VERIFY(view->lossFile().rowCount() > 0);
        // Short waits let each state paint before it is grabbed; indexes 1 and 2 are the tab
        // widget's other pages.
        QTest::qWait(200);
        QVERIFY(view->grab().save(dir + QStringLiteral("/lossview-graph.png")));
        auto *tabs = view->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
        tabs->setCurrentIndex(1);
        QTest::qWait(100);
        QVERIFY(view->grab().save(dir + QStringLiteral("/lossview-ylt.png")));
        tabs->setCurrentIndex(2);
        QTest::qWait(100);
        QVERIFY(view->grab().save(dir + QStringLiteral("/lossview-losses.png")));
        tabs->setCurrentIndex(0);
        view->findChild<QSlider *>(QStringLiteral("sliderIterations"))->setValue(1);
        QTest::qWait(100);
        QVERIFY(view->grab().save(dir + QStringLiteral("/lossview-zoom1.png")));
        // A view with an empty path is grabbed to show the placeholder.
        LossView empty{QString()};
        GuiTest::showSized(&empty, QSize(1000, 650));
        QTest::qWait(300);
        QVERIFY(empty.grab().save(dir + QStringLiteral("/lossview-placeholder.png")));
    }
};

QTEST_MAIN(TestLossView)
#include "tst_lossview.moc"
