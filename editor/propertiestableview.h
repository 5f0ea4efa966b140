#pragma once

#include "framework/widgets/hntableview.h"

class PropertiesTableModel;

// The key/value table of the edge, layer and loss-file dialogs. All of them
// share their column widths and sort under the settings prefix
// "PropertiesTableView". Editing starts on a double-click or a key press.
class PropertiesTableView : public HNTableView
{
    Q_OBJECT

public:
    // The model is not owned.
    PropertiesTableView(PropertiesTableModel *model, const QMap<int, double> &columnWidths, QWidget *parent = nullptr);
    ~PropertiesTableView() override;

    // Writes the text of an open cell editor into the model, so that what the
    // user typed last counts.
    void commitEditor();

public slots:
    void onAdd();
    void onRemove();
};
