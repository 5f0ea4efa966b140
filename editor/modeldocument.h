#pragma once

#include <QString>
#include <QVariant>

#include <map>

// What a model canvas keeps of its model besides its items. The model counts
// as unchanged while the canvas's descriptor still hashes to `hash`.
struct ModelDocument
{
    QString name;
    // Empty until the model was loaded from or saved to a file.
    QString fileName;
    // 64 lower-case hexadecimal digits.
    QString hash;
    std::map<QString, QVariant> properties;
    std::map<QString, QVariant> secrets;
};
