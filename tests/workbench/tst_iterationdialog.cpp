/*
 * Tests IterationDialog through its line edit editIteration. A proposed iteration is clamped to 1
 * through 1000000000 on construction. Typed text is normalised into that range when editing ends
 * by Return or by an OK click. Escape rejects the dialog. Modal runs use GuiTest::answerModal,
 * whose callback drives the dialog while exec() blocks.
 */
#include "workbench/iterationdialog.h"

#include "tests/common/guitest.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>

class TestIterationDialog : public QObject
{
    Q_OBJECT

private slots:
    void proposalIsClamped_data()
    {
        QTest::addColumn<int>("proposed");
        QTest::addColumn<QString>("shown");
        // Values below 1, here -1 and 0, are raised to 1.
        QTest::newRow("beyond the rows") << -1 << "1";
        QTest::newRow("zero") << 0 << "1";
        QTest::newRow("in range") << 17 << "17";
        // 2000000000 is lowered to the cap.
        QTest::newRow("above the cap") << 2000000000 << "1000000000";
    }

    void proposalIsClamped()
    {
        QFETCH(int, proposed);
        QFETCH(QString, shown);
        IterationDialog dialog(proposed, nullptr);
        auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("editIteration"));
        QCOMPARE(edit->text(), shown);
        // The clamped text is not left selected.
        QCOMPARE(edit->selectedText(), QString());
        // iteration() agrees with the text shown.
        QCOMPARE(dialog.iteration(), shown.toInt());
    }

    // What the user types is normalised when editing ends, before OK is taken.
    void typedTextIsNormalised_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("pressReturn");
        QTest::addColumn<int>("expected");
        QTest::newRow("above the cap, OK clicked") << "2000000000" << false << 1000000000;
        // Text that is no number becomes 1.
        QTest::newRow("letters, Return") << "abc" << true << 1;
        QTest::newRow("a number, Return") << "42" << true << 42;
    }

    void typedTextIsNormalised()
    {
        QFETCH(QString, typed);
        QFETCH(bool, pressReturn);
        QFETCH(int, expected);
        IterationDialog dialog(5, nullptr);
        auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("editIteration"));
        int result = -1;
        GuiTest::answerModal([&](QWidget *) {
            // Focus follows the click only in the active window.
            QApplication::setActiveWindow(&dialog);
            edit->setFocus();
            // Selecting everything first makes the typed text replace the proposed 5 rather than
            // add to it.
            edit->selectAll();
            QTest::keyClicks(edit, typed);
            if (pressReturn) {
                QTest::keyClick(edit, Qt::Key_Return);
            } else {
                auto *ok = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
                QTest::mouseClick(ok, Qt::LeftButton);
            }
        });
        // exec() returns once the callback's Return key or OK click accepts the dialog.
        result = dialog.exec();
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(dialog.iteration(), expected);
        // The edit's own text is rewritten too, not only the value iteration() returns.
        QCOMPARE(edit->text(), QString::number(expected));
    }

    void escapeRejects()
    {
        IterationDialog dialog(3, nullptr);
        GuiTest::answerModal([](QWidget *modal) { QTest::keyClick(modal, Qt::Key_Escape); });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    }
};

QTEST_MAIN(TestIterationDialog)
#include "tst_iterationdialog.moc"
