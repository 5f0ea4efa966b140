#pragma once

// Real files for the window's pages to open: a model the model page reads
// without a question, and loss files told apart by their iteration count.

#include "tests/workbench/lossfixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace PageFiles {

// An empty model under the given name, as the editor writes one.
inline bool writeModel(const QString &path, const QString &name)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray text = QStringLiteral("{\"name\":\"%0\",\"vertices\":[]}").arg(name).toUtf8();
    return file.write(text) == text.size();
}

// The loader tells the format from the content, so any suffix may hold it.
inline void writeLosses(const QString &path, qint32 iterations)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    Fixtures::ramp(iterations).save(ZR::LossFile::Format::Binary, path);
}

} // namespace PageFiles
