#pragma once

#include "framework/widgets/hntableview.h"

#include <memory>

class AttachmentsTableModel;

// The attachments table, with the buttons' actions: import and remove.
class AttachmentsTableView : public HNTableView
{
    Q_OBJECT

public:
    // The model is not owned.
    AttachmentsTableView(AttachmentsTableModel *model, const QMap<int, double> &columnWidths, QWidget *parent = nullptr);
    ~AttachmentsTableView() override;

public slots:
    void onAdd();
    // Removes the selected attachment from the store once the user confirms.
    void onRemove();

private:
    class I;
    std::unique_ptr<I> d;
};
