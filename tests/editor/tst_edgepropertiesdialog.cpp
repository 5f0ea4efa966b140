/*
 * Exercises the edge properties dialog, which edits a list of named records, each holding a
 * property map, showing one record at a time. Form finds the dialog's list, name field, property
 * group, property table and button box by object name. describe flattens the records the dialog
 * hands back into a string such as A{a=1}|B{b=2}. sequences replays short scripts of selecting,
 * renaming, adding properties, adding or deleting records and pressing OK or Cancel, then checks
 * the shown name, the list, the group state and the returned records. The other tests cover
 * opening, live renaming, buttons that act on press, a cell editor left open at OK, and an empty
 * start.
 */
#include "editor/edgepropertiesdialog.h"
#include "editor/propertiestableview.h"
#include "framework/core/hnsettingsstore.h"
#include "tests/common/guitest.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

using Edges = std::vector<EdgeInfo>;

// "A{a=1,b=x}|B{}": names and properties of the records, in order.
QString describe(const Edges &edges)
{
    QStringList parts;
    for (const EdgeInfo &e : edges) {
        QStringList props;
        // Values pass through QVariant::toString, so the number 12.5 and the text 12.5 describe
        // alike; okCommitsOpenCellEditor checks the type separately.
        for (const auto &[k, v] : e.properties)
            props.append(k + "=" + v.toString());
        parts.append(e.name + "{" + props.join(",") + "}");
    }
    return parts.join("|");
}

// Joins the list's item texts with |, giving an empty string for an empty list.
QString listTexts(const QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts.append(list->item(i)->text());
    return texts.join("|");
}

// Three records A, B and C, each with one property keyed by its lowercase name.
Edges threeRecords()
{
    return {{"A", {{"a", 1}}}, {"B", {{"b", 2}}}, {"C", {{"c", 3}}}};
}

// The dialog's own widgets, found by their object names.
struct Form
{
    explicit Form(QDialog *dialog)
        : list(dialog->findChild<QListWidget *>("listEdges"))
        , name(dialog->findChild<QLineEdit *>("editName"))
        , group(dialog->findChild<QGroupBox *>("groupProperties"))
        , view(dialog->findChild<PropertiesTableView *>())
        , buttons(dialog->findChild<QDialogButtonBox *>("buttonBox"))
    {
    }
    // A widget that is not found leaves a null pointer, so tests check complete() before using the
    // Form.
    bool complete() const { return list && name && group && view && buttons; }

    QListWidget *list;
    QLineEdit *name;
    QGroupBox *group;
    PropertiesTableView *view;
    QDialogButtonBox *buttons;
};

// The buttons act on the press; the release comes after the check.
void press(QDialog *dialog, const char *objectName)
{
    // A failed QVERIFY here only returns from press, but the calling test is still marked failed.
    auto *button = dialog->findChild<QToolButton *>(objectName);
    QVERIFY(button);
    QTest::mousePress(button, Qt::LeftButton);
    QTest::mouseRelease(button, Qt::LeftButton);
}

} // namespace

class tst_EdgePropertiesDialog : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<HNSettingsStore> m_store;

private slots:
    void initTestCase()
    {
        // Each run gets a settings file in its own temporary folder, installed as the shared
        // instance until cleanupTestCase.
        m_store = std::make_unique<HNSettingsStore>(m_dir.filePath("settings.ini"));
        HNSettingsStore::setInstance(m_store.get());
    }
    void cleanupTestCase() { HNSettingsStore::setInstance(nullptr); }

    void opensOnFirstRecord();
    void renameFollowsEveryKeystroke();
    void sequences_data();
    void sequences();
    void buttonsActOnPress();
    void okCommitsOpenCellEditor();
    void noRecordsStartsEmpty();
};

void tst_EdgePropertiesDialog::opensOnFirstRecord()
{
    // One record whose name is also the expected window title; the name field opens with it
    // selected and focused.
    EdgePropertiesDialog dialog({{"Edge Properties", {{"k", 5}}}});
    Form form(&dialog);
    QVERIFY(form.complete());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Edge Properties"));
    QCOMPARE(form.list->currentRow(), 0);
    QCOMPARE(form.name->text(), QStringLiteral("Edge Properties"));
    QCOMPARE(form.name->selectedText(), QStringLiteral("Edge Properties"));
    QCOMPARE(dialog.focusWidget(), form.name);
    QCOMPARE(form.view->model()->rowCount(), 1);
    QCOMPARE(form.view->model()->index(0, 1).data(), QVariant(5));
}

void tst_EdgePropertiesDialog::renameFollowsEveryKeystroke()
{
    GuiTest::Shown<EdgePropertiesDialog> dialog(QSize(683, 528), threeRecords());
    QVERIFY(dialog.exposed());
    Form form(dialog.get());
    form.name->clear();
    // The list entry follows each keystroke: Xy after typing, X after the backspace.
    QTest::keyClicks(form.name, "Xy");
    QCOMPARE(form.list->item(0)->text(), QStringLiteral("Xy"));
    QTest::keyClick(form.name, Qt::Key_Backspace);
    QCOMPARE(form.list->item(0)->text(), QStringLiteral("X"));
    // The record itself changes only when it is stored.
    QCOMPARE(dialog->edges()[0].name, QStringLiteral("A"));
}

void tst_EdgePropertiesDialog::sequences_data()
{
    // records picks one or three starting records, and the other columns give the state after the
    // last step; in the first row B becomes B2 with x=1, selecting A keeps that, renaming A to
    // gone is lost when A is deleted, then C is deleted, leaving B2{b=2,x=1}.
    QTest::addColumn<int>("records");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("shownName");
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("groupEnabled");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("result");

    // result: the records the caller takes back; a cancelled dialog gives none.
    // Steps: "sel N", "name X", "prop K=V" (a new table row), "add", "del", "ok", "cancel".
    QTest::newRow("delete first of three, then the third")
        << 3 << QStringList{"sel 1", "name B2", "prop x=1", "sel 0", "name gone", "del", "sel 1", "del", "ok"}
        << "B2" << "B2" << true << true << "B2{b=2,x=1}";
    QTest::newRow("delete the first shows the second")
        << 3 << QStringList{"del", "ok"} << "B" << "B|C" << true << true << "B{b=2}|C{c=3}";
    QTest::newRow("delete the middle keeps the names in place")
        << 3 << QStringList{"sel 1", "del", "ok"} << "A" << "A|C" << true << true << "A{a=1}|C{c=3}";
    QTest::newRow("delete the third shows the second")
        << 3 << QStringList{"sel 2", "del", "ok"} << "B" << "A|B" << true << true << "A{a=1}|B{b=2}";
    // The list already shows Z, but after Cancel no records are compared.
    QTest::newRow("rename then cancel")
        << 3 << QStringList{"name Z", "sel 1", "cancel"} << "B" << "Z|B|C" << true << false << QString();
    // With no record left, the name is empty and the property group is disabled.
    QTest::newRow("delete the only record then OK")
        << 1 << QStringList{"del", "ok"} << "" << "" << false << true << "";
    // The added record is shown with an empty table, which the end of sequences checks.
    QTest::newRow("add keeps earlier edits")
        << 3 << QStringList{"name A2", "prop k=v", "add", "ok"} << "New Properties" << "A2|B|C|New Properties"
        << true << true << "A2{a=1,k=v}|B{b=2}|C{c=3}|New Properties{}";
    QTest::newRow("add after deleting the only record")
        << 1 << QStringList{"del", "add", "name N", "ok"} << "N" << "N" << true << true << "N{}";
    QTest::newRow("OK stores the shown record")
        << 3 << QStringList{"sel 2", "name C2", "prop n=4", "ok"} << "C2" << "A|B|C2" << true << true
        << "A{a=1}|B{b=2}|C2{c=3,n=4}";
}

void tst_EdgePropertiesDialog::sequences()
{
    QFETCH(int, records);
    QFETCH(QStringList, steps);
    QFETCH(QString, shownName);
    QFETCH(QString, list);
    QFETCH(bool, groupEnabled);
    QFETCH(bool, accepted);
    QFETCH(QString, result);

    const Edges initial = records == 3 ? threeRecords() : Edges{{"A", {{"a", 1}}}};
    GuiTest::Shown<EdgePropertiesDialog> dialog(QSize(683, 528), initial);
    QVERIFY(dialog.exposed());
    Form form(dialog.get());
    QVERIFY(form.complete());

    for (const QString &step : steps) {
        // Everything after the first space, so a name may contain spaces.
        const QString arg = step.section(' ', 1);
        if (step.startsWith("sel ")) {
            form.list->setCurrentRow(arg.toInt());
        } else if (step.startsWith("name ")) {
            form.name->setText(arg);
        } else if (step.startsWith("prop ")) {
            press(dialog.get(), "btnAddProp");
            QAbstractItemModel *model = form.view->model();
            // The new property row is taken to be the view's current row; key and value are both
            // set as strings.
            const int row = form.view->currentIndex().row();
            QVERIFY(model->setData(model->index(row, 0), arg.section('=', 0, 0)));
            QVERIFY(model->setData(model->index(row, 1), arg.section('=', 1)));
        } else if (step == "add") {
            press(dialog.get(), "btnAddEdge");
        } else if (step == "del") {
            press(dialog.get(), "btnDelEdge");
        } else if (step == "ok") {
            // OK and Cancel are clicked directly, and the dialog's result later tells which one
            // ended it.
            form.buttons->button(QDialogButtonBox::Ok)->click();
        } else if (step == "cancel") {
            form.buttons->button(QDialogButtonBox::Cancel)->click();
        } else {
            QFAIL(qPrintable("unknown step " + step));
        }
    }

    QCOMPARE(form.name->text(), shownName);
    QCOMPARE(listTexts(form.list), list);
    QCOMPARE(form.group->isEnabled(), groupEnabled);
    QCOMPARE(dialog->result() == QDialog::Accepted, accepted);
    if (accepted)
        QCOMPARE(describe(dialog->edges()), result);
    // A newly added record must start with an empty property table.
    if (shownName == "New Properties")
        QCOMPARE(form.view->model()->rowCount(), 0);
}

void tst_EdgePropertiesDialog::buttonsActOnPress()
{
    GuiTest::Shown<EdgePropertiesDialog> dialog(QSize(683, 528), threeRecords());
    QVERIFY(dialog.exposed());
    Form form(dialog.get());
    auto *add = dialog->findChild<QToolButton *>("btnAddEdge");
    // The record is added on press, and the release adds nothing more.
    QTest::mousePress(add, Qt::LeftButton);
    QCOMPARE(form.list->count(), 4);
    QTest::mouseRelease(add, Qt::LeftButton);
    QCOMPARE(form.list->count(), 4);
}

void tst_EdgePropertiesDialog::okCommitsOpenCellEditor()
{
    GuiTest::Shown<EdgePropertiesDialog> dialog(QSize(683, 528), Edges{{"A", {{"a", 1}}}});
    QVERIFY(dialog.exposed());
    Form form(dialog.get());
    const QModelIndex value = form.view->model()->index(0, 1);
    form.view->setCurrentIndex(value);
    // The editor holds 12.5 uncommitted; accept must take it, and the stored value must equal the
    // number 12.5, not just its text.
    form.view->edit(value);
    auto *editor = form.view->findChild<QLineEdit *>();
    QVERIFY(editor);
    editor->setText("12.5");
    dialog->accept();
    QCOMPARE(describe(dialog->edges()), QStringLiteral("A{a=12.5}"));
    QCOMPARE(dialog->edges()[0].properties.at("a"), QVariant(12.5));
}

void tst_EdgePropertiesDialog::noRecordsStartsEmpty()
{
    // An empty list opens with no name and a disabled property group, and hands back no records on
    // accept.
    EdgePropertiesDialog dialog(Edges{});
    Form form(&dialog);
    QVERIFY(form.complete());
    QCOMPARE(form.list->count(), 0);
    QVERIFY(form.name->text().isEmpty());
    QVERIFY(!form.group->isEnabled());
    dialog.accept();
    QVERIFY(dialog.edges().empty());
}

QTEST_MAIN(tst_EdgePropertiesDialog)
#include "tst_edgepropertiesdialog.moc"
