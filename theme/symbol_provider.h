#pragma once

// The product's symbol names drawn as tinted glyphs. The screens name symbols as the product
// does ("trash", "arrow.up.right", "play.fill"); one table maps each name to a vendored SVG
// glyph. QML reaches it through the image provider "symbol" (the Symbol item).

#include <QColor>
#include <QImage>
#include <QQuickImageProvider>
#include <QSize>
#include <QString>
#include <QStringList>

namespace qivo {

// Every symbol name the table knows.
QStringList symbolNames();

// The glyph for `name` in `colour` (its alpha applies), `weight` ("ultralight" … "bold") and
// `size` pixels; a null image for an unknown name.
QImage renderSymbol(const QString& name, const QColor& colour, const QString& weight, QSize size);

// "image://symbol/<name>?color=<colour>&weight=<weight>", at the requested size.
class SymbolProvider final : public QQuickImageProvider {
public:
    SymbolProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

}  // namespace qivo
