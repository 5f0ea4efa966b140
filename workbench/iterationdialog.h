#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class IterationDialog;
}

// Asks for the iteration that "Go to Iteration" jumps to; the entry is kept
// a whole number from 1 to 1,000,000,000.
class IterationDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int MaxIteration = 1000000000;

    IterationDialog(int iteration, QWidget *parent);
    ~IterationDialog() override;

    // 0 when the text is not a whole number within the int range.
    int iteration() const;

private:
    std::unique_ptr<Ui::IterationDialog> ui;
};
