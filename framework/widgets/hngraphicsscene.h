#pragma once

#include <QGraphicsScene>

#include <memory>

// Base of the model canvas's scene: rubber-band selection over empty space and
// a scene rectangle that grows with the items and with what the view shows.
class HNGraphicsScene : public QGraphicsScene
{
    Q_OBJECT

public:
    HNGraphicsScene();
    ~HNGraphicsScene() override;

    HNGraphicsScene(const HNGraphicsScene &) = delete;
    HNGraphicsScene &operator=(const HNGraphicsScene &) = delete;

    // The smallest rectangle centred on the items (with a 5 % margin) that
    // also holds the visible part of the scene. Does nothing when re-entered.
    void updateRect(const QRectF &visible);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;

private:
    class I;
    std::unique_ptr<I> d;
};
