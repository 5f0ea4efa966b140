#pragma once

#include <QObject>

#include <memory>

class QLineEdit;

// Keeps a line edit's text an amount of money formatted by HNDecimal::toString
// with formatFlags; "=", "," and "$" are ignored when reading.
class HNMoneyValidator : public QObject
{
    Q_OBJECT

public:
    explicit HNMoneyValidator(QLineEdit *edit, int formatFlags = 0);
    ~HNMoneyValidator() override;

public slots:
    void onEdit();

private:
    class I;
    std::unique_ptr<I> d;
};
