#pragma once

// File icons from the desktop's icon theme, by the file's MIME type (name and content).
//
// - fileIconNames: the theme names to try, best first: the MIME type's icon name, then its
//   generic icon name, then "application-x-generic" (duplicates left out).
// - fileIcon: the first of those names the icon theme has, drawn at `size`. When the desktop
//   names no icon theme of its own (Qt reports only "hicolor"), Adwaita stands in, so a file
//   always shows a real icon. Main thread only (it draws through QIcon); results are cached per
//   icon name and size.

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

namespace qivo::platform {

QStringList fileIconNames(const QString& path);
QImage fileIcon(const QString& path, const QSize& size);

}  // namespace qivo::platform
