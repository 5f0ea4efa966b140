#pragma once

// Stands in for the loss page in the window's tests: it records its file and
// how often it was read again.

#include <QWidget>

class LossView : public QWidget
{
    Q_OBJECT

public:
    explicit LossView(const QString &fileName, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_fileName(fileName)
    {
    }
    void reload(const QString &fileName)
    {
        m_fileName = fileName;
        ++reloads;
    }
    QString fileName() const { return m_fileName; }
    void onRefreshGraphView() {}
    void onRefreshSummaryView() {}
    int reloads = 0;

private:
    QString m_fileName;
};
