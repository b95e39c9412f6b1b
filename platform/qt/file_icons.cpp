/*
 * Finds a file's icon in the desktop icon theme by its MIME type, trying names from the most to
 * the least specific. Before any lookup, fileIcon adds every system icons folder to the theme
 * search paths, once per process, and sets a theme that has file-type icons. It then draws the
 * first name the theme has and caches the image by name and size.
 */
#include "platform/qt/file_icons.h"

#include <QHash>
#include <QIcon>
#include <QMimeDatabase>
#include <QPixmap>
#include <QStandardPaths>

namespace qivo::platform {

namespace {

const QString kGeneric = QStringLiteral("application-x-generic");

// Without a desktop theme Qt looks only in "hicolor", which holds application icons but no
// file-type icons; some platform plugins (offscreen) do not even search the XDG icon folders.
void useAThemeWithFileIcons() {
    // A function-local static, so the setup runs only once however often fileIcon is called.
    static const bool done = [] {
        QStringList paths = QIcon::themeSearchPaths();
        const QStringList found =
            QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                      QStandardPaths::LocateDirectory);
        for (const QString& folder : found) {
            if (!paths.contains(folder))
                paths.push_back(folder);
        }
        QIcon::setThemeSearchPaths(paths);
        const QString theme = QIcon::themeName();
        // A theme the desktop set is kept; only no theme or hicolor is replaced.
        if (theme.isEmpty() || theme == QLatin1String("hicolor"))
            QIcon::setThemeName(QStringLiteral("Adwaita"));
        return true;
    }();
    (void)done;
}

}  // namespace

QStringList fileIconNames(const QString& path) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    QStringList names;
    for (const QString& name : {type.iconName(), type.genericIconName(), kGeneric}) {
        // Empty names and repeats are skipped, so the generic name appears once even when the type
        // already gives it.
        if (!name.isEmpty() && !names.contains(name))
            names.push_back(name);
    }
    return names;
}

QImage fileIcon(const QString& path, const QSize& size) {
    useAThemeWithFileIcons();
    static QHash<QString, QImage> cache;
    for (const QString& name : fileIconNames(path)) {
        if (!QIcon::hasThemeIcon(name))
            continue;
        const QString key = name + QLatin1Char('@') + QString::number(size.width()) +
                            QLatin1Char('x') + QString::number(size.height());
        auto found = cache.constFind(key);
        if (found != cache.constEnd())
            return *found;
        const QImage image = QIcon::fromTheme(name).pixmap(size).toImage().scaled(
            size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        cache.insert(key, image);
        return image;
    }
    // A null image when the theme has none of the names.
    return {};
}

}  // namespace qivo::platform
