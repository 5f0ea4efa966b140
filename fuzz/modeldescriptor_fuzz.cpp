// Reads arbitrary bytes as a model descriptor, through the model factory as
// the engine does and through the editor's reader as opening a file does.
// A descriptor must either be refused with HN::Exception or give a model
// whose name is allowed, whose mash is the hash of the text and whose
// elements are numbered from 1 without gaps. What the editor reads it writes
// back; when that text reads again, writing it gives the same text, unless
// its boxes lie further apart than a move may place them (the reader keeps
// them where a move could).
#include "editor/graphicsscene.h"
#include "editor/graphicsvertexitem.h"
#include "editor/modeldescriptor.h"
#include "editor/modeldocument.h"
#include "engine/elementregistry.h"
#include "engine/model.h"
#include "engine/modelfactory.h"
#include "engine/vertex.h"
#include "framework/core/hnexception.h"
#include "framework/core/hnhash.h"
#include "fuzz/fuzzscratch.h"

#include <QApplication>
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>

namespace {

void checkModel(const QString &text)
{
    std::shared_ptr<ZR::Model> model;
    try {
        model = ZR::ModelFactory().create(text);
    } catch (const HN::Exception &) {
        return;
    }
    static const QRegularExpression refused(QStringLiteral("[/\\\\'\"*#?$|@:`]"));
    if (!model || model->name().isEmpty() || model->name().contains(refused))
        std::abort();
    if (!(model->mash() == HN::Hash::fromString(text)))
        std::abort();
    std::map<int, const ZR::Element *> elements;
    model->elements(elements);
    int serial = 0;
    for (const auto &[number, element] : elements)
        if (number != ++serial || !element)
            std::abort();
}

// The compact text the editor writes for the descriptor, or empty when its
// reader refuses it.
QByteArray readAndWrite(const QByteArray &descriptor)
{
    GraphicsScene scene;
    ModelDocument document;
    try {
        ModelDescriptor::read(descriptor, scene, document);
    } catch (const HN::Exception &) {
        return QByteArray();
    }
    return ModelDescriptor::compact(ModelDescriptor::write(scene, document));
}

// Whether the reader would take every written position as it stands.
bool withinBounds(const QByteArray &written)
{
    const QJsonArray vertices = QJsonDocument::fromJson(written).object().value(QStringLiteral("vertices")).toArray();
    for (const QJsonValue &vertex : vertices) {
        const QPointF position(vertex[QStringLiteral("xPos")].toDouble(), vertex[QStringLiteral("yPos")].toDouble());
        if (GraphicsVertexItem::bounded(position) != position)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    FuzzScratch::holdRuntimeFiles();
    // The canvas items want the application that the editor runs in.
    static int argc = 1;
    static char name[] = "modeldescriptor_fuzz";
    static char *argv[] = {name, nullptr};
    static const QApplication *application = new QApplication(argc, argv);
    Q_UNUSED(application);
    ZR::registerElementClasses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    checkModel(QString::fromUtf8(bytes));

    const QByteArray written = readAndWrite(bytes);
    if (written.isEmpty())
        return 0;
    // A written descriptor may not read again (a vertex saved under another
    // class may lack what that class needs); one that does is written alike.
    const QByteArray again = readAndWrite(written);
    if (!again.isEmpty() && again != written && withinBounds(written))
        std::abort();
    return 0;
}
