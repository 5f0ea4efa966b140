#include "editor/globals.h"
#include "engine/elementregistry.h"
#include "framework/core/hnappcontext.h"
#include "framework/core/hnsettingsstore.h"

#include <QApplication>

#include <memory>

namespace {
const QString Version = QStringLiteral("2.1.100");
}

int main(int argc, char *argv[])
{
    // Both must be set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Floor);
    QApplication app(argc, argv);

    auto context = std::make_unique<HNAppContext>(&app, QStringLiteral("Vornick"), Version);
    context->setNativeSettings(QStringLiteral("Orvane Vornick"), QStringLiteral("Settings"), QStringLiteral("Pellimar"));
    if (!context->open()) {
        context->close();
        return -1;
    }

    // Before the engine exists: its model factory builds only registered classes.
    ZR::registerElementClasses();
    // No main window yet: the globals keep a null one.
    initGlobals(nullptr);

    const int result = app.exec();

    // The only save: settings reach disk on a normal exit.
    if (HNSettingsStore *store = HNSettingsStore::instance())
        store->save();
    // Writes the attachment store, then stops every engine thread, while the
    // logger and settings still exist.
    releaseGlobals();
    context->close();
    context.reset();
    return result;
}
