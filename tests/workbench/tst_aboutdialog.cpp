/*
 * Tests how version text is turned into a four-part version string, the program's own version
 * numbers, and the about dialog's title, info text, image and close button.
 */
#include "workbench/aboutdialog.h"

#include "workbench/version.h"

#include "tests/common/guitest.h"

#include <QLabel>
#include <QPushButton>

class TestAboutDialog : public QObject
{
    Q_OBJECT

private slots:
    void versionText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("version");
        QTest::newRow("the program's") << "2.1.100" << "2.1.100.0";
        QTest::newRow("suffix on the patch") << "3.0.7-rc1" << "3.0.7.0";
        QTest::newRow("no patch") << "3.0" << "3.0.0.0";
        QTest::newRow("not a number") << "3.x.1" << "3.0.1.0";
        QTest::newRow("out of range") << "3.2147483648.1" << "3.0.1.0";
        QTest::newRow("largest") << "2147483647.0.0" << "2147483647.0.0.0";
        QTest::newRow("empty") << "" << "0.0.0.0";
        QTest::newRow("suffix on the minor is not a number") << "1.2-b.3" << "1.0.3.0";
    }

    void versionText()
    {
        QFETCH(QString, text);
        QFETCH(QString, version);
        QCOMPARE(versionString(text), version);
    }

    void programVersion()
    {
        QCOMPARE(versionMajor(), 2);
        QCOMPARE(versionMinor(), 1);
        QCOMPARE(versionPatch(), 100);
        QCOMPARE(versionString(), QStringLiteral("2.1.100.0"));
    }

    void dialog()
    {
        GuiTest::Shown<AboutDialog> about(QSize(485, 439), nullptr);
        QVERIFY(about.exposed());
        QCOMPARE(about->windowTitle(), QStringLiteral("About Vornick"));
        const QString info = about->findChild<QLabel *>(QStringLiteral("labelInfo"))->text();
        QVERIFY2(info.contains(QStringLiteral("Version: 2.1.100.0 <br/>Pellimar<br/>")), qPrintable(info));
        QVERIFY(!info.contains(QStringLiteral("VERSION_INFO")));
        QVERIFY(info.contains(QStringLiteral("https://www.pellimar.example/")));
        QVERIFY(!about->findChild<QLabel *>(QStringLiteral("label_2"))->pixmap().isNull());
        auto *close = about->findChild<QPushButton *>(QStringLiteral("buttonClose"));
        QCOMPARE(close->toolTip(), QStringLiteral("Close"));

        // Saving a picture of the dialog happens only when VORNICK_RENDER_DIR is set, so a plain
        // run writes no file.
        const QString dir = qEnvironmentVariable("VORNICK_RENDER_DIR");
        if (!dir.isEmpty())
            QVERIFY(about->grab().save(dir + QStringLiteral("/about.png")));

        // The close button must accept the dialog and hide it.
        close->click();
        QCOMPARE(about->result(), int(QDialog::Accepted));
        QVERIFY(!about->isVisible());
    }
};

QTEST_MAIN(TestAboutDialog)
#include "tst_aboutdialog.moc"
