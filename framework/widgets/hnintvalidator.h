#pragma once

#include <QObject>

#include <memory>

class QLineEdit;

// Keeps a line edit's text an integer within [minimum, maximum]: text that is
// not a 32-bit integer reads as 0 before clamping.
class HNIntValidator : public QObject
{
    Q_OBJECT

public:
    HNIntValidator(QLineEdit *edit, int minimum, int maximum);
    ~HNIntValidator() override;

public slots:
    void onEdit();

private:
    class I;
    std::unique_ptr<I> d;
};
