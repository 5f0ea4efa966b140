#pragma once

// Set-up shared by the canvas tests: settings in a temporary folder, the
// element classes registered, and answers to the file dialogs.

#include "engine/elementregistry.h"
#include "framework/core/hnsettingsstore.h"
#include "tests/common/guitest.h"

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QMessageBox>
#include <QTemporaryDir>

#include <functional>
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
// `next` runs first, to arm the answer to what the choice opens.
inline void answerFileDialog(const QString &fileName, QString *caption = nullptr, std::function<void()> next = {})
{
    GuiTest::answerModal([fileName, caption, next](QWidget *modal) {
        if (next)
            next();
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

inline void answerBox(QMessageBox::StandardButton button, BoxAnswer *answer, std::function<void()> next = {})
{
    GuiTest::answerModal(
        [button, answer, next](QWidget *modal) {
            if (next)
                next();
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
        });
}

// Keeps a rendering for a look when VORNICK_RENDER_DIR names a folder.
inline void keepRendering(const QImage &image, const QString &name)
{
    const QString dir = qEnvironmentVariable("VORNICK_RENDER_DIR");
    if (!dir.isEmpty())
        image.save(dir + QLatin1Char('/') + name);
}

} // namespace CanvasTest
