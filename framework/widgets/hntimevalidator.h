#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLineEdit;

// Keeps a line edit's text a time (typed as H:m) in format; text that is not
// a time becomes invalidText.
class HNTimeValidator : public QObject
{
    Q_OBJECT

public:
    explicit HNTimeValidator(QLineEdit *edit, const QString &format = QStringLiteral("HH:mm"), const QString &invalidText = QString());
    ~HNTimeValidator() override;

public slots:
    void onEdit();

private:
    class I;
    std::unique_ptr<I> d;
};
