#pragma once

#include "framework/core/hnhash.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>

// Rows of the job database's tables. Fields are in column order: a row of
// "SELECT *" fills a record column by column.
namespace ZR {
namespace Data {

struct Model
{
    QString name;
    Mash mash;
};

struct Job
{
    QString model;
    QString vertex; // empty: the whole model
    int priority = 0;
    bool paused = false;
    QDateTime timestamp;
    int size = 0;
    int complete = 0;
};

struct TaskInfo
{
    Tash tash;
    QDateTime start;
    QString nodeId;
    QDateTime lastPoll;
    QString lastError;
    qint64 resultSize = 0;
};

} // namespace Data
} // namespace ZR
