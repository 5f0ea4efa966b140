#pragma once

#include "editor/edgeinfo.h"

#include <QDialog>

#include <memory>
#include <vector>

// Edits the edge records of one canvas edge item on a copy: the list of
// records at the left, the current record's name and properties at the right.
// The caller takes edges() back only when the dialog was accepted; an empty
// result means the item is to go.
class EdgePropertiesDialog : public QDialog
{
    Q_OBJECT

public:
    EdgePropertiesDialog(const std::vector<EdgeInfo> &edges, QWidget *parent = nullptr);
    ~EdgePropertiesDialog() override;

    void accept() override;
    std::vector<EdgeInfo> edges() const;

public slots:
    void onNameChanged(const QString &name);
    void onRowChanged(int row);
    void onAddEdge();
    void onDeleteEdge();

private:
    class I;
    std::unique_ptr<I> d;
};
