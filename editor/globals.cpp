#include "editor/globals.h"

#include "editor/attachmentmanager.h"
#include "engine/appdriver.h"
#include "framework/repo/hngc.h"

#include <memory>

namespace {

// One holder, so that static destruction at exit releases in the same order
// as releaseGlobals, the store coming off the collector first.
struct Globals
{
    QWidget *mainWindow = nullptr;
    std::unique_ptr<AppDriver> appDriver;
    std::unique_ptr<AttachmentManager> attachmentManager;

    ~Globals() { release(); }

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
