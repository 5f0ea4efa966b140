#include "workbench/lossfilehandler.h"

#include "editor/globals.h"
#include "framework/core/hnexception.h"
#include "framework/threads/hnthreadpool.h"
#include "workbench/progressdialog.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

namespace {

// What both tasks share: the done flag, stored last, and the waiting
// thread's event dispatcher, woken after it so that the wait needs no poll.
class BackgroundTask : public HN::ThreadPool::Task
{
public:
    BackgroundTask()
        : dispatcher(QAbstractEventDispatcher::instance(QThread::currentThread()))
    {
    }

    QString error;
    std::atomic<bool> done{false};

protected:
    void finish()
    {
        done.store(true);
        // The waiting thread outlives the wait, and with it its dispatcher.
        if (dispatcher)
            dispatcher->wakeUp();
    }

private:
    QAbstractEventDispatcher *dispatcher;
};

// Shows the dialog, creeps its bar toward 100 every 250 ms and handles every
// event until the task is done. Input is not deferred (it would reach the
// window after the wait): the application-modal dialog keeps it from the
// other windows and ignores Escape itself.
void wait(const BackgroundTask &task, ProgressDialog &dialog)
{
    dialog.show();
    if (!task.done.load()) {
        int p = 0;
        dialog.onProgress(p);
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, &dialog, [&dialog, &p] {
            p = p + (100 - p) / 2;
            dialog.onProgress(p);
        });
        timer.start(250);
        while (!task.done.load())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    dialog.hide();
}

// The loader's own words, and the file's name when they do not give it: a
// bare "unknown file type" does not say which of the files failed.
QString namedError(const QString &error, const QString &name)
{
    const QRegularExpression named(QStringLiteral("(^|[\\s'\"])%0($|[\\s'\"])")
                                       .arg(QRegularExpression::escape(name)));
    return error.contains(named) ? error : QStringLiteral("%0: %1").arg(error, name);
}

// A warning box wide enough for its title: sized for a short text alone, the
// box leaves the title bar too little room beside the window's icon and
// buttons, and the title is elided.
void warn(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(title) + 10 * metrics.height();
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                      grid->columnCount());
    box.exec();
}

void runAndWait(const std::shared_ptr<BackgroundTask> &task, HN::ThreadPool *pool, const QString &title,
                const QString &message, QWidget *parent)
{
    // Without an engine there is no shared pool: one thread for this call.
    std::unique_ptr<HN::ThreadPool> own;
    if (!pool) {
        own = std::make_unique<HN::ThreadPool>(1);
        pool = own.get();
    }
    pool->queueTask(task);
    ProgressDialog dialog(title, message, parent);
    wait(*task, dialog);
}

} // namespace

class LossFileHandler::LoadLossFileTask : public BackgroundTask
{
public:
    explicit LoadLossFileTask(const QString &fileName)
        : fileName(fileName)
    {
    }

    void run() override
    {
        try {
            result = ZR::LossFile(fileName);
        } catch (...) {
            error = HN::Exception::currentMessage(QStringLiteral("Unknown error loading Loss File"));
        }
        finish();
    }

    QString fileName;
    ZR::LossFile result{0};
};

class LossFileHandler::SaveLossFileTask : public BackgroundTask
{
public:
    SaveLossFileTask(const ZR::LossFile *file, const QString &fileName, ZR::LossFile::Format format)
        : file(file)
        , fileName(fileName)
        , format(format)
    {
    }

    void run() override
    {
        try {
            file->save(format, fileName);
        } catch (...) {
            error = HN::Exception::currentMessage(QStringLiteral("Unknown error saving Loss File"));
        }
        finish();
    }

    const ZR::LossFile *file;
    QString fileName;
    ZR::LossFile::Format format;
};

ZR::LossFile LossFileHandler::load(const QString &fileName, QWidget *parent)
{
    return load(fileName, parent, threadPool());
}

bool LossFileHandler::save(const ZR::LossFile *file, const QString &fileName, ZR::LossFile::Format format,
                           QWidget *parent)
{
    return save(file, fileName, format, parent, threadPool());
}

ZR::LossFile LossFileHandler::load(const QString &fileName, QWidget *parent, HN::ThreadPool *pool, bool *loaded)
{
    if (loaded)
        *loaded = false;
    ZR::LossFile result(0);
    if (fileName.isEmpty())
        return result;
    const QString name = QDir::toNativeSeparators(fileName);

    auto task = std::make_shared<LoadLossFileTask>(name);
    runAndWait(task, pool, QStringLiteral("Load Loss File"), QStringLiteral("Loading Loss File '%0'...").arg(name), parent);

    if (!task->error.isEmpty()) {
        warn(parent, QStringLiteral("Load Loss File Error"), namedError(task->error, name));
        return result;
    }
    result = std::move(task->result);
    if (loaded)
        *loaded = true;
    return result;
}

bool LossFileHandler::save(const ZR::LossFile *file, const QString &fileName, ZR::LossFile::Format format,
                           QWidget *parent, HN::ThreadPool *pool)
{
    if (fileName.isEmpty() || !file)
        return false;
    const QString name = QDir::toNativeSeparators(fileName);

    auto task = std::make_shared<SaveLossFileTask>(file, name, format);
    runAndWait(task, pool, QStringLiteral("Save Loss File"), QStringLiteral("Saving Loss File '%0'...").arg(name), parent);

    if (!task->error.isEmpty()) {
        warn(parent, QStringLiteral("Save Loss File Error"), namedError(task->error, name));
        return false;
    }
    return true;
}
