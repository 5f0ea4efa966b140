#pragma once

// WIRING POINT: the model page (ModelView) comes with the model editor's
// canvas. Until editor/modelview.h exists, model files open in a page that
// only names its file; once it exists this header is just that header, and
// this file can go.
#if __has_include("editor/modelview.h")
#include "editor/modelview.h"
#else

#include <QFileInfo>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

class ModelView : public QWidget
{
    Q_OBJECT

public:
    explicit ModelView(QWidget *parent = nullptr)
        : QWidget(parent)
        , m_label(new QLabel(this))
    {
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(m_label);
        m_label->setAlignment(Qt::AlignCenter);
        m_label->setText(QStringLiteral("The model editor is not part of this build."));
    }
    void loadFile(const QString &fileName)
    {
        m_fileName = fileName;
        m_modelName = QFileInfo(fileName).completeBaseName();
        m_label->setText(QStringLiteral("The model editor is not part of this build: %0").arg(fileName));
    }
    QString modelName() const { return m_modelName; }
    QString fileName() const { return m_fileName; }
    bool maybeSave() { return true; }

signals:
    void propertiesChanged();

public slots:
    void onSave() {}
    void onSaveAs() {}
    void onZoomReset() {}

private:
    QLabel *m_label;
    QString m_fileName;
    QString m_modelName = QStringLiteral("NewModel");
};

#endif
