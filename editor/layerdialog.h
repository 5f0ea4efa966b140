#pragma once

#include <QDialog>

#include <memory>

class GraphicsLayerItem;

// Edits a layer vertex: its id, its layer module and its free properties.
// OK writes everything into the item; a duplicate id keeps the dialog open.
class LayerDialog : public QDialog
{
    Q_OBJECT

public:
    // The item is not owned and must outlive the dialog.
    LayerDialog(GraphicsLayerItem *item, QWidget *parent = nullptr);
    ~LayerDialog() override;

    void accept() override;

public slots:
    void onManageAttachments();
    void onModuleChanged(int index);

private:
    class I;
    std::unique_ptr<I> d;
};
