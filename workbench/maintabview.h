#pragma once

#include <QTabWidget>

#include <memory>

// The tab widget that fills the main window: one model page or loss page per
// open file. A file already open brings its tab forward instead of opening
// twice; a model page may save or keep its changes before its tab closes.
class MainTabView : public QTabWidget
{
    Q_OBJECT

public:
    explicit MainTabView(QWidget *parent = nullptr);
    ~MainTabView() override;

    // True when every tab is closed, false when a model page refused.
    bool closeAll();

public slots:
    void onSave();
    void onSaveAs();
    void onZoomReset();
    void onCloseTab(int index);
    void onTabBarClicked(int index);
    void onPropertiesChanged();
    void onOpenModelView(QString fileName);
    void onOpenLossView(QString fileName);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    class I;
    std::unique_ptr<I> d;
};
