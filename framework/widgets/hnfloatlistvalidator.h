#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLineEdit;

// Keeps a line edit's text a list of numbers joined by ","; parts that are
// not numbers are dropped, and so are repeats unless allowed.
class HNFloatListValidator : public QObject
{
    Q_OBJECT

public:
    explicit HNFloatListValidator(QLineEdit *edit, bool allowDuplicates = false, const QString &emptyText = QString());
    ~HNFloatListValidator() override;

public slots:
    void onEdit();

private:
    class I;
    std::unique_ptr<I> d;
};
