#pragma once

#include <QString>
#include <QVariant>

#include <map>

// One edge of the model between two canvas vertices: its name and its properties.
// An empty property map saves as a plain pipe, a non-empty one as a loss-file edge.
struct EdgeInfo
{
    QString name;
    std::map<QString, QVariant> properties;
};
