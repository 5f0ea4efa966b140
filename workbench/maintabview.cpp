#include "workbench/maintabview.h"

#include "editor/modelview.h"
#include "workbench/lossview.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QTabBar>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

constexpr int TitleWidth = 10;

QString tabTitle(const QString &text)
{
    return text.leftJustified(TitleWidth, QLatin1Char(' '));
}

QString fileTitle(const QString &path)
{
    return tabTitle(QFileInfo(path).fileName());
}

// Linux paths: equal as written (made absolute), or naming the same file
// once links and relative parts are resolved; letter case always counts.
// A new model has no identity and matches nothing.
bool sameFile(const QFileInfo &a, const QFileInfo &b)
{
    if (a.filePath().isEmpty() || b.filePath().isEmpty())
        return false;
    if (QDir::cleanPath(a.absoluteFilePath()) == QDir::cleanPath(b.absoluteFilePath()))
        return true;
    // Fresh looks: either file may have been made since its identity was taken.
    const QString canonicalA = QFileInfo(a.filePath()).canonicalFilePath();
    return !canonicalA.isEmpty() && canonicalA == QFileInfo(b.filePath()).canonicalFilePath();
}

} // namespace

class MainTabView::I
{
public:
    // Pages opened here, in the order of opening, with the file each shows.
    std::vector<std::pair<QFileInfo, QWidget *>> files;
    QIcon modelIcon{QStringLiteral(":/images/model.png")};

    // A tab that never held its file goes once the page's box is answered,
    // so that no placeholder passes for the file. Queued: the page tells from
    // inside its load, before a model page even has its tab.
    template <typename Page, typename Signal>
    static void closeOnFailure(MainTabView *q, Page *page, Signal failed)
    {
        QObject::connect(page, failed, q, [q, page] { q->onCloseTab(q->indexOf(page)); }, Qt::QueuedConnection);
    }

    QWidget *find(const QFileInfo &identity) const
    {
        for (const auto &[info, page] : files) {
            if (sameFile(info, identity))
                return page;
        }
        return nullptr;
    }

    void follow(QWidget *page, const QString &fileName)
    {
        if (fileName.isEmpty())
            return;
        for (auto &[info, entryPage] : files) {
            if (entryPage == page)
                info = QFileInfo(QDir::toNativeSeparators(fileName));
        }
    }
};

MainTabView::MainTabView(QWidget *parent)
    : QTabWidget(parent)
    , d(std::make_unique<I>())
{
    setMovable(true);
    setTabShape(QTabWidget::Rounded);
    setIconSize(QSize(25, 25));
    setElideMode(Qt::ElideRight);
    setTabPosition(QTabWidget::North);
    setTabsClosable(true);
    setDocumentMode(false);
    connect(this, &QTabWidget::tabCloseRequested, this, &MainTabView::onCloseTab);
    connect(this, &QTabWidget::tabBarClicked, this, &MainTabView::onTabBarClicked);
}

MainTabView::~MainTabView() = default;

bool MainTabView::closeAll()
{
    for (int i = 0; i < count(); ++i) {
        if (auto *model = qobject_cast<ModelView *>(widget(i))) {
            if (!model->maybeSave())
                return false;
            setTabText(i, fileTitle(model->fileName()));
        }
    }
    d->files.clear();
    while (count() > 0) {
        QWidget *page = widget(0);
        removeTab(0);
        delete page;
    }
    return true;
}

void MainTabView::onSave()
{
    if (auto *model = qobject_cast<ModelView *>(currentWidget())) {
        model->onSave();
        // A new model's first save gives it a file, which it now shows.
        d->follow(model, model->fileName());
    }
}

void MainTabView::onSaveAs()
{
    auto *model = qobject_cast<ModelView *>(currentWidget());
    if (!model)
        return;
    const QString before = model->fileName();
    model->onSaveAs();
    const QString after = model->fileName();
    // An unchanged name means the dialog was cancelled: the tab keeps its text.
    if (after.isEmpty() || after == before)
        return;
    d->follow(model, after);
    setTabText(currentIndex(), fileTitle(after));
}

void MainTabView::onZoomReset()
{
    if (auto *model = qobject_cast<ModelView *>(currentWidget()))
        model->onZoomReset();
}

void MainTabView::onCloseTab(int index)
{
    QWidget *page = widget(index);
    if (!page)
        return;
    if (auto *model = qobject_cast<ModelView *>(page)) {
        if (!model->maybeSave())
            return;
    } else if (!qobject_cast<LossView *>(page)) {
        return;
    }
    auto &files = d->files;
    files.erase(std::remove_if(files.begin(), files.end(), [page](const auto &entry) { return entry.second == page; }),
                files.end());
    removeTab(index);
    delete page;
    if (count() > 0)
        widget(qMin(index, count() - 1))->setFocus();
}

void MainTabView::onTabBarClicked(int index)
{
    if (QWidget *page = widget(index))
        page->setFocus();
}

void MainTabView::onPropertiesChanged()
{
    auto *model = qobject_cast<ModelView *>(sender());
    if (!model)
        return;
    const int index = indexOf(model);
    if (index >= 0)
        setTabText(index, model->modelName());
}

void MainTabView::onOpenModelView(QString fileName)
{
    ModelView *page = nullptr;
    QFileInfo identity;
    if (!fileName.isEmpty()) {
        fileName = QDir::toNativeSeparators(fileName);
        identity = QFileInfo(fileName);
        page = qobject_cast<ModelView *>(d->find(identity));
    }
    if (!page) {
        page = new ModelView(this);
        I::closeOnFailure(this, page, &ModelView::loadFailed);
        if (!fileName.isEmpty())
            page->loadFile(fileName);
        d->files.emplace_back(identity, page);
        addTab(page, d->modelIcon, tabTitle(page->modelName()));
        connect(page, &ModelView::propertiesChanged, this, &MainTabView::onPropertiesChanged);
    }
    setCurrentWidget(page);
    page->setFocus();
}

void MainTabView::onOpenLossView(QString fileName)
{
    if (fileName.isEmpty())
        return;
    fileName = QDir::toNativeSeparators(fileName);
    const QFileInfo identity(fileName);
    QWidget *page = d->find(identity);
    if (auto *loss = qobject_cast<LossView *>(page)) {
        loss->reload(fileName);
    } else {
        // A model under the same name keeps its tab; the loss file gets one of its own.
        auto *fresh = new LossView(fileName, this);
        // The placeholder's zeros are not the file's figures.
        I::closeOnFailure(this, fresh, &LossView::firstLoadFailed);
        page = fresh;
        d->files.emplace_back(identity, page);
        addTab(page, d->modelIcon, fileTitle(fileName));
    }
    setCurrentWidget(page);
    page->setFocus();
}

void MainTabView::mousePressEvent(QMouseEvent *event)
{
    QTabWidget::mousePressEvent(event);
    if (QWidget *page = currentWidget())
        page->setFocus();
}

void MainTabView::keyPressEvent(QKeyEvent *event)
{
    const bool closeKey = event->key() == Qt::Key_Escape
                          || ((event->key() == Qt::Key_W || event->key() == Qt::Key_F4)
                              && event->modifiers() == Qt::ControlModifier);
    if (closeKey) {
        onCloseTab(currentIndex());
        return;
    }
    QTabWidget::keyPressEvent(event);
}
