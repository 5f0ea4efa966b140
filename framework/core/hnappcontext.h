#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QCoreApplication;

// What the program's entry point starts and ends the framework with: it owns
// the settings store and the logger, publishes both as the process-wide
// instances, logs the start and the exit, and ends the event loop with exit
// code 4 when the process is asked to stop.
class HNAppContext : public QObject
{
    Q_OBJECT

public:
    HNAppContext(QCoreApplication *app, const QString &appName, const QString &version);
    ~HNAppContext() override;

    HNAppContext(const HNAppContext &) = delete;
    HNAppContext &operator=(const HNAppContext &) = delete;

    // Without these names open() uses an INI file: the one named by the
    // variable HN_<APPNAME>_SETTINGS, else <home>/<appname>.ini.
    void setNativeSettings(const QString &application, const QString &group, const QString &organisation);
    // Called once. Nothing in it fails: an unreadable store leaves the
    // defaults in force, an unusable log folder leaves the logger buffering.
    bool open();
    // Runs the application's event loop and returns its exit code. A request
    // to stop that came before it (a box at start-up runs a loop of its own,
    // which the request merely ends) ends the run at once, with exit code 4.
    int exec();
    void close();

signals:
    void exit(int exitCode);

private:
    class I;
    std::unique_ptr<I> d;
};
