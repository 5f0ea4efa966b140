#pragma once

#include <QString>

#include <memory>

// One running workbench per user. The first start holds a per-user lock file
// and a small shared block for its whole run; a later start writes its file
// path into the block and ends, and the running instance picks the path up
// on its idle check. Both are files "<key>.lock" and "<key>.block" in a
// folder that only this user can write (HN::Platform::userRuntimeFolder):
// another user can neither read the paths handed over nor put a block of
// theirs in the way. A block file that is not ours is never used.
//
// The block: a signed 32-bit flag (0 nothing waiting, 1 a path waiting), then
// the path as UTF-16 code units ending in one NUL unit.
class SingleInstance
{
public:
    static constexpr int BlockSize = 2052;
    static constexpr int PathOffset = 4;
    // 2048 bytes of path room hold 1023 units and the NUL.
    static constexpr int MaxPathUnits = 1023;

    // The key of the current user's block: the user id is part of it, so
    // two users on one machine never meet in one block.
    static QString userKey();

    explicit SingleInstance(const QString &key);
    // Removes the block this instance made, then releases the lock.
    ~SingleInstance();

    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    enum class Start {
        First,      // this process runs; it holds the lock and, when it could be made, the block
        HandedOver, // another instance runs and has the path, if there was one
        Refused,    // another instance runs but the path could not be handed to it
    };
    // The first step of every start, before any application object exists.
    // Nothing is written to the log or the settings; a refusal is reported
    // on stderr.
    Start start(const QString &path);
    bool hasBlock() const;

    // Writes path (made absolute against the current folder) into the
    // running instance's block. False, with a line on stderr, when the block
    // cannot be used or the path does not fit; a path is never cut short,
    // since a cut path can name another existing file.
    static bool handOver(const QString &key, const QString &path);

    struct Pending
    {
        bool activate = false; // a hand-over arrived: bring the window forward
        QString path;          // the handed-over path, empty when none
    };
    // The running instance's idle check: takes what waits in the block and
    // clears it. The block's lock is held only while copying, never while
    // the caller opens the file.
    static Pending takePending(const QString &key);

private:
    class I;
    std::unique_ptr<I> d;
};
