#include "workbench/lossview.h"

#include "editor/globals.h"
#include "framework/core/hnexception.h"
#include "framework/core/hnlogger.h"
#include "framework/core/hnsettings.h"
#include "framework/core/hnsettingsstore.h"
#include "loss/lossfile.h"
#include "workbench/exceedancechart.h"
#include "workbench/lossfilehandler.h"
#include "workbench/lossfiletablemodel.h"
#include "workbench/lossfiletableview.h"
#include "workbench/netlosskeys.h"
#include "workbench/summarytablemodel.h"
#include "workbench/summarytableview.h"

#include "ui_lossview.h"

#include <QChart>
#include <QChartView>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>

#include <memory>

using ZR::LossFile;
using ZR::LossSummary;
namespace S = HN::Settings;

namespace {

// The placeholder shown until a file is loaded.
constexpr qint32 PlaceholderIterations = 10000;

// Compares all five fields; a kept summary is reused only when every one of them matches.
bool sameSelect(const LossSummary::Select &a, const LossSummary::Select &b)
{
    return a.occurrence == b.occurrence && a.add == b.add && a.subtract == b.subtract && a.columns == b.columns &&
           a.returnPeriods == b.returnPeriods;
}

// An HN::Exception logs itself; anything else leaves this line as its trace.
void logUnknown(const char *context)
{
    HN::Logger::send(HN::Logger::SysApplication, HN::Logger::Level::Error,
                     [context] { return QStringLiteral("%0 Unknown error").arg(QLatin1String(context)); });
}

void store(const HNSetting<bool> &setting, bool value)
{
    // Without a store instance the value is dropped, and nothing reports it.
    if (HNSettingsStore *s = HNSettingsStore::instance())
        s->setValue(setting.key, value);
}

} // namespace

// Holds the private state of LossView: the file, the widgets over it, and the two kept summaries.
class LossView::I
{
public:
    std::unique_ptr<Ui::LossView> ui = std::make_unique<Ui::LossView>();
    QString fileName;
    // Both table models hold this member's address, so every later load assigns into it rather
    // than replacing the object.
    LossFile lossFile{PlaceholderIterations};
    // Counts the files shown, so that a kept summary knows its file.
    quint64 fileSerial = 0;
    QChartView *chartView = nullptr;
    LossFileTableModel *lossModel = nullptr;
    LossFileTableView *lossTableView = nullptr;
    SummaryTableModel *summaryModel = nullptr;
    SummaryTableView *summaryTableView = nullptr;

    // The summaries shown by the chart and by the table, each with its
    // selection; kept while the file stays, so that markings and zoom only
    // redraw, and shared when both show the same selection.
    struct Kept
    {
        std::shared_ptr<const LossSummary> summary;
        LossSummary::Select select;
        // Holds fileSerial as it was when this summary was kept; each load raises fileSerial, so
        // every older Kept stops matching.
        quint64 serial = 0;
    };
    Kept graphKept;
    Kept tableKept;

    bool holds(const Kept &k, const LossSummary::Select &select) const
    {
        // A kept summary counts only if it exists, belongs to the current file and was made for
        // exactly this selection.
        return k.summary && k.serial == fileSerial && sameSelect(k.select, select);
    }

    // Built with the chart's return periods, which the table ignores.
    std::shared_ptr<const LossSummary> summaryFor(const LossSummary::Select &base)
    {
        LossSummary::Select select = base;
        // The chart's periods are merged into every selection, graph or table. This makes both ask
        // for the same set, so a summary built for one can serve the other.
        select.returnPeriods.insert(ExceedanceChart::Periods.begin(), ExceedanceChart::Periods.end());
        // For example, after the graph is drawn as aggregate with the same add and subtract
        // settings, an aggregate summary refresh takes the graph's summary without recomputing it.
        for (const Kept *k : {&graphKept, &tableKept}) {
            if (holds(*k, select))
                return k->summary;
        }
        // Otherwise a new summary is built over the whole current file; this may throw, and both
        // callers catch it.
        return std::make_shared<const LossSummary>(select, lossFile);
    }

    static Kept keep(std::shared_ptr<const LossSummary> summary, const LossSummary::Select &base, quint64 serial)
    {
        Kept k{std::move(summary), base, serial};
        // Merges the periods the same way summaryFor does, so that holds compares selections built
        // alike.
        k.select.returnPeriods.insert(ExceedanceChart::Periods.begin(), ExceedanceChart::Periods.end());
        return k;
    }

    QList<QLabel *> periodLabels() const
    {
        // Listed in the same order as the lines array in drawGraph, so index i refers to the same
        // return period in both.
        return {ui->lbl5, ui->lbl10, ui->lbl25, ui->lbl50, ui->lbl100, ui->lbl250, ui->lbl500};
    }

    bool load(LossView *view, const QString &name);
    QString askCSVPath(LossView *view, const QString &proposed) const;
};

bool LossView::I::load(LossView *view, const QString &name)
{
    bool loaded = false;
    // loaded separates a file that was read but holds no iterations from one that was not read;
    // only the first gets the warning below.
    LossFile result = LossFileHandler::load(name, view, threadPool(), &loaded);
    if (result.iterations() == 0) {
        if (loaded)
            QMessageBox::warning(view, QStringLiteral("Load Loss File"),
                                 QStringLiteral("The Loss File '%0' has no iterations: there is nothing to show.")
                                     .arg(QDir::toNativeSeparators(name)));
        // On failure the current file, its serial and every view stay as they were.
        return false;
    }
    // The table must not read the file while it changes.
    lossModel->setLossFile(&lossFile, [&] {
        // Raising the serial here makes both kept summaries stale for the new file.
        lossFile = std::move(result);
        ++fileSerial;
    });
    // The graph is redrawn before the summary, so the summary can reuse the graph's new summary
    // when the two selections agree.
    view->drawGraph(view->netLossSelection(lossFile, true));
    view->refreshSummary(view->netLossSelection(lossFile, false));
    return true;
}

QString LossView::I::askCSVPath(LossView *view, const QString &proposed) const
{
    QFileDialog dialog(view, QStringLiteral("Save File"), proposed, QStringLiteral("CSV Files(*.csv)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // So that the dialog asks about replacing the name that is written.
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    // A cancel, or a dialog with no selection, gives an empty path, which both callers treat as
    // nothing to do.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    QString path = dialog.selectedFiles().first();
    if (path.isEmpty())
        return QString();
    // A name without the csv suffix gets it added; for example, report.txt becomes report.txt.csv.
    // The dialog only asked about the name as it was typed, so replacing the new name is confirmed
    // here.
    if (QFileInfo(path).suffix() != QLatin1String("csv")) {
        path += QStringLiteral(".csv");
        if (QFileInfo::exists(path) &&
            QMessageBox::question(view, QStringLiteral("Save File"),
                                  QStringLiteral("%0 already exists.\nDo you want to replace it?")
                                      .arg(QDir::toNativeSeparators(path))) != QMessageBox::Yes)
            return QString();
    }
    // Both exports read ApplicationCSVDir as their starting folder, so the next dialog opens where
    // this one saved.
    HNSettingsStore::rememberFolder(S::ApplicationCSVDir, path);
    return path;
}

LossView::LossView(const QString &fileName, QWidget *parent)
    : QWidget(parent)
    , d(std::make_unique<I>())
{
    d->fileName = fileName;
    d->ui->setupUi(this);

    // The model points at the placeholder inside d; load later overwrites that same object.
    d->lossModel = new LossFileTableModel(&d->lossFile, this);
    d->lossTableView = new LossFileTableView(d->lossModel, {{0, 9}, {1, 9}, {2, 9}, {3, 9}, {4, 9}, {5, 15}}, this);
    d->lossTableView->setObjectName(QStringLiteral("lossTableView"));
    d->ui->layoutLosses->addWidget(d->lossTableView);

    // Settings reach the widgets before the first drawGraph, which reads the slider and writes the
    // settings back.
    loadGraphSettings();

    d->chartView = new QChartView(this);
    d->chartView->setObjectName(QStringLiteral("chartView"));
    d->chartView->setRenderHint(QPainter::Antialiasing);
    d->ui->layoutGraph->insertWidget(0, d->chartView);

    // The first chart shows the placeholder. initSummary must run before the connects below,
    // because the summary view it creates is one of their targets.
    drawGraph(netLossSelection(d->lossFile, true));
    initSummary();

    Ui::LossView *ui = d->ui.get();
    connect(ui->btnGraphAgg, &QAbstractButton::clicked, this, &LossView::onRefreshGraphView);
    connect(ui->btnGraphOcc, &QAbstractButton::clicked, this, &LossView::onRefreshGraphView);
    connect(ui->btnIterationLosses, &QAbstractButton::pressed, d->lossTableView, &LossFileTableView::onGoToIteration);
    connect(ui->btnIterationSummary, &QAbstractButton::pressed, d->summaryTableView,
            &SummaryTableView::onGoToIteration);
    connect(ui->btnRefreshSummary, &QAbstractButton::pressed, this, &LossView::onRefreshSummaryView);
    connect(ui->btnSaveLosses, &QAbstractButton::pressed, this, &LossView::onSaveLossCSV);
    connect(ui->btnSaveSummary, &QAbstractButton::pressed, this, &LossView::onSaveSummaryCSV);
    connect(ui->btnSummaryAgg, &QAbstractButton::clicked, this, &LossView::onRefreshSummaryView);
    connect(ui->btnSummaryOcc, &QAbstractButton::clicked, this, &LossView::onRefreshSummaryView);
    for (QCheckBox *box : {ui->cbGraphLineZero, ui->cbGraphLineAAL, ui->cbGraphLine5, ui->cbGraphLine10,
                           ui->cbGraphLine25, ui->cbGraphLine50, ui->cbGraphLine100, ui->cbGraphLine250,
                           ui->cbGraphLine500})
        connect(box, &QAbstractButton::clicked, this, &LossView::onRefreshGraphView);
    // Releasing the slider redraws the chart. valueChanged also redraws unless a drag is under
    // way, so keyboard and page steps redraw at once.
    connect(ui->sliderIterations, &QSlider::sliderReleased, this, &LossView::onRefreshGraphView);
    connect(ui->sliderIterations, &QSlider::valueChanged, this, &LossView::onSliderValueChanged);

    // The load waits 250 ms, so the page can show first; onInit then replaces the placeholder.
    QTimer::singleShot(250, this, &LossView::onInit);
}

LossView::~LossView()
{
    // The tables read the loss file, which goes with d.
    delete d->lossTableView;
    // Both views go before their models, and all four go before d is destroyed along with the file
    // they point to.
    delete d->summaryTableView;
    delete d->lossModel;
    delete d->summaryModel;
}

QString LossView::fileName() const
{
    return d->fileName;
}

const LossFile &LossView::lossFile() const
{
    return d->lossFile;
}

void LossView::reload(const QString &fileName)
{
    // The result is ignored: a failed reload leaves the current file and views as they were.
    d->load(this, fileName);
}

void LossView::onInit()
{
    if (!d->load(this, d->fileName))
        emit firstLoadFailed();
}

LossSummary::Select LossView::netLossSelection(const LossFile &file, bool forGraph) const
{
    LossSummary::Select select;
    // The chart and the summary each have their own aggregate and occurrence radio pair;
    // occurrence becomes 0 for aggregate and 1 otherwise.
    const QRadioButton *aggregate = forGraph ? d->ui->btnGraphAgg : d->ui->btnSummaryAgg;
    select.occurrence = aggregate->isChecked() ? 0 : 1;
    // Whether the file has a Layer column decides which setting each entry reads, so files with
    // and without layers keep separate add and subtract choices.
    const bool layer = file.hasColumn(LossFile::Layer);
    for (const NetLossKeys::Entry &e : NetLossKeys::entries()) {
        // Every entry's column is listed, but it goes into add or subtract only where its setting
        // is on; with both settings on, it goes into both.
        select.columns.insert(e.column);
        if (HNSettingsStore::read(e.setting(layer, true)))
            select.add.insert(e.column);
        if (HNSettingsStore::read(e.setting(layer, false)))
            select.subtract.insert(e.column);
    }
    return select;
}

void LossView::loadGraphSettings()
{
    Ui::LossView *ui = d->ui.get();
    ui->btnGraphAgg->setChecked(HNSettingsStore::read(S::LossGraphAggregate));
    ui->btnGraphOcc->setChecked(HNSettingsStore::read(S::LossGraphOccurrence));
    ui->cbGraphLineZero->setChecked(HNSettingsStore::read(S::LossGraphLineZero));
    ui->cbGraphLineAAL->setChecked(HNSettingsStore::read(S::LossGraphLineAAL));
    ui->cbGraphLine5->setChecked(HNSettingsStore::read(S::LossGraphLine5));
    ui->cbGraphLine10->setChecked(HNSettingsStore::read(S::LossGraphLine10));
    ui->cbGraphLine25->setChecked(HNSettingsStore::read(S::LossGraphLine25));
    ui->cbGraphLine50->setChecked(HNSettingsStore::read(S::LossGraphLine50));
    ui->cbGraphLine100->setChecked(HNSettingsStore::read(S::LossGraphLine100));
    ui->cbGraphLine250->setChecked(HNSettingsStore::read(S::LossGraphLine250));
    ui->cbGraphLine500->setChecked(HNSettingsStore::read(S::LossGraphLine500));
    ui->sliderIterations->setValue(HNSettingsStore::read(S::LossGraphZoom));
}

void LossView::saveGraphSettings()
{
    // Without a store, nothing here is saved; store would skip each flag anyway, and the check
    // also guards the direct zoom write at the end.
    HNSettingsStore *s = HNSettingsStore::instance();
    if (!s)
        return;
    Ui::LossView *ui = d->ui.get();
    store(S::LossGraphAggregate, ui->btnGraphAgg->isChecked());
    store(S::LossGraphOccurrence, ui->btnGraphOcc->isChecked());
    store(S::LossGraphLineZero, ui->cbGraphLineZero->isChecked());
    store(S::LossGraphLineAAL, ui->cbGraphLineAAL->isChecked());
    store(S::LossGraphLine5, ui->cbGraphLine5->isChecked());
    store(S::LossGraphLine10, ui->cbGraphLine10->isChecked());
    store(S::LossGraphLine25, ui->cbGraphLine25->isChecked());
    store(S::LossGraphLine50, ui->cbGraphLine50->isChecked());
    store(S::LossGraphLine100, ui->cbGraphLine100->isChecked());
    store(S::LossGraphLine250, ui->cbGraphLine250->isChecked());
    store(S::LossGraphLine500, ui->cbGraphLine500->isChecked());
    // The zoom is an integer, so it is written directly rather than through store, which takes
    // only bool settings.
    s->setValue(S::LossGraphZoom.key, ui->sliderIterations->value());
}

void LossView::initSummary()
{
    Ui::LossView *ui = d->ui.get();
    ui->btnSummaryAgg->setChecked(HNSettingsStore::read(S::LossSummaryAggregate));
    ui->btnSummaryOcc->setChecked(HNSettingsStore::read(S::LossSummaryOccurrence));
    // The first summary is of the placeholder file; the selection comes from the summary radios
    // just set.
    d->summaryModel = new SummaryTableModel(netLossSelection(d->lossFile, false), &d->lossFile, this);
    d->summaryTableView = new SummaryTableView(d->summaryModel, {{0, 9}, {1, 15}}, this);
    d->summaryTableView->setObjectName(QStringLiteral("summaryTableView"));
    ui->layoutSummary->addWidget(d->summaryTableView);
}

void LossView::refreshSummary(const LossSummary::Select &select)
{
    // The radio choice is stored on every refresh, whatever happens below.
    store(S::LossSummaryAggregate, d->ui->btnSummaryAgg->isChecked());
    store(S::LossSummaryOccurrence, d->ui->btnSummaryOcc->isChecked());
    try {
        std::shared_ptr<const LossSummary> kept = d->summaryFor(select);
        // tableKept records this summary even when it came from graphKept, so the two may share
        // one object.
        d->tableKept = I::keep(kept, select, d->fileSerial);
        d->summaryModel->setSummary(std::move(kept));
    } catch (const HN::Exception &) {
        // The model shows the summary of an empty file instead.
        d->tableKept = {};
        d->summaryModel->setSummary(select, &d->lossFile);
    } catch (...) {
        // Other exceptions are not logged where they were thrown, so they are logged here before
        // the same fallback.
        logUnknown("LossView::refreshSummary()");
        d->tableKept = {};
        d->summaryModel->setSummary(select, &d->lossFile);
    }
}

void LossView::drawGraph(const LossSummary::Select &select)
{
    // The markings below are read from the store, not from the checkboxes, so the current boxes
    // must be stored first.
    saveGraphSettings();
    try {
        // The labels read the summary's own return-period rows.
        std::shared_ptr<const LossSummary> kept = d->summaryFor(select);
        d->graphKept = I::keep(kept, select, d->fileSerial);
        const LossSummary &summary = *kept;
        Ui::LossView *ui = d->ui.get();
        ExceedanceChart::Markings markings;
        markings.zero = HNSettingsStore::read(S::LossGraphLineZero);
        markings.aal = HNSettingsStore::read(S::LossGraphLineAAL);
        const std::array<const HNSetting<bool> *, ExceedanceChart::PeriodCount> lines{
            &S::LossGraphLine5, &S::LossGraphLine10, &S::LossGraphLine25, &S::LossGraphLine50,
            &S::LossGraphLine100, &S::LossGraphLine250, &S::LossGraphLine500};
        for (size_t i = 0; i < lines.size(); ++i)
            markings.periods[i] = HNSettingsStore::read(*lines[i]);

        // The zoom is passed as the slider's value together with its maximum, along with the page
        // width and the file's iteration count.
        const ExceedanceChart curve(summary, d->lossFile.iterations(), width(), ui->sliderIterations->value(),
                                    ui->sliderIterations->maximum(), markings);
        ui->lblAAL->setText(curve.aalText());
        const QList<QLabel *> labels = d->periodLabels();
        for (int i = 0; i < ExceedanceChart::PeriodCount; ++i)
            labels[i]->setText(curve.periodText(i));

        QChart *chart = curve.chart();
        // setChart does not delete the chart it replaces, so the old one is deleted here, deferred
        // to the event loop.
        if (QChart *old = d->chartView->chart())
            old->deleteLater();
        d->chartView->setChart(chart);
    } catch (const HN::Exception &) {
        // Logged where it was thrown; the chart keeps its last picture.
    } catch (...) {
        logUnknown("LossView::drawGraph()");
    }
}

void LossView::onRefreshGraphView()
{
    drawGraph(netLossSelection(d->lossFile, true));
}

void LossView::onSliderValueChanged()
{
    // A drag redraws once, on release.
    if (d->ui->sliderIterations->isSliderDown())
        return;
    onRefreshGraphView();
}

void LossView::onRefreshSummaryView()
{
    refreshSummary(netLossSelection(d->lossFile, false));
}

QString LossView::lossCSVName(const QString &folder, const QString &fileName)
{
    // baseName drops the folder and everything from the first dot; for example, folder /out and
    // /data/run.v2.loss give /out/run.csv.
    return QStringLiteral("%0/%1.csv").arg(folder, QFileInfo(fileName).baseName());
}

QString LossView::summaryCSVName(const QString &folder, const QString &fileName)
{
    // Same rule with a suffix added; for example, /data/run.v2.loss in /out gives
    // /out/run-Summary.csv.
    return QStringLiteral("%0/%1-Summary.csv").arg(folder, QFileInfo(fileName).baseName());
}

void LossView::onSaveLossCSV()
{
    const QString folder = HNSettingsStore::read(S::ApplicationCSVDir);
    const QString path = d->askCSVPath(this, lossCSVName(folder, d->fileName));
    if (path.isEmpty())
        return;
    try {
        // A failure has shown its own warning.
        if (LossFileHandler::save(&d->lossFile, path, LossFile::Format::CSV, this))
            QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    } catch (const HN::Exception &) {
        // Logged where it was thrown.
    } catch (...) {
        logUnknown("LossView::onSaveLossCSV()");
    }
}

void LossView::onSaveSummaryCSV()
{
    const QString folder = HNSettingsStore::read(S::ApplicationCSVDir);
    const QString path = d->askCSVPath(this, summaryCSVName(folder, d->fileName));
    if (path.isEmpty())
        return;
    QString error;
    try {
        // The export builds its own summary from the current summary radios and settings, not the
        // one the table shows, so it follows changes made since the last refresh.
        const LossSummary summary(netLossSelection(d->lossFile, false), d->lossFile);
        if (summary.saveCSV(path)) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(path));
            return;
        }
        // saveCSV returned false: there is no exception, so the warning names the path.
        error = QStringLiteral("Error: saving Summary file: %0").arg(QDir::toNativeSeparators(path));
    } catch (...) {
        // Any exception, of whatever type, becomes a message, with this text used as the fallback.
        error = HN::Exception::currentMessage(QStringLiteral("Unknown error saving Summary"));
    }
    // This is reached only on failure, since a successful save returns above.
    QMessageBox::warning(this, QStringLiteral("Save Summary Error"), error, QMessageBox::Ok);
}
