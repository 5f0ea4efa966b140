#pragma once

#include <QObject>

#include <memory>

// Receives the requests to stop that reach a console program and emits them
// as signals: interrupt (SIGINT, SIGQUIT), hang-up (SIGHUP) and termination
// (SIGTERM). The signals are emitted on a thread of the handler's own, never
// inside the signal context. Exactly one handler exists at a time.
class HNSignalHandler : public QObject
{
    Q_OBJECT

public:
    explicit HNSignalHandler(QObject *parent = nullptr);
    ~HNSignalHandler() override;

    HNSignalHandler(const HNSignalHandler &) = delete;
    HNSignalHandler &operator=(const HNSignalHandler &) = delete;

signals:
    void sigHup();
    void sigInt();
    void sigTrm();

private:
    class I;
    std::unique_ptr<I> d;
};
