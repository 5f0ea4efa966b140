#pragma once

class AppDriver;
class AttachmentManager;
class QWidget;

namespace HN {
class ThreadPool;
}

// The one engine owner, attachment store and main window of the process.
void initGlobals(QWidget *mainWindow);
void releaseGlobals();

AttachmentManager *attachmentManager();
QWidget *mainWindow();
HN::ThreadPool *threadPool();
