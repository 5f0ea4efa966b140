#pragma once

// What the vertex dialog tests stand on: the application globals over an
// engine in a temporary repository (no compute nodes), so that the dialogs
// find the attachment store, a scene to hold the edited vertices, and the
// widgets the dialogs share.

#include "editor/attachmentmanager.h"
#include "editor/globals.h"
#include "editor/graphicsscene.h"
#include "editor/propertiestableview.h"
#include "engine/elementregistry.h"
#include "framework/core/hnsettingsstore.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <map>

struct VertexDialogWorld
{
    VertexDialogWorld()
    {
        settings.setValue(QStringLiteral("AppDriver.RepoDir"), dir.filePath(QStringLiteral("Repo")));
        settings.setValue(QStringLiteral("AppDriver.NodeCount"), 0);
        settings.setValue(QStringLiteral("AppDriver.ThreadCount"), 1);
        HNSettingsStore::setInstance(&settings);
        ZR::registerElementClasses();
        initGlobals(nullptr);
    }
    ~VertexDialogWorld()
    {
        releaseGlobals();
        HNSettingsStore::setInstance(nullptr);
    }

    // A record as the import makes it: the module's declared names, each 0,
    // and "source file". Returns the id the store handed out.
    static int addAttachment(AttachmentType type, const QString &name, const QString &content,
                             const QStringList &declared = {})
    {
        Attachment a;
        a.type = int(type);
        a.name = name;
        a.hash = HN::Hash::fromString(content);
        a.properties.insert(QStringLiteral("source file"), QStringLiteral("/tmp/%1.kvd").arg(name));
        for (const QString &key : declared)
            a.properties.insert(key, 0);
        attachmentManager()->setItem(a);
        return attachmentManager()->items().back().id;
    }
    static void clearAttachments()
    {
        for (const Attachment &a : attachmentManager()->items())
            attachmentManager()->remove(a.id);
    }
    static QString hashOf(const QString &content) { return HN::Hash::fromString(content).toHex(); }

    static QStringList entries(const QComboBox *combo)
    {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i)
            texts.append(combo->itemText(i));
        return texts;
    }

    QTemporaryDir dir;
    HNSettingsStore settings{dir.filePath(QStringLiteral("settings.ini"))};
};

// The widgets both vertex dialogs have, found by their object names.
struct VertexDialogForm
{
    explicit VertexDialogForm(QDialog *dialog)
        : dialog(dialog)
        , id(dialog->findChild<QLineEdit *>("editId"))
        , modules(dialog->findChild<QComboBox *>("comboModules"))
        , view(dialog->findChild<PropertiesTableView *>())
        , buttons(dialog->findChild<QDialogButtonBox *>("buttonBox"))
    {
    }
    bool complete() const { return id && modules && view && buttons; }

    std::map<QString, QVariant> table() const
    {
        std::map<QString, QVariant> rows;
        QAbstractItemModel *m = view->model();
        for (int r = 0; r < m->rowCount(); ++r)
            rows[m->index(r, 0).data().toString()] = m->index(r, 1).data();
        return rows;
    }
    void choose(const QString &entry) const
    {
        const int index = modules->findText(entry);
        QVERIFY2(index >= 0, qPrintable(entry));
        modules->setCurrentIndex(index);
    }
    void press(const char *objectName) const
    {
        auto *button = dialog->findChild<QToolButton *>(objectName);
        QVERIFY(button);
        QTest::mousePress(button, Qt::LeftButton);
        QTest::mouseRelease(button, Qt::LeftButton);
    }
    void ok() const { buttons->button(QDialogButtonBox::Ok)->click(); }
    void cancel() const { buttons->button(QDialogButtonBox::Cancel)->click(); }

    QDialog *dialog;
    QLineEdit *id;
    QComboBox *modules;
    PropertiesTableView *view;
    QDialogButtonBox *buttons;
};
