#pragma once

// Stands in for the loss page in the window's tests: it records its file and
// how often it was read again.

#include <QWidget>

class MainTabView;

class LossView : public QWidget
{
    Q_OBJECT

public:
    LossView(QString fileName, MainTabView *tabView)
        : m_fileName(std::move(fileName))
    {
    }
    void reload(const QString &fileName)
    {
        m_fileName = fileName;
        ++reloads;
    }
    QString fileName() const { return m_fileName; }
    int reloads = 0;

private:
    QString m_fileName;
};
