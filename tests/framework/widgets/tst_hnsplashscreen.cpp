/*
 * Checks HNSplashScreen, which is built from a picture path and a line of text and is visible as
 * soon as it is constructed. The tests cover its stay-on-top flag and pixmap, where the text is
 * drawn, how overlong and multi-line text is clipped to one line, the frame along the edge, and a
 * missing picture. initTestCase writes one black 400 by 300 PNG into a temporary directory that
 * every test uses. Each test then counts bright pixels in regions of the grabbed widget.
 */
#include "framework/widgets/hnsplashscreen.h"

#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>

// The splash is drawn over a black picture, so white pixels are the text and
// grey ones the frame.
class tst_HNSplashScreen : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_picture;

    // QRect's right() and bottom() are inclusive, hence the <= bounds; QRect(1, 1, 398, 200)
    // covers x 1 to 398 and y 1 to 200 and stays off the outermost pixels.
    static int whitish(const QImage &image, const QRect &area)
    {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (qGray(image.pixel(x, y)) > 128)
                    ++count;
            }
        }
        return count;
    }

    static QImage drawn(HNSplashScreen &splash)
    {
        // Converting to RGB32 gives one known pixel format whatever grab() returns, so qGray reads
        // every pixel the same way.
        return splash.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

private slots:
    void initTestCase()
    {
        QImage black(400, 300, QImage::Format_RGB32);
        black.fill(Qt::black);
        m_picture = m_dir.filePath(QStringLiteral("splash.png"));
        QVERIFY(black.save(m_picture));
    }

    void showsPictureOnTop()
    {
        HNSplashScreen splash(m_picture, QStringLiteral("Version 2.1.100.0"));
        QVERIFY(splash.isVisible());
        QVERIFY(splash.windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(splash.pixmap().size(), QSize(400, 300));
    }

    void textInLowerRightCorner()
    {
        HNSplashScreen splash(m_picture, QStringLiteral("Version 2.1.100.0"));
        const QImage image = drawn(splash);
        QCOMPARE(image.size(), QSize(400, 300));
        // The text lies in x 250 to 389 and y 240 to 294. The top 200 rows stay black, and so does
        // the band from x 1 to 150 below them.
        QVERIFY(whitish(image, QRect(250, 240, 140, 55)) > 20);
        QCOMPARE(whitish(image, QRect(1, 1, 398, 200)), 0);
        QCOMPARE(whitish(image, QRect(1, 200, 150, 99)), 0); // right-aligned
    }

    void longTextStaysOnOneLine()
    {
        // Twenty copies make one line far wider than the 400-pixel picture, and the newline adds a
        // second line.
        const QString line = QStringLiteral("Version 2.1.100.0 ").repeated(20);
        HNSplashScreen splash(m_picture, line + QLatin1Char('\n') + line);
        const QImage image = drawn(splash);
        QVERIFY(whitish(image, QRect(1, 240, 398, 55)) > 20);
        // One line at the bottom only; and clipped to the margin on the left.
        QCOMPARE(whitish(image, QRect(1, 1, 398, 220)), 0);
        QCOMPARE(whitish(image, QRect(1, 1, 8, 298)), 0);
    }

    void frameAlongTheEdge()
    {
        HNSplashScreen splash(m_picture, QString());
        const QImage image = drawn(splash);
        for (const QPoint &p : {QPoint(0, 150), QPoint(200, 0), QPoint(399, 150), QPoint(200, 299)})
            QVERIFY2(qGray(image.pixel(p)) > 0, qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
        QCOMPARE(qGray(image.pixel(200, 150)), 0);
        QCOMPARE(whitish(image, image.rect()), 0); // no text, and the frame is dark grey
    }

    void missingPicture()
    {
        HNSplashScreen splash(m_dir.filePath(QStringLiteral("absent.png")), QStringLiteral("Version"));
        // The splash still builds with a null pixmap, and the repaint must finish without one.
        QVERIFY(splash.pixmap().isNull());
        splash.repaint(); // draws without a picture
    }
};

QTEST_MAIN(tst_HNSplashScreen)
#include "tst_hnsplashscreen.moc"
