// Loss viewer speed, offscreen: a sorted binary loss file of 10 M rows
// (2 meta, 3 loss columns) with 10^4 and then 10^6 iterations, opened
//  - bare, as LossFile(path), beside LossFileHandler::load, the background
//    load behind the progress dialog, with the GUI thread's longest stall
//    (the largest gap of a 20 ms timer) during the wait;
//  - in a loss view, from the start of the load to a drawn chart, beside the
//    bare load;
// then a marking toggle (the kept summary) beside a change of basis (a new
// summary), 100 page-downs in the loss table, Go to Iteration by binary
// search, and the memory of an open file and of a tab beside the file's
// column bytes. Best of the given number of runs.
//   bench_lossview [rows] [runs] [directory]
#include "framework/core/hnsettingsstore.h"
#include "framework/threads/hnthreadpool.h"
#include "loss/lossfile.h"
#include "loss/losssummary.h"
#include "workbench/lossfilehandler.h"
#include "workbench/lossfiletablemodel.h"
#include "workbench/lossfiletableview.h"
#include "workbench/lossview.h"

#include <QApplication>
#include <QChartView>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

using ZR::LossFile;

namespace {

constexpr size_t DefaultRows = 10'000'000;
// Header, two meta and three loss columns.
constexpr double BytesPerRow = 16 + 2 * 4 + 3 * 8;

double residentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() < 2 ? -1 : fields.at(1).toDouble() * 4096.0 / (1024.0 * 1024.0);
}

double seconds(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}

double best(int runs, const std::function<void()> &work)
{
    double b = 1e300;
    for (int i = 0; i < runs; ++i)
        b = std::min(b, seconds(work));
    return b;
}

// The largest gap between ticks of a 20 ms timer while work runs.
class StallWatch
{
public:
    StallWatch()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_clock.restart());
        });
        m_timer.start(20);
        m_clock.start();
    }
    qint64 longestMs() const { return std::max(m_longest, m_clock.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

void write(const QString &path, size_t rows, qint32 iterations)
{
    LossFile file(iterations);
    quint64 x = 0x9E3779B97F4A7C15ULL;
    auto next = [&x] {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        return x >> 33;
    };
    LossFile::Row row;
    const size_t perIteration = std::max<size_t>(rows / size_t(iterations), 1);
    for (size_t i = 0; i < rows; ++i) {
        const size_t iteration = std::min<size_t>(i / perIteration, size_t(iterations) - 1) + 1;
        row.header = {qint32(iteration), 1, 1, qint32(i % perIteration + 1)};
        row.meta[LossFile::LayerId] = 1;
        row.meta[LossFile::RegionId] = qint32(next() % 300);
        const qint64 loss = qint64(next() % 100000000);
        row.loss[LossFile::Subject] = HNDecimal::fromCount(loss);
        row.loss[LossFile::Layer] = HNDecimal::fromCount(loss / 2);
        row.loss[LossFile::Premium] = HNDecimal::fromCount(1000);
        file.append(row);
    }
    file.save(LossFile::Format::Binary, path);
}

void line(const char *what, double value, const char *unit, const char *beside, double other, const char *goal)
{
    std::printf("  %-34s %10.3f %-4s %-22s %10.3f %-4s ratio %6.2f  %s\n", what, value, unit, beside, other, unit,
                other > 0 ? value / other : 0.0, goal);
}

void run(const QString &path, size_t rows, qint32 iterations, int runs)
{
    std::printf("\n%zu rows, %d iterations (file %.0f MB)\n", rows, iterations,
                double(QFile(path).size()) / 1e6);
    const double columnMiB = double(rows) * BytesPerRow / (1024.0 * 1024.0);
    HN::ThreadPool pool(4);
    QWidget parent;
    parent.resize(1200, 800);
    parent.show();

    // Interleaved, so that neither gains from the other's warm caches.
    double bare = 1e300;
    double handler = 1e300;
    qint64 stall = 0;
    double loadedMiB = 0;
    for (int i = 0; i < runs; ++i) {
        bare = std::min(bare, seconds([&] { LossFile file(path); }));
        handler = std::min(handler, seconds([&] {
            const double before = residentMiB();
            StallWatch watch;
            const LossFile file = LossFileHandler::load(path, &parent, &pool);
            stall = std::max(stall, watch.longestMs());
            loadedMiB = residentMiB() - before;
        }));
    }
    line("LossFileHandler::load", handler, "s", "bare LossFile(path)", bare, "goal <= 1.1");
    line("longest GUI stall during the load", double(stall), "ms", "progress step", 250.0, "");
    line("memory of an open file", loadedMiB, "MiB", "column bytes", columnMiB, "");
    {
        const LossFile file(path);
        ZR::LossSummary::Select select;
        select.add = {LossFile::Layer};
        select.subtract = {LossFile::Premium};
        for (int c = 0; c < LossFile::LossColumnCount; ++c)
            select.columns.insert(LossFile::LossColumn(c));
        const double summary = best(runs, [&] { ZR::LossSummary s(select, file); });
        line("one LossSummary of the file", summary, "s", "bare LossFile(path)", bare, "");
    }

    // A tab: its load, its chart, its summary and its tables, all drawn.
    double openAll = 1e300;
    qint64 openStall = 0;
    double tabMiB = 0;
    std::unique_ptr<LossView> view;
    for (int i = 0; i < runs; ++i) {
        view.reset();
        const double before = residentMiB();
        view = std::make_unique<LossView>(QString());
        view->resize(1200, 800);
        view->show();
        QApplication::processEvents();
        StallWatch watch;
        const double s = seconds([&] {
            view->reload(path);
            view->findChild<QChartView *>(QStringLiteral("chartView"))->grab();
        });
        if (s < openAll) {
            openAll = s;
            openStall = watch.longestMs();
        }
        tabMiB = residentMiB() - before;
    }
    line("open to a drawn chart", openAll, "s", "bare LossFile(path)", bare, "goal <= 1.5");
    line("longest GUI stall, open to chart", double(openStall), "ms", "progress step", 250.0, "");
    line("memory per tab", tabMiB, "MiB", "column bytes", columnMiB, "");

    auto *chartView = view->findChild<QChartView *>(QStringLiteral("chartView"));
    auto *marking = view->findChild<QCheckBox *>(QStringLiteral("cbGraphLine5"));
    const double toggle = best(runs, [&] {
        marking->click();
        chartView->grab();
    });
    auto *agg = view->findChild<QRadioButton *>(QStringLiteral("btnGraphAgg"));
    auto *occ = view->findChild<QRadioButton *>(QStringLiteral("btnGraphOcc"));
    bool onOcc = false;
    const double basis = best(runs, [&] {
        (onOcc ? agg : occ)->click();
        onOcc = !onOcc;
        chartView->grab();
    });
    line("marking toggle", toggle, "s", "basis change, both kept", basis, "goal < 0.1 s");

    view->findChild<QTabWidget *>(QStringLiteral("tabWidget"))->setCurrentIndex(2);
    auto *table = view->findChild<LossFileTableView *>(QStringLiteral("lossTableView"));
    QApplication::processEvents();
    table->setFocus();
    table->setCurrentIndex(table->model()->index(0, 0));
    const double pages = seconds([&] {
        for (int i = 0; i < 100; ++i) {
            QTest::keyClick(table, Qt::Key_PageDown);
            table->viewport()->repaint();
        }
    });
    line("100 page-downs, each painted", pages, "s", "one page-down", pages / 100, "");

    auto *model = static_cast<LossFileTableModel *>(table->model());
    const LossFile &file = view->lossFile();
    int found = 0;
    const double search = seconds([&] {
        for (int i = 1; i <= 1000; ++i)
            found += model->findIteration(i * (iterations / 1000 + 1));
    }) / 1000;
    // The scan an unsorted file needs, to the middle iteration.
    const qint32 middle = iterations / 2;
    const double scan = seconds([&] {
        size_t i = 0;
        while (i < file.rowCount() && file.header(i).iteration < middle)
            ++i;
        found += int(i);
    });
    line("Go to Iteration, binary search", search * 1e3, "ms", "linear scan to middle", scan * 1e3,
         found ? "" : " ");
    view.reset();
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const size_t rows = argc > 1 ? size_t(QByteArray(argv[1]).toULongLong()) : DefaultRows;
    const int runs = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 3;
    QTemporaryDir temp;
    const QString dir = argc > 3 ? QString::fromLocal8Bit(argv[3]) : temp.path();

    // The user's settings stay untouched.
    HNSettingsStore settings(dir + QStringLiteral("/bench-settings.ini"));
    HNSettingsStore::setInstance(&settings);

    std::printf("bench_lossview: best of %d\n", runs);
    for (qint32 iterations : {10000, 1000000}) {
        const QString path = dir + QStringLiteral("/bench-%0.hplf").arg(iterations);
        write(path, rows, iterations);
        run(path, rows, iterations, runs);
        QFile::remove(path);
    }
    HNSettingsStore::setInstance(nullptr);
    return 0;
}
