#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLineEdit;

// Keeps a line edit's text prefix, a number with precision significant digits,
// suffix. A bound of 0 means no bound.
class HNFloatValidator : public QObject
{
    Q_OBJECT

public:
    explicit HNFloatValidator(QLineEdit *edit, int precision = 6, double minimum = 0, double maximum = 0,
                              const QString &prefix = QString(), const QString &suffix = QString());
    ~HNFloatValidator() override;

public slots:
    void onEdit();

private:
    class I;
    std::unique_ptr<I> d;
};
