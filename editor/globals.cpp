#include "editor/globals.h"

#include "editor/attachmentmanager.h"
#include "engine/appdriver.h"
#include "framework/repo/hngc.h"

#include <cstdlib>
#include <memory>

namespace {

struct Globals
{
    QWidget *mainWindow = nullptr;
    std::unique_ptr<AppDriver> appDriver;
    std::unique_ptr<AttachmentManager> attachmentManager;

    // The store comes off the collector before it goes, and its last write
    // needs the engine's repository.
    void release()
    {
        if (attachmentManager) {
            std::unique_ptr<AttachmentManager> store = std::move(attachmentManager);
            if (appDriver)
                appDriver->gc().removeProvidor(store.get());
            store.reset();
        }
        appDriver.reset();
    }
};

Globals g_globals;

} // namespace

void initGlobals(QWidget *mainWindow)
{
    g_globals.mainWindow = mainWindow;
    g_globals.appDriver = std::make_unique<AppDriver>();
    g_globals.attachmentManager = std::make_unique<AttachmentManager>(g_globals.appDriver->repoManager());
    g_globals.appDriver->gc().addProvidor(g_globals.attachmentManager.get());
    // A run that never calls releaseGlobals releases at exit. Registered last,
    // this runs before the clean-up of every library the engine has set up
    // (OpenSSL's among them), which plain static destruction would not.
    static const bool releaseAtExit = std::atexit(releaseGlobals) == 0;
    Q_UNUSED(releaseAtExit);
}

void releaseGlobals()
{
    g_globals.release();
}

AttachmentManager *attachmentManager()
{
    return g_globals.attachmentManager.get();
}

QWidget *mainWindow()
{
    return g_globals.mainWindow;
}

HN::ThreadPool *threadPool()
{
    return g_globals.appDriver.get();
}
