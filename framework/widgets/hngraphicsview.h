#pragma once

#include <QGraphicsView>

#include <memory>

class HNGraphicsScene;

// Base of the model canvas: a view zoomed in percent (100 shows one scene unit
// per pixel) between minZoomLevel() and maxZoomLevel(). The level is always
// read back from the view's transform.
class HNGraphicsView : public QGraphicsView
{
    Q_OBJECT

public:
    explicit HNGraphicsView(QWidget *parent = nullptr);
    ~HNGraphicsView() override;

    HNGraphicsView(const HNGraphicsView &) = delete;
    HNGraphicsView &operator=(const HNGraphicsView &) = delete;

    static double maxZoomLevel() { return 250.0; }
    static double minZoomLevel() { return 0.05; }

    // Null when a scene of another kind has been set.
    HNGraphicsScene *graphicsScene() const;
    QRectF visibleSceneRect() const;

    // A level outside the bounds is ignored. A null anchor (0, 0) stands for
    // none: the view is then centred on the items.
    void zoom(double level, const QPoint &anchor);

signals:
    void zoomed(double level);

public slots:
    void onZoomIn();
    void onZoomOut();
    void onZoom100();
    void onZoomFit();

protected:
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    double currentLevel() const;
    void centreScrollBars();

    class I;
    std::unique_ptr<I> d;
};
