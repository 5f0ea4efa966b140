/*
 * Starts and ends the framework for the program. The constructor routes the exit signal to
 * QCoreApplication::exit on the application's thread. open() links the process signals, chooses
 * the settings store, installs the logger and Qt message handler, and reads the log settings from
 * the store. exec() returns exit code 4 at once if a stop came earlier. The destructor unhooks the
 * signals and clears the process-wide instances before freeing them.
 */
#include "framework/core/hnappcontext.h"

#include "framework/core/hnlogger.h"
#include "framework/core/hnsettings.h"
#include "framework/core/hnsettingsstore.h"
#include "framework/core/hnsignalhandler.h"

#include <QCoreApplication>
#include <QDir>

#include <atomic>

namespace {
constexpr int StopExitCode = 4;
}

class HNAppContext::I
{
public:
    // Example: appName "Demo" gives <home>/demo.ini and the variable HN_DEMO_SETTINGS.
    I(HNAppContext *q, const QString &appName, const QString &version)
        : q(q)
        , appName(appName)
        , version(version)
        , iniPath(QDir::homePath() + QLatin1Char('/') + appName.toLower() + QStringLiteral(".ini"))
        , settingsVariable(QStringLiteral("HN_") + appName.toUpper() + QStringLiteral("_SETTINGS"))
    {
    }

    // Runs on the signal handler's thread.
    void signal(const QString &name)
    {
        HN::Logger::send(HN::Logger::SysApplication, HN::Logger::Level::Info,
                         [&] { return QStringLiteral("Signal: %1").arg(name); });
        // Set before the exit is posted, so that no loop can take the exit
        // while exec() still misses the request.
        stopRequested.store(true);
        emit q->exit(StopExitCode);
    }

    HNAppContext *q;
    QString appName;
    QString version;
    QString nativeApplication;
    QString nativeGroup;
    QString nativeOrganisation;
    QString iniPath;
    QString settingsVariable;
    HNSignalHandler signalHandler;
    std::atomic<bool> stopRequested{false};
    std::unique_ptr<HNSettingsStore> store;
    std::unique_ptr<HN::Logger> logger;
};

HNAppContext::HNAppContext(QCoreApplication *app, const QString &appName, const QString &version)
    : d(std::make_unique<I>(this, appName, version))
{
    // Emitted on the signal handler's thread, so queued to the application's.
    connect(this, &HNAppContext::exit, app, [](int exitCode) { QCoreApplication::exit(exitCode); });
}

HNAppContext::~HNAppContext()
{
    // Unhooked first, so a signal arriving during teardown cannot reach the private part while it
    // is being destroyed.
    disconnect(&d->signalHandler, nullptr, this, nullptr);
    // Cleared before each release, so that later log calls and Qt messages
    // find no logger and no store instead of a destroyed one.
    HN::Logger::setInstance(nullptr);
    d->logger.reset();
    HNSettingsStore::setInstance(nullptr);
    d->store.reset();
    d.reset();
}

void HNAppContext::setNativeSettings(const QString &application, const QString &group, const QString &organisation)
{
    d->nativeApplication = application;
    d->nativeGroup = group;
    d->nativeOrganisation = organisation;
}

bool HNAppContext::open()
{
    I *p = d.get();
    // Direct connections run the handler on the signal handler's thread, even while the
    // application thread sits in a loop of its own. Only the raw pointer to the private part is
    // captured.
    connect(&d->signalHandler, &HNSignalHandler::sigHup, this, [p] { p->signal(QStringLiteral("Hang-Up")); },
            Qt::DirectConnection);
    connect(&d->signalHandler, &HNSignalHandler::sigInt, this, [p] { p->signal(QStringLiteral("Control-C")); },
            Qt::DirectConnection);
    connect(&d->signalHandler, &HNSignalHandler::sigTrm, this, [p] { p->signal(QStringLiteral("Termination")); },
            Qt::DirectConnection);

    if (!d->nativeApplication.isEmpty()) {
        d->store = std::make_unique<HNSettingsStore>(d->nativeApplication, d->nativeGroup, d->nativeOrganisation);
    } else {
        // An unset or empty variable gives an empty string, which selects the INI file in the home
        // folder.
        const QString fromEnvironment = QString::fromUtf8(qgetenv(d->settingsVariable.toUtf8().constData()));
        d->store = std::make_unique<HNSettingsStore>(fromEnvironment.isEmpty() ? d->iniPath : fromEnvironment);
    }
    // Published before the logger is made, so the log settings below are read from this store.
    HNSettingsStore::setInstance(d->store.get());

    d->logger = std::make_unique<HN::Logger>();
    HN::Logger::setInstance(d->logger.get());
    // Installed after the logger is published, so Qt's messages reach it from here on.
    qInstallMessageHandler(HN::Logger::qtMessageHandler);

    const int depth = d->store->get(HN::Settings::LogDepth);
    const int level = d->store->get(HN::Settings::LogLevel);
    // The folder is read with its default given explicitly, unlike depth and level, which use the
    // store's typed get().
    const QString dir = d->store->value(HN::Settings::LogDir.key, HN::Settings::LogDir.defaultValue).toString();
    d->logger->open(d->appName.toLower(), dir, depth, level);

    d->logger->log(HN::Logger::SysApplication, HN::Logger::Level::Notice,
                   [&] { return QStringLiteral("Starting %1 Version %2").arg(d->appName, d->version); });
    return true;
}

int HNAppContext::exec()
{
    // QCoreApplication::exec() forgets an exit that ended an inner loop only.
    if (d->stopRequested.load())
        return StopExitCode;
    return QCoreApplication::exec();
}

void HNAppContext::close()
{
    // Only logs the exit; the logger and store are released in the destructor.
    HN::Logger::send(HN::Logger::SysApplication, HN::Logger::Level::Notice,
                     [&] { return QStringLiteral("Exiting %1 Version %2").arg(d->appName, d->version); });
}
