#include "loss/lossfile_p.h"

#include "framework/core/hnexception.h"

namespace ZR {

// The CSV form is still to come; until then it refuses clearly.
void LossFile::I::loadCSV(const QString &path, const std::map<QString, QString> &)
{
    throw HN::Exception(QStringLiteral("LossFile::I::loadCSV()"),
                        QStringLiteral("Error: CSV loss files are not available: %0").arg(path));
}

void LossFile::I::saveCSV(const QString &path) const
{
    throw HN::Exception(QStringLiteral("LossFile::I::saveCSV()"),
                        QStringLiteral("Error: CSV loss files are not available: %0").arg(path));
}

} // namespace ZR
