#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

// What a node runner reports to the node that posted the element. Both calls
// come from the runner's thread.
class NodeRunnerController
{
public:
    virtual void error(const QString &text) = 0;
    virtual void complete(const QDateTime &finish, qint64 rows) = 0;

protected:
    // Never deleted through this interface.
    ~NodeRunnerController() = default;
};
