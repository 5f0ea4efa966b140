#pragma once

#include "editor/modeldocument.h"
#include "framework/widgets/hngraphicsview.h"

#include <QByteArray>
#include <QJsonDocument>

#include <memory>

class GraphicsScene;

// The model canvas: the zoomable view on which a model is drawn, with the
// model's document, its editing operations, saving and loading.
class GraphicsView : public HNGraphicsView
{
    Q_OBJECT

public:
    explicit GraphicsView(QWidget *parent = nullptr);
    ~GraphicsView() override;

    GraphicsScene *canvasScene() const;
    ModelDocument document() const;

    void newModel();
    // False when the file could not be loaded: told in a box that names it,
    // and the canvas holds a new model.
    bool loadFile(const QString &path);
    // False when the model must stay open: the user cancelled, or the save failed.
    bool maybeSave();
    bool isModified() const;

    QJsonDocument toJson() const;
    QString modelHash(const QJsonDocument &json) const;
    // Replaces the canvas with the descriptor's items; reports its own failure.
    bool loadModel(const QByteArray &descriptor);

    // Writes the descriptor to the file; on success the file, hash and model
    // folder are the document's. Reports its failure; false then.
    bool saveTo(const QString &fileName);

signals:
    void propertiesChanged();

public slots:
    void onAddLayer();
    void onAddLoss();
    void onSave();
    void onSaveAs();
    void onEditProperties();
    void onCopy();
    void onPaste();
    void onDelete();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    bool save();
    // The file, when given, is named in the box that tells a failure.
    bool loadDescriptor(const QByteArray &descriptor, const QString &path);
    void clearItems();
    void addVertex(class GraphicsVertexItem *item);

    class I;
    std::unique_ptr<I> d;
};
