#pragma once

// Set-up shared by the canvas tests: settings in a temporary folder and
// the element classes registered.

#include "engine/elementregistry.h"
#include "framework/core/hnsettingsstore.h"

#include <QImage>
#include <QTemporaryDir>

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

// Keeps a rendering for a look when VORNICK_RENDER_DIR names a folder.
inline void keepRendering(const QImage &image, const QString &name)
{
    const QString dir = qEnvironmentVariable("VORNICK_RENDER_DIR");
    if (!dir.isEmpty())
        image.save(dir + QLatin1Char('/') + name);
}

} // namespace CanvasTest
