/*
 * Builds a model tab's page around a GraphicsView canvas, inserted first in the form's graphic
 * layout, and wires the tool buttons to canvas slots. Zoom runs both ways: the canvas's zoomed
 * signal reaches onZoom, which sets the label, slider and reset button, and moving the slider
 * reaches onZoomSlider, which zooms the canvas about the viewport's centre; zoomUpdating keeps the
 * two from feeding each other. File name, model name, loading and saving are passed through to the
 * canvas and its document.
 */
#include "editor/modelview.h"

#include "editor/graphicsview.h"
#include "ui_modelview.h"

#include <cmath>

class ModelView::I : public Ui::ModelView
{
public:
    // Set while onZoom moves the slider, so the move does not zoom again.
    bool zoomUpdating = false;
    GraphicsView *graphicsView = nullptr;
};

ModelView::ModelView(QWidget *parent)
    : QWidget(parent)
    , d(std::make_unique<I>())
{
    d->setupUi(this);
    auto *graphicsView = new GraphicsView(this);
    d->graphicsView = graphicsView;
    d->layoutGraphic->insertWidget(0, graphicsView);
    // The slider's range is the canvas's zoom range truncated to whole percent.
    d->sliderZoom->setMaximum(int(HNGraphicsView::maxZoomLevel()));
    d->sliderZoom->setMinimum(int(HNGraphicsView::minZoomLevel()));
    // Runs before the slider is connected, so setting the starting value of 100 zooms nothing.
    onZoom(100);

    connect(d->btnLayer, &QToolButton::clicked, graphicsView, &GraphicsView::onAddLayer);
    connect(d->btnLoss, &QToolButton::clicked, graphicsView, &GraphicsView::onAddLoss);
    connect(d->btnZoomIn, &QToolButton::clicked, graphicsView, &HNGraphicsView::onZoomIn);
    connect(d->btnZoomOut, &QToolButton::clicked, graphicsView, &HNGraphicsView::onZoomOut);
    connect(d->btnZoomFit, &QToolButton::clicked, graphicsView, &HNGraphicsView::onZoomFit);
    connect(d->btnZoom100, &QToolButton::clicked, graphicsView, &HNGraphicsView::onZoom100);
    connect(d->btnProperties, &QToolButton::clicked, graphicsView, &GraphicsView::onEditProperties);
    connect(d->btnSave, &QToolButton::clicked, this, &ModelView::onSave);
    connect(d->btnZoomReset, &QToolButton::clicked, this, &ModelView::onZoomReset);
    connect(d->sliderZoom, &QSlider::valueChanged, this, [this](int value) { onZoomSlider(value); });
    connect(graphicsView, &HNGraphicsView::zoomed, this, &ModelView::onZoom);
    connect(graphicsView, &GraphicsView::propertiesChanged, this, &ModelView::propertiesChanged);
}

ModelView::~ModelView() = default;

GraphicsView *ModelView::canvas() const
{
    return d->graphicsView;
}

bool ModelView::maybeSave()
{
    return d->graphicsView->maybeSave();
}

QString ModelView::fileName() const
{
    return d->graphicsView->document().fileName;
}

QString ModelView::modelName() const
{
    return d->graphicsView->document().name;
}

void ModelView::loadFile(const QString &fileName)
{
    if (!d->graphicsView->loadFile(fileName))
        emit loadFailed();
}

void ModelView::onSave()
{
    d->graphicsView->onSave();
}

void ModelView::onSaveAs()
{
    d->graphicsView->onSaveAs();
}

void ModelView::onZoom(double level)
{
    d->zoomUpdating = true;
    d->btnZoomReset->setVisible(level != 100);
    // Rounded for display: a level of 149.6 shows as "150%", while the slider below takes the
    // truncated 149.
    d->labelZoom->setText(QStringLiteral("%0%").arg(std::round(level), 0, 'f', 0));
    // setValue emits valueChanged, which onZoomSlider ignores while zoomUpdating is set.
    d->sliderZoom->setValue(int(level));
    d->zoomUpdating = false;
}

void ModelView::onZoomSlider(double level)
{
    if (d->zoomUpdating)
        return;
    const QSize size = d->graphicsView->viewport()->size();
    // The anchor is the viewport's middle pixel: an 801 by 601 viewport zooms about (400, 300).
    d->graphicsView->zoom(level, QPoint((size.width() - 1) / 2, (size.height() - 1) / 2));
}

void ModelView::onZoomReset()
{
    d->graphicsView->zoom(100, QPoint());
}
