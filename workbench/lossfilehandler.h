#pragma once

#include "loss/lossfile.h"

#include <QString>

class QWidget;

namespace HN {
class ThreadPool;
}

// Blocking load and save of loss files for the GUI thread: the reading or
// writing runs as a task on the thread pool while a modal progress dialog
// keeps the window painting. A failure is shown in a warning box.
class LossFileHandler
{
public:
    class LoadLossFileTask;
    class SaveLossFileTask;

    // The loaded file; after any failure an empty file of 0 iterations.
    static ZR::LossFile load(const QString &fileName, QWidget *parent);
    // True when the file was written.
    static bool save(const ZR::LossFile *file, const QString &fileName, ZR::LossFile::Format format, QWidget *parent);

    // As above on the given pool; a null pool runs the task on a pool of one
    // thread made for the call. *loaded, when given, tells whether the file
    // was read (an empty name reads nothing).
    static ZR::LossFile load(const QString &fileName, QWidget *parent, HN::ThreadPool *pool,
                             bool *loaded = nullptr);
    static bool save(const ZR::LossFile *file, const QString &fileName, ZR::LossFile::Format format, QWidget *parent,
                     HN::ThreadPool *pool);
};
