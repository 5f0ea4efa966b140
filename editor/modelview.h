#pragma once

#include <QString>
#include <QWidget>

#include <memory>

class GraphicsView;

// The page of a model tab: the tool bar, the model canvas and the zoom bar,
// whose label, slider and reset button follow the canvas's zoom level. The
// form's widgets are children named by their object names.
class ModelView : public QWidget
{
    Q_OBJECT

public:
    explicit ModelView(QWidget *parent = nullptr);
    ~ModelView() override;

    GraphicsView *canvas() const;
    // False when the tab must stay open.
    bool maybeSave();
    QString fileName() const;
    QString modelName() const;
    void loadFile(const QString &fileName);

signals:
    void propertiesChanged();
    // The file given to loadFile could not be loaded; its box has been
    // answered and the page shows a new model.
    void loadFailed();

public slots:
    void onSave();
    void onSaveAs();
    void onZoom(double level);
    void onZoomReset();
    void onZoomSlider(double level);

private:
    class I;
    std::unique_ptr<I> d;
};
