#pragma once

class AppDriver;
class AttachmentManager;
class QWidget;

namespace HN {
class ThreadPool;
}

// The one engine owner, attachment store and main window of the process.
// initGlobals builds the engine, then the store on its repository, and
// registers the store with the collector; releaseGlobals takes the store off
// the collector, destroys it (its last write needs the repository), then the
// engine. A run that never calls releaseGlobals releases them at exit the
// same way. GUI thread only.
void initGlobals(QWidget *mainWindow);
void releaseGlobals();

// Null before initGlobals and after releaseGlobals.
AttachmentManager *attachmentManager();
// The window given to initGlobals, kept after releaseGlobals.
QWidget *mainWindow();
// The engine owner, which is the application's thread pool.
HN::ThreadPool *threadPool();
