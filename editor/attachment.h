#pragma once

#include "framework/core/hnhash.h"

#include <QString>
#include <QVariantMap>

// The kind of an attachment. Attachment::type holds it as an int, because a
// store file may carry values this build does not know.
enum class AttachmentType : int {
    Unknown = 0,
    LayerModule = 1,
    LossFile = 2,
    LossFileGenModule = 3
};

// One record of the attachment store: its content lives in the repository
// under hash.
struct Attachment
{
    int id = 0;
    int type = int(AttachmentType::Unknown);
    QString name;
    HN::Hash hash;
    QString description;
    QVariantMap properties;
};
