/*
 * Checks HNLineEdit against a QCompleter built from three fixed entries: exact lookup of a
 * completer row, inline completion while letters are typed, opening the completer popup by the
 * Down key, a double-click or focus, and holding back a key pressed while the edit is hidden. Each
 * test builds its own edit. The completer is created with the edit as its QObject parent, so it is
 * deleted with the edit. Tests that type or click use GuiTest::Shown and check exposed() before
 * acting.
 */
#include "framework/widgets/hnlineedit.h"
#include "tests/common/guitest.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QStringListModel>
#include <QTest>

class tst_HNLineEdit : public QObject
{
    Q_OBJECT

private:
    // Case-sensitive, so "Apple" finds no row; the list order apple, apricot, banana fixes the
    // rows 0, 1 and 2 that the tests expect.
    static QCompleter *fruitCompleter(QObject *parent)
    {
        auto *completer = new QCompleter(
            QStringList{QStringLiteral("apple"), QStringLiteral("apricot"), QStringLiteral("banana")}, parent);
        completer->setCaseSensitivity(Qt::CaseSensitive);
        return completer;
    }

private slots:
    void findCompletion_data();
    void findCompletion();
    void inlineCompletion_data();
    void inlineCompletion();
    void noInlineCompletionByDefault();
    void downShowsTheList();
    void focusAndDoubleClickShowTheList();
    void keyBeforeShownIsReplayed();
};

// Only a whole entry with the same case matches: "app" is just a prefix and the empty text fits
// nothing, so both give -1.
void tst_HNLineEdit::findCompletion_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("row");
    QTest::newRow("first") << "apple" << 0;
    QTest::newRow("last") << "banana" << 2;
    QTest::newRow("prefix only") << "app" << -1;
    QTest::newRow("other case") << "Apple" << -1;
    QTest::newRow("empty") << "" << -1;
}

void tst_HNLineEdit::findCompletion()
{
    QFETCH(QString, text);
    QFETCH(int, row);
    HNLineEdit edit;
    QCOMPARE(edit.findCompletion(text), -1); // no completer
    edit.setCompleter(fruitCompleter(&edit));
    QCOMPARE(edit.findCompletion(text), row);
}

// The edit takes the first entry in list order that starts with what was typed, and the cursor
// stays after the typed letters: "ap" fits both apple and apricot, apple comes first, so the text
// is apple with the cursor at 2.
void tst_HNLineEdit::inlineCompletion_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cursor");
    QTest::newRow("one letter") << "a" << "apple" << 1;
    QTest::newRow("shared prefix") << "ap" << "apple" << 2;
    QTest::newRow("second entry") << "apr" << "apricot" << 3;
    QTest::newRow("whole entry") << "banana" << "banana" << 6;
    // A letter that fits no entry is dropped from the prefix.
    QTest::newRow("stray letter") << "apx" << "apple" << 2;
}

void tst_HNLineEdit::inlineCompletion()
{
    QFETCH(QString, typed);
    QFETCH(QString, text);
    QFETCH(int, cursor);
    GuiTest::Shown<HNLineEdit> edit(QSize(200, 30));
    QVERIFY(edit.exposed());
    edit->setCompleter(fruitCompleter(edit.get()));
    edit->setInlineCompletion(true);
    QTest::keyClicks(edit.get(), typed);
    QCOMPARE(edit->text(), text);
    QCOMPARE(edit->cursorPosition(), cursor);
    // The filled-in tail is left unselected, so only the cursor marks where typing stopped.
    QVERIFY(!edit->hasSelectedText());
}

void tst_HNLineEdit::noInlineCompletionByDefault()
{
    GuiTest::Shown<HNLineEdit> edit(QSize(200, 30));
    QVERIFY(edit.exposed());
    // Inline completion stays off until it is set, so the completer leaves the typed text alone.
    QVERIFY(!edit->inlineCompletion());
    edit->setCompleter(fruitCompleter(edit.get()));
    QTest::keyClicks(edit.get(), QStringLiteral("ap"));
    QCOMPARE(edit->text(), QStringLiteral("ap"));
}

void tst_HNLineEdit::downShowsTheList()
{
    GuiTest::Shown<HNLineEdit> edit(QSize(200, 30));
    QVERIFY(edit.exposed());
    QCompleter *completer = fruitCompleter(edit.get());
    edit->setCompleter(completer);
    // setText alone does not open the popup; Down opens it with the current row on the entry equal
    // to the text (banana, row 2) and leaves the text unchanged.
    edit->setText(QStringLiteral("banana"));
    QVERIFY(!completer->popup()->isVisible());
    QTest::keyClick(edit.get(), Qt::Key_Down);
    QVERIFY(completer->popup()->isVisible());
    QCOMPARE(completer->currentRow(), 2);
    QCOMPARE(edit->text(), QStringLiteral("banana"));
}

// The first block relies on popupOnDoubleClick being on by default. The second turns it off, then
// shows that popupOnFocus opens the list on a focus-in event sent straight to the edit.
void tst_HNLineEdit::focusAndDoubleClickShowTheList()
{
    {
        GuiTest::Shown<HNLineEdit> edit(QSize(200, 30));
        QVERIFY(edit.exposed());
        QCompleter *completer = fruitCompleter(edit.get());
        edit->setCompleter(completer);
        QVERIFY(edit->popupOnDoubleClick());
        QTest::mouseDClick(edit.get(), Qt::LeftButton);
        QVERIFY(completer->popup()->isVisible());
    }
    {
        GuiTest::Shown<HNLineEdit> edit(QSize(200, 30));
        QVERIFY(edit.exposed());
        QCompleter *completer = fruitCompleter(edit.get());
        edit->setCompleter(completer);
        edit->setPopupOnDoubleClick(false);
        QTest::mouseDClick(edit.get(), Qt::LeftButton);
        QVERIFY(!completer->popup()->isVisible());

        edit->setPopupOnFocus(true);
        QFocusEvent focus(QEvent::FocusIn, Qt::OtherFocusReason);
        QApplication::sendEvent(edit.get(), &focus);
        QVERIFY(completer->popup()->isVisible());
    }
}

void tst_HNLineEdit::keyBeforeShownIsReplayed()
{
    // The parent window is shown and active while the edit inside it stays hidden, so the keys are
    // sent to an edit that is not yet visible.
    QWidget window;
    auto *edit = new HNLineEdit(&window);
    edit->hide();
    window.resize(200, 60);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    QTest::keyClick(edit, Qt::Key_A);
    QCOMPARE(edit->text(), QString()); // held back
    QTest::keyClick(edit, Qt::Key_B);
    QCOMPARE(edit->text(), QStringLiteral("b")); // a second key goes to the line edit at once

    // Showing the edit replays the held key after the text already there, giving "ba", and gives
    // the edit focus.
    edit->show();
    QCOMPARE(edit->text(), QStringLiteral("ba"));
    QVERIFY(edit->hasFocus());

    // Nothing is pending any more.
    edit->hide();
    edit->show();
    QCOMPARE(edit->text(), QStringLiteral("ba"));
}

QTEST_MAIN(tst_HNLineEdit)
#include "tst_hnlineedit.moc"
