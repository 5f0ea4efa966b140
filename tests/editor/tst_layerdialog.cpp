/*
 * Qt Test cases for LayerDialog editing a GraphicsLayerItem: which modules the combo lists and
 * which it selects, how module properties merge into the properties table, what OK writes (module
 * hash, properties, class name) and what Cancel leaves alone, plus refusal of duplicate ids.
 * VertexDialogWorld holds the attachment store that init refills before every test and supplies
 * hashOf and entries. VertexDialogForm (Form) finds the dialog's widgets and drives them through
 * choose, press, ok, cancel and table. Each test builds its item through layer(), which replaces
 * m_scene and with it the previous test's items.
 */
#include "editor/graphicslayeritem.h"
#include "editor/graphicslossfileitem.h"
#include "editor/layerdialog.h"
#include "editor/propertiestableview.h"
#include "tests/common/guitest.h"
#include "tests/editor/vertexdialogworld.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

using Map = std::map<QString, QVariant>;

using Form = VertexDialogForm;

// Attachment contents. A module is identified by the hash of its content, not by its name.
const QString LayerA = QStringLiteral("layer module A");
const QString LayerM = QStringLiteral("layer module M");
const QString LossB = QStringLiteral("loss module B");

} // namespace

class tst_LayerDialog : public QObject
{
    Q_OBJECT

private:
    // Created once in initTestCase and kept for the whole run.
    std::unique_ptr<VertexDialogWorld> m_world;
    std::unique_ptr<GraphicsScene> m_scene;
    // Owned by m_scene; it is no longer valid once layer() replaces the scene.
    GraphicsLayerItem *m_item = nullptr;

    // The edited layer "L1" in a fresh scene, on top of every other vertex.
    GraphicsLayerItem *layer(const Map &properties)
    {
        m_scene = std::make_unique<GraphicsScene>();
        m_item = new GraphicsLayerItem(QStringLiteral("L1"), properties);
        m_item->setZValue(2);
        m_scene->addItem(m_item);
        return m_item;
    }

private slots:
    void initTestCase() { m_world = std::make_unique<VertexDialogWorld>(); }
    void cleanupTestCase()
    {
        // The scene is released before the world it was built in.
        m_scene.reset();
        m_world.reset();
    }
    void init()
    {
        // The store is rebuilt before every test, so attachments that one test adds do not reach
        // the next. A and M are layer modules, B is a loss module and Losses is a loss file; only
        // the layer modules belong in this dialog.
        VertexDialogWorld::clearAttachments();
        VertexDialogWorld::addAttachment(AttachmentType::LayerModule, "A", LayerA, {"p"});
        VertexDialogWorld::addAttachment(AttachmentType::LossFileGenModule, "B", LossB, {"q"});
        VertexDialogWorld::addAttachment(AttachmentType::LayerModule, "M", LayerM, {"a", "b", "c"});
        VertexDialogWorld::addAttachment(AttachmentType::LossFile, "Losses", "losses");
    }

    void opensWithoutModule();
    void mergeKeepsTableAndStoredValues();
    void moduleAlreadyCoveredLeavesTable();
    void chosenModuleWritten();
    void duplicateIds_data();
    void duplicateIds();
    void unmatchedModuleKept_data();
    void unmatchedModuleKept();
    void noModuleRemovesAndManageReselects();
    void entryChosenByAttachment();
    void cancelWritesNothing();
};

void tst_LayerDialog::opensWithoutModule()
{
    LayerDialog dialog(layer({{"x", 1}, {"y", "s"}}));
    Form form(&dialog);
    QVERIFY(form.complete());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Layer Properties"));
    // "No Module" comes first, then the layer modules in store order; the loss module and the loss
    // file are left out.
    QCOMPARE(VertexDialogWorld::entries(form.modules), (QStringList{"No Module", "A", "M"}));
    QCOMPARE(form.modules->currentIndex(), 0);
    QCOMPARE(form.table(), (Map{{"x", 1}, {"y", "s"}}));
    // The id field opens with its whole text selected and holds the focus.
    QCOMPARE(form.id->selectedText(), QStringLiteral("L1"));
    QCOMPARE(dialog.focusWidget(), form.id);
}

void tst_LayerDialog::mergeKeepsTableAndStoredValues()
{
    LayerDialog dialog(layer({{"a", 7}, {"b", 5}}));
    Form form(&dialog);
    // The user deletes row a; the module then brings a back with the vertex's value.
    form.view->setCurrentIndex(form.view->model()->index(0, 0));
    form.press("btnDelProp");
    QCOMPARE(form.table(), (Map{{"b", 5}}));
    form.choose("M");

    const Map table = form.table();
    // Row a comes back with the vertex's stored 7, b keeps its 5, and c, which the vertex lacks,
    // starts at 0.
    QCOMPARE(table, (Map{{"a", 7}, {"b", 5}, {"c", 0}}));
    // The new property's 0 is an int.
    QCOMPARE(table.at("c").metaType(), QMetaType::fromType<int>());
}

void tst_LayerDialog::moduleAlreadyCoveredLeavesTable()
{
    LayerDialog dialog(layer({{"a", 1}, {"b", 2}, {"c", 3}}));
    Form form(&dialog);
    // When the vertex already has every property the module declares, choosing the module must not
    // reset the table's model.
    QSignalSpy resets(form.view->model(), &QAbstractItemModel::modelReset);
    form.choose("M");
    QCOMPARE(resets.count(), 0);
    QCOMPARE(form.table(), (Map{{"a", 1}, {"b", 2}, {"c", 3}}));
}

void tst_LayerDialog::chosenModuleWritten()
{
    LayerDialog dialog(layer({{"b", 5}}));
    Form form(&dialog);
    form.choose("M");
    form.ok();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const Map written = m_item->properties();
    // The module is stored as its hash: 64 lowercase hex characters.
    QCOMPARE(written.at("module"), QVariant(VertexDialogWorld::hashOf(LayerM)));
    QCOMPARE(written.at("module").toString().size(), 64);
    QCOMPARE(written.at("module").toString(), written.at("module").toString().toLower());
    QCOMPARE(written.at("b"), QVariant(5));
    QCOMPARE(written.at("c"), QVariant(0));
    // Choosing a module writes no "source file" key, and the class becomes LayerVertex.
    QVERIFY(!written.count("source file"));
    QCOMPARE(m_item->className(), QStringLiteral("LayerVertex"));
}

void tst_LayerDialog::duplicateIds_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("belowHasOwnId");
    QTest::addColumn<bool>("accepted");
    // Comparison is exact. "l2" differs in case and " L2" is not trimmed, so both count as new; an
    // empty id is accepted while no vertex has one. Keeping one's own id is refused only when
    // another vertex holds it as well.
    QTest::newRow("own id unchanged") << "L1" << false << true;
    QTest::newRow("another layer's id") << "L2" << false << false;
    QTest::newRow("a loss-file vertex's id") << "F1" << false << false;
    QTest::newRow("letter case differs") << "l2" << false << true;
    QTest::newRow("empty, none is empty") << "" << false << true;
    QTest::newRow("untrimmed") << " L2" << false << true;
    QTest::newRow("own id also held below") << "L1" << true << false;
}

void tst_LayerDialog::duplicateIds()
{
    QFETCH(QString, typed);
    QFETCH(bool, belowHasOwnId);
    QFETCH(bool, accepted);

    // The edited L1 sits at z value 2, L2 and X at 1, and F1 is a loss-file vertex. In the last
    // row X is created as a second "L1".
    layer({});
    for (const QString &id : {QStringLiteral("L2"), QStringLiteral("X")}) {
        auto *other = new GraphicsLayerItem(belowHasOwnId && id == "X" ? QStringLiteral("L1") : id);
        other->setZValue(1);
        m_scene->addItem(other);
    }
    m_scene->addItem(new GraphicsLossFileItem(QStringLiteral("F1")));

    GuiTest::Shown<LayerDialog> dialog(QSize(550, 500), m_item);
    QVERIFY(dialog.exposed());
    Form form(dialog.get());
    form.id->setText(typed);
    QString title, text;
    bool warned = false;
    if (!accepted) {
        // A reply to the warning is queued only in the rows that expect refusal; warned reports
        // whether a modal appeared.
        GuiTest::answerModal(
            [&](QWidget *box) {
                title = box->windowTitle();
                if (auto *message = qobject_cast<QMessageBox *>(box)) {
                    text = message->text();
                    message->button(QMessageBox::Ok)->click();
                } else {
                    box->close();
                }
            },
            5000, &warned);
    }
    form.ok();

    QCOMPARE(warned, !accepted);
    // A refused dialog stays open, keeps the typed text and leaves the item's id at "L1".
    QCOMPARE(dialog->isVisible(), !accepted);
    QCOMPARE(dialog->result() == QDialog::Accepted, accepted);
    QCOMPARE(m_item->id(), accepted ? typed : QStringLiteral("L1"));
    if (!accepted) {
        QCOMPARE(title, QStringLiteral("Layer Properties"));
        QCOMPARE(text, QStringLiteral("Duplicate Id. Each vertex must have a unique id."));
        QCOMPARE(form.id->text(), typed);
    }
}

void tst_LayerDialog::unmatchedModuleKept_data()
{
    QTest::addColumn<QVariant>("module");
    // A hash no attachment has, a loss module's hash, and a string that is not a hash at all.
    QTest::newRow("removed attachment") << QVariant(VertexDialogWorld::hashOf("removed"));
    QTest::newRow("a loss module's hash") << QVariant(VertexDialogWorld::hashOf(LossB));
    QTest::newRow("not a hash") << QVariant(QStringLiteral("not-a-hash"));
}

void tst_LayerDialog::unmatchedModuleKept()
{
    QFETCH(QVariant, module);

    LayerDialog dialog(layer({{"module", module}, {"k", 1}}));
    Form form(&dialog);
    // Besides "No Module", A and M, an "Unknown Module (" entry is added and selected. The stored
    // module never shows up in the table.
    QCOMPARE(form.modules->count(), 4);
    QVERIFY2(form.modules->currentText().startsWith("Unknown Module ("), qPrintable(form.modules->currentText()));
    QCOMPARE(form.table(), (Map{{"k", 1}}));
    form.ok();
    // The unmatched value is written back exactly as it was, and the class stays LayerVertex.
    QCOMPARE(m_item->properties(), (Map{{"module", module}, {"k", 1}}));
    QCOMPARE(m_item->className(), QStringLiteral("LayerVertex"));
}

void tst_LayerDialog::noModuleRemovesAndManageReselects()
{
    {
        LayerDialog dialog(layer({{"module", VertexDialogWorld::hashOf(LayerA)}}));
        Form form(&dialog);
        QCOMPARE(form.modules->currentText(), QStringLiteral("A"));
        // Choosing "No Module" removes the module key, and the class becomes PassThroughVertex.
        form.choose("No Module");
        form.ok();
        QVERIFY(!m_item->properties().count("module"));
        QCOMPARE(m_item->className(), QStringLiteral("PassThroughVertex"));
    }
    GuiTest::Shown<LayerDialog> dialog(QSize(550, 500), layer({}));
    QVERIFY(dialog.exposed());
    Form form(dialog.get());
    form.choose("M");
    form.choose("No Module");
    bool managed = false;
    // The attachment manager opens as a modal, which the test closes at once.
    GuiTest::answerModal([](QWidget *modal) { modal->close(); }, 5000, &managed);
    form.press("btnAttachMgr");
    QVERIFY(managed);
    // After the manager closes, the combo shows M, the module chosen before "No Module".
    QCOMPARE(form.modules->currentText(), QStringLiteral("M"));
}

void tst_LayerDialog::entryChosenByAttachment()
{
    // Two attachments of one content: the later in store order is shown.
    VertexDialogWorld::addAttachment(AttachmentType::LayerModule, "A again", LayerA);
    // Two of one name: the one whose content the vertex runs is shown.
    VertexDialogWorld::addAttachment(AttachmentType::LayerModule, "Same", "same 1");
    // The returned value is what the combo stores as the entry's data.
    const int second = VertexDialogWorld::addAttachment(AttachmentType::LayerModule, "Same", "same 2");
    {
        LayerDialog dialog(layer({{"module", VertexDialogWorld::hashOf(LayerA)}}));
        QCOMPARE(Form(&dialog).modules->currentText(), QStringLiteral("A again"));
    }
    LayerDialog dialog(layer({{"module", VertexDialogWorld::hashOf("same 2")}}));
    // Of the two "Same" entries, the one holding the content the vertex runs is selected.
    QCOMPARE(Form(&dialog).modules->currentData().toInt(), second);
}

void tst_LayerDialog::cancelWritesNothing()
{
    const Map before{{"module", VertexDialogWorld::hashOf(LayerA)}, {"p", 3}};
    LayerDialog dialog(layer(before));
    Form form(&dialog);
    // The id, the module and the table are all edited before cancelling.
    form.id->setText("Other");
    form.choose("M");
    form.view->setCurrentIndex(QModelIndex());
    form.press("btnAddProp");
    form.cancel();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(m_item->id(), QStringLiteral("L1"));
    // Cancel writes neither the id nor the properties.
    QCOMPARE(m_item->properties(), before);
}

// The moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(tst_LayerDialog)
#include "tst_layerdialog.moc"
