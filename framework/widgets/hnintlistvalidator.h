#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLineEdit;

// Keeps a line edit's text a list of 64-bit integers joined by ", "; parts
// that are not integers are dropped, and so are repeats unless allowed.
class HNIntListValidator : public QObject
{
    Q_OBJECT

public:
    explicit HNIntListValidator(QLineEdit *edit, bool allowDuplicates = false, const QString &emptyText = QString());
    ~HNIntListValidator() override;

public slots:
    void onEdit();

private:
    class I;
    std::unique_ptr<I> d;
};
