#pragma once

// Stands in for the model page in the window's tests: the calls the tab view
// and the main window make, with answers and counts the tests set and read.

#include <QFileInfo>
#include <QWidget>

class ModelView : public QWidget
{
    Q_OBJECT

public:
    explicit ModelView(QWidget *parent = nullptr)
        : QWidget(parent)
    {
    }

    void loadFile(const QString &fileName)
    {
        m_fileName = fileName;
        m_modelName = QFileInfo(fileName).baseName();
        ++loads;
    }
    QString modelName() const { return m_modelName; }
    QString fileName() const { return m_fileName; }
    bool maybeSave()
    {
        ++asked;
        return answer;
    }
    void rename(const QString &name)
    {
        m_modelName = name;
        emit propertiesChanged();
    }

    // What the next Save As of any page picks; empty cancels the dialog.
    static inline QString saveAsChoice;
    bool answer = true;
    int asked = 0;
    int loads = 0;
    int saves = 0;
    int zoomResets = 0;

signals:
    void propertiesChanged();

public slots:
    void onSave() { ++saves; }
    void onSaveAs()
    {
        if (!saveAsChoice.isEmpty())
            m_fileName = saveAsChoice;
    }
    void onZoomReset() { ++zoomResets; }

private:
    QString m_fileName;
    QString m_modelName = QStringLiteral("NewModel");
};
