#pragma once

#include <QDialog>
#include <QString>

#include <memory>

// Renames a model. The caller stores name() only when the dialog was
// accepted; names that could not be loaded again are refused on OK.
class ModelPropertiesDialog : public QDialog
{
    Q_OBJECT

public:
    ModelPropertiesDialog(const QString &name, QWidget *parent = nullptr);
    ~ModelPropertiesDialog() override;

    // The text of the name field, exactly as typed.
    QString name() const;
    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    class I;
    std::unique_ptr<I> d;
};
