#pragma once

// Set-up shared by the canvas tests: settings in a temporary folder, the
// element classes registered, and answers to the file dialogs.

#include "engine/elementregistry.h"
#include "framework/core/hnsettingsstore.h"
#include "tests/common/guitest.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>

#include <memory>

namespace CanvasTest {

struct Settings
{
    Settings()
    {
        store.setValue(QStringLiteral("AppDriver.RepoDir"), dir.filePath(QStringLiteral("Repo")));
        store.setValue(QStringLiteral("AppDriver.NodeCount"), 0);
        store.setValue(QStringLiteral("Application.ModelDir"), dir.path());
        HNSettingsStore::setInstance(&store);
    }
    ~Settings() { HNSettingsStore::setInstance(nullptr); }
    QString path(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    HNSettingsStore store{dir.filePath(QStringLiteral("settings.ini"))};
};

// Chooses the file in the next file dialog; an empty name cancels it.
inline void answerFileDialog(const QString &fileName, QString *caption = nullptr)
{
    GuiTest::answerModal([fileName, caption](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        if (caption)
            *caption = dialog->windowTitle();
        if (fileName.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(fileName);
        static_cast<QDialog *>(dialog)->accept();
    });
}

// Presses a button of the next message box and keeps its title and text.
struct BoxAnswer
{
    bool seen = false;
    QString title;
    QString text;
};

inline void answerBox(QMessageBox::StandardButton button, BoxAnswer *answer, int timeoutMs = 5000)
{
    GuiTest::answerModal(
        [button, answer](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            if (!box) {
                modal->close();
                return;
            }
            answer->seen = true;
            answer->title = box->windowTitle();
            answer->text = box->text();
            if (QAbstractButton *b = box->button(button))
                b->click();
            else
                box->close();
        },
        timeoutMs);
}

} // namespace CanvasTest
