/*
 * Checks the GuiTest helpers: Shown shows a widget at a size and reports exposure,
 * answerMessageBox and answerModal reply to a modal once it opens, and answer gives up after its
 * timeout. Helpers are armed before the blocking call, so they act from the event loop the modal
 * runs.
 */
#include "tests/common/guitest.h"

#include <QDialog>
#include <QMessageBox>
#include <QTest>

// The shared GUI-test helpers themselves: later widget tests rely on them.
class tst_GuiTest : public QObject
{
    Q_OBJECT

private slots:
    void showSizedGivesSize()
    {
        GuiTest::Shown<QWidget> widget(QSize(321, 123));
        QVERIFY(widget.exposed());
        QCOMPARE(widget->size(), QSize(321, 123));
    }

    void answersMessageBox_data()
    {
        QTest::addColumn<int>("button");
        QTest::newRow("yes") << int(QMessageBox::Yes);
        QTest::newRow("no") << int(QMessageBox::No);
    }

    void answersMessageBox()
    {
        QFETCH(int, button);
        bool answered = false;
        // Armed first, since question() only returns after the box is answered.
        GuiTest::answerMessageBox(QMessageBox::StandardButton(button), 5000, &answered);
        const auto result = QMessageBox::question(nullptr, QStringLiteral("Title"), QStringLiteral("Text?"));
        QVERIFY(answered);
        QCOMPARE(int(result), button);
    }

    void answersDialog()
    {
        QDialog dialog;
        dialog.setWindowTitle(QStringLiteral("Modal"));
        QString seen;
        GuiTest::answerModal([&seen](QWidget *modal) {
            seen = modal->windowTitle();
            static_cast<QDialog *>(modal)->accept();
        });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QCOMPARE(seen, QStringLiteral("Modal"));
    }

    void givesUpWithoutBox()
    {
        // Past its time the helper stops polling and frees itself, the watch
        // flag it holds among the rest.
        bool answered = true;
        // answered starts true, so the false checked below shows the helper wrote it when giving
        // up.
        std::weak_ptr<bool> watch = GuiTest::answer<QWidget>([](QWidget *) {}, &answered, 50);
        QVERIFY(!watch.expired());
        QTRY_VERIFY(watch.expired());
        QVERIFY(!answered);
    }
};

QTEST_MAIN(tst_GuiTest)
#include "tst_guitest.moc"
