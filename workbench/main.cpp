#include "editor/attachmentmanager.h"
#include "editor/globals.h"
#include "engine/elementregistry.h"
#include "framework/core/hnappcontext.h"
#include "framework/core/hnexception.h"
#include "framework/core/hnsettingsstore.h"
#include "framework/widgets/hnsplashscreen.h"
#include "workbench/attachmentstorenotice.h"
#include "workbench/mainwindow.h"
#include "workbench/singleinstance.h"
#include "workbench/version.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <exception>
#include <memory>

namespace {

constexpr int ShowWindowAfterMs = 2000;
constexpr int CloseSplashAfterMs = 2500;

int failedToStart(const QString &why)
{
    QMessageBox::critical(nullptr, QStringLiteral("Orvane Vornick"),
                          QStringLiteral("The workbench could not start: %0").arg(why));
    // Whatever was built before the failure is taken down in order.
    releaseGlobals();
    return -1;
}

// The window, the globals and the splash screen for one run of the event
// loop; the globals go before the window, the splash screen before both.
int runWindow(HNAppContext &context, const QString &fileName, const QString &instanceKey)
{
    MainWindow window;
    window.setInstanceKey(instanceKey);
    try {
        initGlobals(&window);
    } catch (const HN::Exception &e) {
        return failedToStart(e.message());
    } catch (const std::exception &e) {
        return failedToStart(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return failedToStart(QStringLiteral("Unknown error"));
    }

    HNSplashScreen splash(QStringLiteral(":/images/splash.png"), QStringLiteral("Version ") + versionString());
    // Painted before anything slow follows.
    QCoreApplication::processEvents();
    QTimer::singleShot(ShowWindowAfterMs, &window, &QWidget::showMaximized);
    QTimer::singleShot(CloseSplashAfterMs, &splash, &QWidget::close);
    QTimer::singleShot(CloseSplashAfterMs, &window, [&window] {
        if (const AttachmentManager *store = attachmentManager())
            showAttachmentStoreNotice(&window, *store);
    });

    // Its tab exists before the window shows; a loss file loads once the loop runs.
    window.openFile(fileName);

    // A stop asked for while a box of the start-up was up ends the run here.
    const int result = context.exec();

    // The only save: settings reach disk on a normal exit.
    if (HNSettingsStore *store = HNSettingsStore::instance())
        store->save();
    releaseGlobals();
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    const QString fileName = argc > 1 ? QString::fromUtf8(argv[1]) : QString();

    // First of all: a second start hands its file to the running instance and
    // ends, with no application, log or settings of its own.
    const QString instanceKey = SingleInstance::userKey();
    SingleInstance instance(instanceKey);
    switch (instance.start(fileName)) {
    case SingleInstance::Start::HandedOver:
        return 0;
    case SingleInstance::Start::Refused:
        return 1;
    case SingleInstance::Start::First:
        break;
    }

    // Both must be set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Floor);
    QApplication app(argc, argv);

    auto context = std::make_unique<HNAppContext>(&app, QStringLiteral("Vornick"), versionString());
    context->setNativeSettings(QStringLiteral("Orvane Vornick"), QStringLiteral("Settings"), QStringLiteral("Pellimar"));
    if (!context->open()) {
        context->close();
        return -1;
    }

    // Before the engine exists: its model factory builds only registered classes.
    ZR::registerElementClasses();

    const int result = runWindow(*context, fileName, instanceKey);

    context->close();
    context.reset();
    return result;
}
