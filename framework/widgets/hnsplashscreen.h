#pragma once

#include <QSplashScreen>

#include <memory>

// The start-up window: a picture with one line of text (the version) in its
// lower right corner and a thin frame, kept above other windows. It shows
// itself when constructed.
class HNSplashScreen : public QSplashScreen
{
    Q_OBJECT

public:
    HNSplashScreen(const QString &pixmapPath, const QString &text);
    ~HNSplashScreen() override;

    HNSplashScreen(const HNSplashScreen &) = delete;
    HNSplashScreen &operator=(const HNSplashScreen &) = delete;

protected:
    void drawContents(QPainter *painter) override;

private:
    class I;
    std::unique_ptr<I> d;
};
