#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QString>

struct ModelDocument;
class GraphicsScene;

// The model descriptor a canvas writes, and the reading of one into canvas
// items. Writing is canonical: the same canvas gives the same bytes.
class ModelDescriptor
{
public:
    // Vertices by depth then id, positions relative to the items' bounds,
    // each layer's edges by source id.
    static QJsonDocument write(const GraphicsScene &scene, const ModelDocument &document);
    // SHA-256 of the compact text, as 64 lower-case hexadecimal digits.
    static QString hash(const QJsonDocument &descriptor);
    static QByteArray compact(const QJsonDocument &descriptor);

    // Builds the items of the descriptor into the scene (which the caller
    // has emptied) and fills the document's name, properties and secrets.
    // Checks the descriptor through the model factory; throws HN::Exception.
    static void read(const QByteArray &descriptor, GraphicsScene &scene, ModelDocument &document);
};
