#include "editor/globals.h"

#include "engine/appdriver.h"

#include <memory>

namespace {
QWidget *g_mainWindow = nullptr;
std::unique_ptr<AppDriver> g_appDriver;
}

void initGlobals(QWidget *mainWindow)
{
    g_mainWindow = mainWindow;
    g_appDriver = std::make_unique<AppDriver>();
}

void releaseGlobals()
{
    g_appDriver.reset();
}

AttachmentManager *attachmentManager()
{
    return nullptr;
}

QWidget *mainWindow()
{
    return g_mainWindow;
}

HN::ThreadPool *threadPool()
{
    return g_appDriver.get();
}
