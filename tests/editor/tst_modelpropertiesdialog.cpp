/*
 * Drives the model properties dialog through Qt Test. It checks that the dialog opens with the
 * name field focused, the cursor at 0 and no selection, both before and after it is shown. It
 * checks that Cancel, Escape and OK end exec() with the expected result and name. It checks that
 * an empty name, or one holding any listed character, raises a warning box and leaves the dialog
 * open. Each test registers its GuiTest::answerModal handler before calling exec(), so the handler
 * is waiting when the modal loop starts.
 */
#include "editor/modelpropertiesdialog.h"
#include "tests/common/guitest.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Finds the editor by its object name; findChild gives null when the dialog has no QLineEdit
// called "editName".
QLineEdit *nameField(QWidget *dialog)
{
    return dialog->findChild<QLineEdit *>("editName");
}

// Gives null when there is no child box named "buttonBox", and QDialogButtonBox::button gives null
// when the box lacks that standard button.
QPushButton *button(QWidget *dialog, QDialogButtonBox::StandardButton which)
{
    auto *box = dialog->findChild<QDialogButtonBox *>("buttonBox");
    return box ? box->button(which) : nullptr;
}

} // namespace

class tst_ModelPropertiesDialog : public QObject
{
    Q_OBJECT

private slots:
    void opensWithCursorAtStart();
    void closing_data();
    void closing();
    void refusedNames_data();
    void refusedNames();
};

void tst_ModelPropertiesDialog::opensWithCursorAtStart()
{
    ModelPropertiesDialog dialog(QStringLiteral("Cat XL 2026"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Model Properties"));
    QLineEdit *edit = nameField(&dialog);
    QVERIFY(edit);
    QCOMPARE(edit->text(), QStringLiteral("Cat XL 2026"));
    // These checks run on the constructed but unshown dialog, so they test what the constructor
    // itself sets up.
    QCOMPARE(edit->cursorPosition(), 0);
    QVERIFY(!edit->hasSelectedText());
    QCOMPARE(dialog.focusWidget(), edit);

    // Showing the dialog must not select the name either.
    QVERIFY(GuiTest::showSized(&dialog, dialog.size()));
    // QTRY_ forms poll until the condition holds or a timeout passes, because focus and selection
    // settle through events after the window appears.
    QTRY_COMPARE(edit->cursorPosition(), 0);
    QTRY_VERIFY(!edit->hasSelectedText());
    QVERIFY(edit->hasFocus());
}

void tst_ModelPropertiesDialog::closing_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("name");

    // Both rejected rows still type "Other" first, and name() is expected to return "Other": the
    // dialog keeps the edited text even when it is cancelled.
    QTest::newRow("cancel") << "cancel" << "Other" << int(QDialog::Rejected) << "Other";
    QTest::newRow("escape") << "escape" << "Other" << int(QDialog::Rejected) << "Other";
    // A null typed string makes the handler skip setText, so OK hands back the starting "Cat XL".
    // The last row keeps its outer spaces and punctuation, so name() must return the text
    // untrimmed.
    QTest::newRow("unchanged OK") << "ok" << QString() << int(QDialog::Accepted) << "Cat XL";
    QTest::newRow("renamed OK") << "ok" << " Cat.XL-2 (b) " << int(QDialog::Accepted) << " Cat.XL-2 (b) ";
}

void tst_ModelPropertiesDialog::closing()
{
    QFETCH(QString, how);
    QFETCH(QString, typed);
    QFETCH(int, result);
    QFETCH(QString, name);

    ModelPropertiesDialog dialog(QStringLiteral("Cat XL"));
    bool answered = false;
    // The handler sets answered through the pointer passed here, so checking it after exec() shows
    // the handler really ran and closed the dialog.
    GuiTest::answerModal(
        [&](QWidget *modal) {
            if (!typed.isNull())
                nameField(modal)->setText(typed);
            if (how == "cancel")
                button(modal, QDialogButtonBox::Cancel)->click();
            else if (how == "escape")
                QTest::keyClick(modal, Qt::Key_Escape);
            else
                button(modal, QDialogButtonBox::Ok)->click();
        },
        5000, &answered);
    // exec() blocks in the dialog's own loop until the handler clicks or presses Escape; its int
    // result is compared with the QDialog code.
    QCOMPARE(dialog.exec(), result);
    QVERIFY(answered);
    QCOMPARE(dialog.name(), name);
}

void tst_ModelPropertiesDialog::refusedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << "";
    // One row per character of the literal, each placed between "Cat" and "XL", so "/" gives the
    // name "Cat/XL" under the tag "holds /".
    for (const QChar c : QStringLiteral("/\\'\"*#?$|@:`"))
        QTest::newRow(qPrintable(QStringLiteral("holds %1").arg(c))) << QStringLiteral("Cat%1XL").arg(c);
}

void tst_ModelPropertiesDialog::refusedNames()
{
    QFETCH(QString, name);

    ModelPropertiesDialog dialog(QStringLiteral("Cat XL"));
    QString warningTitle;
    bool stayedOpen = false;
    // The inner handler is registered before OK is clicked, so it is waiting for the warning box
    // that a refused name opens. It records the box's title and closes it through its OK button,
    // or through close() when it is not a QMessageBox.
    GuiTest::answerModal([&](QWidget *modal) {
        nameField(modal)->setText(name);
        GuiTest::answerModal([&](QWidget *box) {
            warningTitle = box->windowTitle();
            if (auto *message = qobject_cast<QMessageBox *>(box))
                message->button(QMessageBox::Ok)->click();
            else
                box->close();
        });
        button(modal, QDialogButtonBox::Ok)->click();
        // This is read once the warning box is gone: a refused OK must leave the dialog visible.
        // Cancel then ends exec(), which is why Rejected is expected below.
        stayedOpen = modal->isVisible();
        button(modal, QDialogButtonBox::Cancel)->click();
    });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    // The warning box reuses the dialog's own title rather than a title of its own.
    QCOMPARE(warningTitle, QStringLiteral("Model Properties"));
    QVERIFY(stayedOpen);
}

QTEST_MAIN(tst_ModelPropertiesDialog)
#include "tst_modelpropertiesdialog.moc"
