#pragma once

#include <QMainWindow>

#include <memory>

// The program's one top-level window: the tab view with the open models and
// loss files, the menus, opening by suffix, the display theme, and the
// pick-up of files handed over by later starts of the program.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Opens a model (.zrm) or loss file (.hplf, .csv) by its suffix.
    void openFile(const QString &fileName);
    void applyTheme();
    // The single-instance block the idle check reads; none until set.
    void setInstanceKey(const QString &key);

public slots:
    void onNewModel();
    void onOpen();
    void onManageAttachments();
    void onSettings();
    void onExit();
    void onIdle();
    void onTabChanged(int index);
    void onHelpAbout();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    class I;
    std::unique_ptr<I> d;
};
