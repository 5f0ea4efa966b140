/*
 * Qt Test cases for LossFileDialog editing a GraphicsLossFileItem: the module combo lists only
 * loss-file-generation modules, and the iterations field turns stored or typed values into an int
 * between 1 and 1000000000. The "iterations" and "module" keys stay out of the properties table,
 * yet OK writes both; OK also warns about duplicate ids and writes back a module hash it does not
 * recognise. Form extends VertexDialogForm with the editIterations line edit. lossFile() builds a
 * fresh scene holding F1 and a layer L1 whose id can be typed to cause a duplicate.
 */
#include "editor/graphicslayeritem.h"
#include "editor/graphicslossfileitem.h"
#include "editor/lossfiledialog.h"
#include "editor/propertiestableview.h"
#include "tests/common/guitest.h"
#include "tests/editor/vertexdialogworld.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <limits>

namespace {

using Map = std::map<QString, QVariant>;

struct Form : VertexDialogForm
{
    // Finds the iterations field by its object name; the pointer is null if the dialog has no such
    // child.
    explicit Form(QDialog *dialog)
        : VertexDialogForm(dialog)
        , iterations(dialog->findChild<QLineEdit *>("editIterations"))
    {
    }
    // The form counts as complete only when the base widgets and the iterations field were all
    // found.
    bool complete() const { return VertexDialogForm::complete() && iterations; }

    QLineEdit *iterations;
};

const QString LossB = QStringLiteral("loss module B");
const QString LossC = QStringLiteral("loss module C");

} // namespace

class tst_LossFileDialog : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<VertexDialogWorld> m_world;
    std::unique_ptr<GraphicsScene> m_scene;
    GraphicsLossFileItem *m_item = nullptr;

    GraphicsLossFileItem *lossFile(const Map &properties)
    {
        m_scene = std::make_unique<GraphicsScene>();
        m_item = new GraphicsLossFileItem(QStringLiteral("F1"), properties);
        m_scene->addItem(m_item);
        // The second vertex gives duplicateIdWarning an id to collide with.
        m_scene->addItem(new GraphicsLayerItem(QStringLiteral("L1")));
        return m_item;
    }

private slots:
    void initTestCase()
    {
        // Attachments are added once for the whole suite, since there is no init. B declares its
        // own "iterations" property, and C is added after the loss file Losses.
        m_world = std::make_unique<VertexDialogWorld>();
        VertexDialogWorld::addAttachment(AttachmentType::LayerModule, "A", "layer module A", {"p"});
        VertexDialogWorld::addAttachment(AttachmentType::LossFileGenModule, "B", LossB, {"iterations", "q"});
        VertexDialogWorld::addAttachment(AttachmentType::LossFile, "Losses", "losses");
        VertexDialogWorld::addAttachment(AttachmentType::LossFileGenModule, "C", LossC, {"r"});
    }
    void cleanupTestCase()
    {
        m_scene.reset();
        m_world.reset();
    }

    void texts();
    void storedIterations_data();
    void storedIterations();
    void typedIterations_data();
    void typedIterations();
    void editingFinishedClampsPast32Bits();
    void hiddenKeysAndModuleWritten();
    void moduleDeclaringIterations();
    void duplicateIdWarning();
    void unmatchedModuleKept();
};

void tst_LossFileDialog::texts()
{
    LossFileDialog dialog(lossFile({}));
    Form form(&dialog);
    QVERIFY(form.complete());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("LossFile Properties"));
    // Only loss modules: no layer module, no loss file.
    QCOMPARE(VertexDialogWorld::entries(form.modules), (QStringList{"No Module", "B", "C"}));
    QCOMPARE(form.modules->currentIndex(), 0);
    QCOMPARE(form.id->selectedText(), QStringLiteral("F1"));
}

void tst_LossFileDialog::storedIterations_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("shown");
    // A missing value shows 10000. Values are clamped to the range 1 to 1000000000. Zero, negative
    // numbers, text that is not a number and NaN give 1, while 64-bit values, "5000000000" and
    // 1e300 give the maximum without wrapping. Fractions round half up: 12.5 gives 13, 12.4 gives
    // 12 and 1.5f gives 2.
    QTest::newRow("missing") << QVariant() << 10000;
    QTest::newRow("250") << QVariant(250) << 250;
    QTest::newRow("zero") << QVariant(0) << 1;
    QTest::newRow("negative") << QVariant(-5) << 1;
    QTest::newRow("not a number") << QVariant(QStringLiteral("abc")) << 1;
    QTest::newRow("2e9") << QVariant(2000000000) << 1000000000;
    QTest::newRow("2e9 as double") << QVariant(2e9) << 1000000000;
    QTest::newRow("5e9") << QVariant(qlonglong(5000000000)) << 1000000000;
    QTest::newRow("5e9 as text") << QVariant(QStringLiteral("5000000000")) << 1000000000;
    QTest::newRow("-5e9") << QVariant(qlonglong(-5000000000)) << 1;
    QTest::newRow("nan") << QVariant(std::numeric_limits<double>::quiet_NaN()) << 1;
    QTest::newRow("huge double") << QVariant(1e300) << 1000000000;
    QTest::newRow("12.7") << QVariant(12.7) << 13;
    QTest::newRow("12.5") << QVariant(12.5) << 13;
    QTest::newRow("12.4") << QVariant(12.4) << 12;
    QTest::newRow("1.5 as float") << QVariant(1.5f) << 2;
}

void tst_LossFileDialog::storedIterations()
{
    QFETCH(QVariant, stored);
    QFETCH(int, shown);

    Map properties{{"k", 1}};
    if (stored.isValid())
        properties["iterations"] = stored;
    LossFileDialog dialog(lossFile(properties));
    Form form(&dialog);
    QCOMPARE(form.iterations->text(), QString::number(shown));
    // The stored iterations value never shows in the table.
    QCOMPARE(form.table(), (Map{{"k", 1}}));

    form.ok();
    const QVariant written = m_item->properties().at("iterations");
    // Whatever type was stored, OK writes an int holding the shown value.
    QCOMPARE(written.metaType(), QMetaType::fromType<int>());
    QCOMPARE(written.toInt(), shown);
}

void tst_LossFileDialog::typedIterations_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("written");
    QTest::newRow("number") << "250" << 250;
    // Typed text follows the same rules: letters and 0 give 1, and anything over 1000000000, even
    // past 32 bits, gives 1000000000.
    QTest::newRow("letters") << "abc" << 1;
    QTest::newRow("zero") << "0" << 1;
    QTest::newRow("past the maximum") << "1000000001" << 1000000000;
    QTest::newRow("past 32 bits") << "5000000000" << 1000000000;
    QTest::newRow("far below") << "-5000000000" << 1;
}

void tst_LossFileDialog::typedIterations()
{
    QFETCH(QString, typed);
    QFETCH(int, written);

    LossFileDialog dialog(lossFile({}));
    Form form(&dialog);
    // Typed without the field losing the focus: OK itself applies the range.
    form.iterations->setText(typed);
    dialog.accept();
    QCOMPARE(m_item->properties().at("iterations"), QVariant(written));
    // Accepting also puts the clamped value back into the field.
    QCOMPARE(form.iterations->text(), QString::number(written));
}

void tst_LossFileDialog::editingFinishedClampsPast32Bits()
{
    LossFileDialog dialog(lossFile({}));
    Form form(&dialog);
    form.iterations->setText("5000000000");
    emit form.iterations->editingFinished(); // as when the field loses the focus
    // Finishing the edit alone clamps the text, without OK.
    QCOMPARE(form.iterations->text(), QStringLiteral("1000000000"));
}

void tst_LossFileDialog::hiddenKeysAndModuleWritten()
{
    LossFileDialog dialog(lossFile({{"iterations", 500}, {"module", VertexDialogWorld::hashOf(LossC)}, {"r", 2}}));
    Form form(&dialog);
    QCOMPARE(form.modules->currentText(), QStringLiteral("C"));
    QCOMPARE(form.table(), (Map{{"r", 2}}));
    form.ok();
    // "iterations" and "module" stay hidden from the table yet are written back unchanged beside
    // "r", and the class becomes LossFileGenVertex.
    QCOMPARE(m_item->properties(),
             (Map{{"iterations", 500}, {"module", VertexDialogWorld::hashOf(LossC)}, {"r", 2}}));
    QCOMPARE(m_item->className(), QStringLiteral("LossFileGenVertex"));
}

void tst_LossFileDialog::moduleDeclaringIterations()
{
    LossFileDialog dialog(lossFile({{"iterations", 500}}));
    Form form(&dialog);
    // B is chosen by setting the combo index directly rather than through form.choose.
    form.modules->setCurrentIndex(form.modules->findText("B"));
    // The module's "iterations" comes into the table with the stored count...
    QCOMPARE(form.table(), (Map{{"iterations", 500}, {"q", 0}}));
    // ...but the field decides what is written.
    form.iterations->setText("700");
    form.ok();
    QCOMPARE(m_item->properties(),
             (Map{{"iterations", 700}, {"module", VertexDialogWorld::hashOf(LossB)}, {"q", 0}}));
}

void tst_LossFileDialog::duplicateIdWarning()
{
    GuiTest::Shown<LossFileDialog> dialog(QSize(550, 500), lossFile({}));
    QVERIFY(dialog.exposed());
    Form form(dialog.get());
    form.id->setText("L1");
    QString title;
    GuiTest::answerModal([&](QWidget *box) {
        title = box->windowTitle();
        box->close();
    });
    form.ok();
    // The warning's title is "Loss File Properties", which differs from the window title "LossFile
    // Properties".
    QCOMPARE(title, QStringLiteral("Loss File Properties"));
    QVERIFY(dialog->isVisible());
    QCOMPARE(m_item->id(), QStringLiteral("F1"));
    // The refused OK writes nothing: not the id, and not even the default iterations.
    QVERIFY(!m_item->properties().count("iterations"));
}

void tst_LossFileDialog::unmatchedModuleKept()
{
    const QString gone = VertexDialogWorld::hashOf("removed loss module");
    LossFileDialog dialog(lossFile({{"module", gone}}));
    Form form(&dialog);
    QVERIFY(form.modules->currentText().startsWith("Unknown Module ("));
    form.ok();
    // A hash no attachment matches is written back as it was, and the class is still
    // LossFileGenVertex.
    QCOMPARE(m_item->properties().at("module"), QVariant(gone));
    QCOMPARE(m_item->className(), QStringLiteral("LossFileGenVertex"));
}

// The moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(tst_LossFileDialog)
#include "tst_lossfiledialog.moc"
