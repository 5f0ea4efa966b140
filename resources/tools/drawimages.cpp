// Draws the application's pictures into a folder: drawimages DIR NAME...
// Each NAME becomes DIR/NAME.png; an unknown name fails the build.

#include "icons.h"
#include "pictures.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <optional>

namespace {

// Gives every icon the same 64 x 64 transparent canvas with smoothed shapes and text, so the
// drawing functions only paint.
QImage icon(void (*draw)(QPainter &))
{
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    draw(painter);
    return image;
}

const QHash<QString, std::function<QImage()>> &drawers()
{
    // Keys are the names given on the command line; two keys draw the same application icon,
    // "delete" draws Icons::remove, and the two pictures bring their own sizes instead of going
    // through icon.
    static const QHash<QString, std::function<QImage()>> table = {
        {QStringLiteral("add"), [] { return icon(Icons::add); }},
        {QStringLiteral("delete"), [] { return icon(Icons::remove); }},
        {QStringLiteral("plug"), [] { return icon(Icons::plug); }},
        {QStringLiteral("edge"), [] { return icon(Icons::edge); }},
        {QStringLiteral("layer"), [] { return icon(Icons::layer); }},
        {QStringLiteral("lossfile"), [] { return icon(Icons::lossFile); }},
        {QStringLiteral("losses"), [] { return icon(Icons::losses); }},
        {QStringLiteral("datacfg"), [] { return icon(Icons::dataConfig); }},
        {QStringLiteral("icon"), [] { return icon(Icons::appIcon); }},
        {QStringLiteral("vornick"), [] { return icon(Icons::appIcon); }},
        {QStringLiteral("mgr"), [] { return icon(Icons::managerIcon); }},
        {QStringLiteral("save"), [] { return icon(Icons::save); }},
        {QStringLiteral("edit"), [] { return icon(Icons::edit); }},
        {QStringLiteral("zoom-in"), [] { return icon(Icons::zoomIn); }},
        {QStringLiteral("zoom-out"), [] { return icon(Icons::zoomOut); }},
        {QStringLiteral("zoom-100"), [] { return icon(Icons::zoom100); }},
        {QStringLiteral("zoom-fit"), [] { return icon(Icons::zoomFit); }},
        {QStringLiteral("model"), [] { return icon(Icons::model); }},
        {QStringLiteral("iteration"), [] { return icon(Icons::iteration); }},
        {QStringLiteral("refresh"), [] { return icon(Icons::refresh); }},
        {QStringLiteral("splash"), [] { return Pictures::splash(); }},
        {QStringLiteral("about"), [] { return Pictures::about(); }},
    };
    return table;
}

} // namespace

int main(int argc, char *argv[])
{
    // Text needs a GUI application; the build has no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Without a session's runtime folder Qt warns and leaves one of its own in
    // the temporary folder; the build gets a private one, gone when it ends.
    std::optional<QTemporaryDir> runtime;
    // An existing runtime folder is left alone; if the temporary folder cannot be made, the
    // variable stays unset and Qt falls back to its own.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        runtime.emplace(QDir::tempPath() + QStringLiteral("/drawimages-runtime-XXXXXX"));
        if (runtime->isValid())
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
    }
    // The environment must be set before this, since the application reads it when it starts;
    // runtime is declared earlier so its folder outlives the application.
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The folder is argument 1 and names start at 2; usage errors exit with 2, other failures with
    // 1.
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: drawimages DIR NAME...\n");
        return 2;
    }
    const QDir dir(args.at(1));
    // mkpath also makes missing parents and succeeds when the folder already exists.
    if (!dir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "drawimages: cannot create %s\n", qPrintable(args.at(1)));
        return 1;
    }
    for (int i = 2; i < args.size(); ++i) {
        // Names are handled in order, and the first unknown or unwritable one stops the run,
        // leaving earlier files in place.
        const auto drawer = drawers().constFind(args.at(i));
        if (drawer == drawers().constEnd()) {
            std::fprintf(stderr, "drawimages: no drawing named %s\n", qPrintable(args.at(i)));
            return 1;
        }
        const QString path = dir.filePath(args.at(i) + QStringLiteral(".png"));
        // The drawing runs only now, after the name is known, and save is given PNG explicitly
        // rather than taking it from the suffix.
        if (!(*drawer)().save(path, "PNG")) {
            std::fprintf(stderr, "drawimages: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
