/*
 * Loads each bundled picture from the Qt resource system and checks that it is non-null, has its
 * stated size and is not one flat colour. It also checks that the style sheet resource exists.
 */
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QTest>

// The pictures are compiled into a static library; a program that links only
// the editor must still find them.
class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void picturesLoad_data();
    void picturesLoad();
    void styleSheetIsPresent();
};

void TestResources::picturesLoad_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    const QSize icon(64, 64);
    // Each named icon is expected at 64×64 under :/images/ with a .png suffix.
    for (const char *name : {"plug", "edge", "add", "delete", "layer", "lossfile", "datacfg", "icon", "save", "edit",
                             "losses", "zoom-in", "zoom-out", "zoom-100", "zoom-fit", "model", "iteration", "refresh"})
        QTest::newRow(name) << QStringLiteral(":/images/%1.png").arg(QLatin1String(name)) << icon;
    QTest::newRow("splash") << QStringLiteral(":/images/splash.png") << QSize(480, 300);
    QTest::newRow("about") << QStringLiteral(":/images/about.png") << QSize(440, 150);
    QTest::newRow("vornick.ico") << QStringLiteral(":/vornick.ico") << icon;
    QTest::newRow("mgr.ico") << QStringLiteral(":/mgr.ico") << icon;
}

void TestResources::picturesLoad()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    const QPixmap pixmap(path);
    QVERIFY2(!pixmap.isNull(), qPrintable(path));
    QCOMPARE(pixmap.size(), size);
    // Something was drawn: not one flat colour.
    const QImage image = pixmap.toImage();
    // The centre and the quarter point are each compared with the top-left pixel. Either one
    // differing counts as drawn, so a picture that matches its corner at both points fails.
    QVERIFY(image.pixel(image.width() / 2, image.height() / 2) != image.pixel(0, 0)
            || image.pixel(image.width() / 4, image.height() / 4) != image.pixel(0, 0));
}

void TestResources::styleSheetIsPresent()
{
    QVERIFY(QFile::exists(QStringLiteral(":/vornick.css")));
}

QTEST_MAIN(TestResources)
#include "tst_resources.moc"
