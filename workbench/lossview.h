#pragma once

#include "loss/losssummary.h"

#include <QString>
#include <QWidget>

#include <memory>

namespace ZR {
class LossFile;
}

// The page of a loss tab: one loss file as an exceedance chart ("Graph"),
// its per-iteration summary ("YLT") and its rows ("Losses"). It shows an
// empty file of 10000 iterations until the file, read in the background
// 250 ms after creation, is there. GUI thread only.
class LossView : public QWidget
{
    Q_OBJECT

public:
    LossView(const QString &fileName, QWidget *parent = nullptr);
    ~LossView() override;

    // The name given at creation; reload() does not change it.
    QString fileName() const;
    const ZR::LossFile &lossFile() const;
    // Loads the file again into this tab; a failure keeps what is shown.
    void reload(const QString &fileName);

    ZR::LossSummary::Select netLossSelection(const ZR::LossFile &file, bool forGraph) const;
    void loadGraphSettings();
    void saveGraphSettings();
    void initSummary();
    void refreshSummary(const ZR::LossSummary::Select &select);
    void drawGraph(const ZR::LossSummary::Select &select);

    // The CSV names proposed for a loss file's exports in a folder.
    static QString lossCSVName(const QString &folder, const QString &fileName);
    static QString summaryCSVName(const QString &folder, const QString &fileName);

public slots:
    void onInit();
    void onRefreshGraphView();
    void onRefreshSummaryView();
    void onSaveSummaryCSV();
    void onSaveLossCSV();
    void onSliderValueChanged();

signals:
    // The first load, the one that would replace the placeholder, failed;
    // its warning has been shown.
    void firstLoadFailed();

private:
    class I;
    std::unique_ptr<I> d;
};
