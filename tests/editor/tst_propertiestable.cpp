/*
 * Tests the key/value table model and its view. It covers how typed text becomes a stored value,
 * that committing untouched cells keeps their type, and how properties() collapses rows. It also
 * covers sorting, including a sort kept in settings, where new rows go and which cell is current
 * after a removal. init() gives each test a fresh settings file in a shared temporary folder and
 * installs it as the global store. cleanup() uninstalls it before freeing it, so a sort stored by
 * one test never reaches the next.
 */
#include "editor/propertiestablemodel.h"
#include "editor/propertiestableview.h"
#include "framework/core/hnsettingsstore.h"
#include "tests/common/guitest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <map>

namespace {

using Map = std::map<QString, QVariant>;

// Reads column 0 of each row in display order, so tests can compare row order as a plain list of
// keys.
QStringList keys(const PropertiesTableModel &model)
{
    QStringList k;
    for (int r = 0; r < model.rowCount(); ++r)
        k.append(model.data(model.index(r, 0)).toString());
    return k;
}

// Opens the cell's editor, replaces its text and ends the edit with Return.
void type(PropertiesTableView &view, const QModelIndex &index, const QString &text)
{
    view.setCurrentIndex(index);
    view.edit(index);
    // findChild without a name takes the first QLineEdit under the view; only the one open editor
    // is expected.
    auto *editor = view.findChild<QLineEdit *>();
    QVERIFY(editor);
    editor->setText(text);
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits and closes through a queued call.
    QTRY_VERIFY(!view.findChild<QLineEdit *>());
}

} // namespace

class tst_PropertiesTable : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<HNSettingsStore> m_store;
    int m_stores = 0;

private slots:
    void init()
    {
        // The old instance is cleared before the store is replaced, so the global never points at
        // a freed store. The counter gives each test its own file: s1.ini, s2.ini and so on.
        HNSettingsStore::setInstance(nullptr);
        m_store = std::make_unique<HNSettingsStore>(m_dir.filePath(QStringLiteral("s%1.ini").arg(++m_stores)));
        HNSettingsStore::setInstance(m_store.get());
    }
    void cleanup()
    {
        // Uninstalling comes before reset(), for the same reason as in init().
        HNSettingsStore::setInstance(nullptr);
        m_store.reset();
    }

    void typedInput_data();
    void typedInput();
    void untypedCommitKeepsCell_data();
    void untypedCommitKeepsCell();
    void propertiesDropEmptyAndKeepLastOfRepeatedKeys();
    void rowsOutsideTheTable();
    void loadedInKeyOrderOrStoredSort();
    void valueSortComparesText();
    void addPosition_data();
    void addPosition();
    void removeMovesCurrent();
    void addCommitsOpenEditor();
};

void tst_PropertiesTable::typedInput_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("expected");

    // Value text becomes an int when it fits in 32 bits and a double when it has a point or
    // exceeds int, as 4294967296 does. Hex, nan, inf, overflowing exponents and comma forms all
    // stay text as typed, and an empty entry stays an empty string.
    QTest::newRow("int") << 1 << "42" << QVariant(42);
    QTest::newRow("negative int") << 1 << "-2147483648" << QVariant(int(-2147483647 - 1));
    QTest::newRow("whole double") << 1 << "42.0" << QVariant(42.0);
    QTest::newRow("double") << 1 << "12.5" << QVariant(12.5);
    QTest::newRow("past 32 bits") << 1 << "4294967296" << QVariant(4294967296.0);
    QTest::newRow("hex") << 1 << "0x10" << QVariant(QStringLiteral("0x10"));
    QTest::newRow("nan") << 1 << "nan" << QVariant(QStringLiteral("nan"));
    QTest::newRow("inf") << 1 << "inf" << QVariant(QStringLiteral("inf"));
    QTest::newRow("-inf") << 1 << "-inf" << QVariant(QStringLiteral("-inf"));
    QTest::newRow("overflow") << 1 << "1e999" << QVariant(QStringLiteral("1e999"));
    QTest::newRow("grouped") << 1 << "1,000" << QVariant(QStringLiteral("1,000"));
    QTest::newRow("decimal comma") << 1 << "1,5" << QVariant(QStringLiteral("1,5"));
    QTest::newRow("word") << 1 << "true" << QVariant(QStringLiteral("true"));
    QTest::newRow("empty") << 1 << "" << QVariant(QString());
    // Keys that read as plain finite numbers are rewritten in shortest form, so 007 → 7, 2.50 →
    // 2.5 and 1e3 → 1000. "1,5" and "inf" are kept as typed.
    QTest::newRow("key 007") << 0 << "007" << QVariant(QStringLiteral("7"));
    QTest::newRow("key 2.50") << 0 << "2.50" << QVariant(QStringLiteral("2.5"));
    QTest::newRow("key 1e3") << 0 << "1e3" << QVariant(QStringLiteral("1000"));
    QTest::newRow("key 1,5") << 0 << "1,5" << QVariant(QStringLiteral("1,5"));
    QTest::newRow("key inf") << 0 << "inf" << QVariant(QStringLiteral("inf"));
}

void tst_PropertiesTable::typedInput()
{
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(QVariant, expected);

    PropertiesTableModel model(Map{{QStringLiteral("k"), QStringLiteral("v")}});
    GuiTest::Shown<PropertiesTableView> view(QSize(300, 200), &model, QMap<int, double>{{0, 50}, {1, 50}});
    QVERIFY(view.exposed());
    type(*view, model.index(0, column), text);

    const QVariant stored = model.data(model.index(0, column), Qt::EditRole);
    // The type is compared on its own, because QVariant equality can treat 42 and 42.0 as equal.
    QCOMPARE(stored.metaType(), expected.metaType());
    QCOMPARE(stored, expected);
}

// A row as a loaded descriptor gives it; the cells are opened and committed
// with Return, untouched.
void tst_PropertiesTable::untypedCommitKeepsCell_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("key 007") << QByteArray(R"({"007":"k"})");
    QTest::newRow("boolean") << QByteArray(R"({"flag":true})");
    QTest::newRow("list") << QByteArray(R"({"list":[1,2]})");
    QTest::newRow("text 007") << QByteArray(R"({"zip":"007"})");
    QTest::newRow("whole number") << QByteArray(R"({"n":12})");
    QTest::newRow("real 2.50") << QByteArray(R"({"r":2.50})");
    QTest::newRow("object") << QByteArray(R"({"o":{"a":1}})");
    QTest::newRow("null") << QByteArray(R"({"z":null})");
    QTest::newRow("text 1e3") << QByteArray(R"({"1e3":"1e3"})");
}

void tst_PropertiesTable::untypedCommitKeepsCell()
{
    QFETCH(QByteArray, json);
    // Each JSON text holds one member, so begin() is that member, and it becomes the table's only
    // row.
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    const QString key = object.begin().key();
    const QVariant value = object.begin().value().toVariant();

    PropertiesTableModel model(Map{{key, value}});
    GuiTest::Shown<PropertiesTableView> view(QSize(300, 200), &model, QMap<int, double>{{0, 50}, {1, 50}});
    QVERIFY(view.exposed());
    // Key and value cells are both opened and closed with Return, untouched. The "007" and "1e3"
    // rows check that such a commit does not apply the rewriting that typedInput shows.
    for (int column : {0, 1}) {
        const QModelIndex index = model.index(0, column);
        view->setCurrentIndex(index);
        view->edit(index);
        auto *editor = view->findChild<QLineEdit *>();
        QVERIFY(editor);
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(!view->findChild<QLineEdit *>());
    }
    const Map properties = model.properties();
    QCOMPARE(int(properties.size()), 1);
    QCOMPARE(properties.begin()->first, key);
    // The type is checked as well, so a bool, list, object or null must not come back as text.
    QCOMPARE(properties.begin()->second.metaType(), value.metaType());
    QCOMPARE(properties.begin()->second, value);
}

void tst_PropertiesTable::propertiesDropEmptyAndKeepLastOfRepeatedKeys()
{
    PropertiesTableModel model(Map{});
    // Each addProperty(-1) adds one row, giving four rows for the loop to fill.
    for (int i = 0; i < 4; ++i)
        model.addProperty(-1);
    // From rows k=1, ""=9, j=x and k=2, the empty key is dropped and the later k wins, which
    // leaves {j: x, k: 2}.
    const QList<std::pair<QString, QVariant>> rows = {
        {"k", 1}, {"", 9}, {"j", "x"}, {"k", 2}};
    for (int r = 0; r < rows.size(); ++r) {
        QVERIFY(model.setData(model.index(r, 0), rows[r].first));
        QVERIFY(model.setData(model.index(r, 1), rows[r].second));
    }
    QCOMPARE(model.properties(), (Map{{"j", "x"}, {"k", 2}}));
}

void tst_PropertiesTable::rowsOutsideTheTable()
{
    PropertiesTableModel model(Map{{"a", 1}});
    // Row 1 does not exist in a one-row model, so data() is invalid and setData() refuses.
    QVERIFY(!model.data(model.index(1, 0)).isValid());
    QVERIFY(!model.setData(model.index(1, 1), 5));
    QCOMPARE(model.data(model.index(0, 1), Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft | Qt::AlignVCenter));
    QVERIFY(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
    QCOMPARE(model.getRow(QVariant()), -1);
}

void tst_PropertiesTable::loadedInKeyOrderOrStoredSort()
{
    const Map map{{"b", 1}, {"a", "x"}, {"B", 3}};
    {
        PropertiesTableModel model(map);
        PropertiesTableView view(&model, {{0, 50}, {1, 50}});
        // The model keeps the map's key order, which compares code units, so uppercase "B" comes
        // before "a" and "b".
        QCOMPARE(keys(model), (QStringList{"B", "a", "b"}));
    }
    // A stored sort, descending by value, applies to every properties table.
    m_store->setValue(QStringLiteral("PropertiesTableView.SortField"), 1);
    m_store->setValue(QStringLiteral("PropertiesTableView.SortOrder"), 1);
    PropertiesTableModel model(map);
    PropertiesTableView view(&model, {{0, 50}, {1, 50}});
    QCOMPARE(keys(model), (QStringList{"a", "B", "b"}));
    // setProperties keeps that sort.
    model.setProperties(Map{{"p", 1}, {"q", 2}});
    // The stored descending value sort still holds after setProperties, so q=2 comes before p=1.
    QCOMPARE(keys(model), (QStringList{"q", "p"}));
}

void tst_PropertiesTable::valueSortComparesText()
{
    PropertiesTableModel model(Map{{"a", 9}, {"b", 10}, {"c", "Z"}, {"d", "a"}});
    model.sort(1, Qt::AscendingOrder);
    // Values compare as text, not as numbers: "10" < "9" < "Z" < "a" in code-unit order, so
    // ascending gives b, a, c, d.
    QCOMPARE(keys(model), (QStringList{"b", "a", "c", "d"}));
}

void tst_PropertiesTable::addPosition_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("position");
    // With nothing selected the new row goes to the top. Selecting row 1 inserts at 1, while
    // selecting row 2, the last, appends at 3.
    QTest::newRow("no selection") << -1 << 0;
    QTest::newRow("second row") << 1 << 1;
    QTest::newRow("last row") << 2 << 3;
}

void tst_PropertiesTable::addPosition()
{
    QFETCH(int, selected);
    QFETCH(int, position);

    PropertiesTableModel model(Map{{"a", 1}, {"b", 2}, {"c", 3}});
    GuiTest::Shown<PropertiesTableView> view(QSize(300, 200), &model, QMap<int, double>{{0, 50}, {1, 50}});
    QVERIFY(view.exposed());
    if (selected >= 0)
        view->setCurrentIndex(model.index(selected, 1));
    else
        view->clearSelection();
    view->onAdd();

    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(model.data(model.index(position, 0)).toString(), QStringLiteral("New Key"));
    QCOMPARE(model.data(model.index(position, 1)), QVariant(QStringLiteral("New Value")));
    // The new row's key cell becomes current, ready for typing.
    QCOMPARE(view->currentIndex(), model.index(position, 0));
}

void tst_PropertiesTable::removeMovesCurrent()
{
    PropertiesTableModel model(Map{{"a", 1}, {"b", 2}, {"c", 3}});
    GuiTest::Shown<PropertiesTableView> view(QSize(300, 200), &model, QMap<int, double>{{0, 50}, {1, 50}});
    QVERIFY(view.exposed());

    // With no current cell, onRemove leaves all three rows in place.
    view->clearSelection();
    view->onRemove();
    QCOMPARE(model.rowCount(), 3);

    view->setCurrentIndex(model.index(2, 1));
    view->onRemove();
    QCOMPARE(keys(model), (QStringList{"a", "b"}));
    // Removing the last row makes the key cell of the new last row current.
    QCOMPARE(view->currentIndex(), model.index(1, 0));

    view->setCurrentIndex(model.index(0, 0));
    view->onRemove();
    QCOMPARE(keys(model), QStringList{"b"});
    // Removing row 0 keeps row 0 current, now holding "b"; removing the only row then leaves no
    // current index.
    QCOMPARE(view->currentIndex(), model.index(0, 0));
    view->onRemove();
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!view->currentIndex().isValid());
}

void tst_PropertiesTable::addCommitsOpenEditor()
{
    PropertiesTableModel model(Map{{"a", 1}});
    GuiTest::Shown<PropertiesTableView> view(QSize(300, 200), &model, QMap<int, double>{{0, 50}, {1, 50}});
    QVERIFY(view.exposed());
    view->setCurrentIndex(model.index(0, 1));
    view->edit(model.index(0, 1));
    auto *editor = view->findChild<QLineEdit *>();
    QVERIFY(editor);
    // The text is typed but not committed, so onAdd must commit the open editor first; it is then
    // stored as the double 7.5.
    editor->setText(QStringLiteral("7.5"));
    view->onAdd();
    QCOMPARE(model.properties().at("a"), QVariant(7.5));
}

QTEST_MAIN(tst_PropertiesTable)
#include "tst_propertiestable.moc"
