/*
 * Turns a symbol name into a picture. A fixed table maps each name to an SVG in the resources.
 * renderSymbol rewrites the SVG's text for colour, stroke width and fill, draws it with Qt SVG in
 * a centred square, and applies a translucent colour's alpha in a second pass. SymbolProvider
 * splits a Qt Quick image id into name, colour and weight, calls renderSymbol, and answers an
 * unknown name with a blank image instead of a null one.
 */
#include "theme/symbol_provider.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>
#include <QUrlQuery>

namespace qivo {
namespace {

struct Glyph {
    const char* file;  // in :/qivo/glyphs
    // Marks the glyphs whose first fill="none" is replaced by the symbol's colour, so the shape is
    // drawn solid.
    bool filled;
};

// The symbol names of the screens and the glyph that stands for each.
const QHash<QString, Glyph>& table() {
    // Built once on first use and shared by every later call.
    static const QHash<QString, Glyph> glyphs = {
        {"checkmark.shield", {"shield-check", false}},
        {"checkmark.circle", {"circle-check", false}},
        {"sparkle.magnifyingglass", {"search", false}},
        {"arrow.up.right", {"arrow-up-right", false}},
        {"arrow.left", {"arrow-left", false}},
        {"arrow.down.doc", {"file-down", false}},
        {"trash", {"trash-2", false}},
        {"folder", {"folder", false}},
        {"photo.on.rectangle.angled", {"images", false}},
        {"app.dashed", {"square-dashed", false}},
        {"doc.richtext", {"file-image", false}},
        {"doc.text", {"file-text", false}},
        {"waveform", {"audio-lines", false}},
        {"film", {"film", false}},
        {"play.fill", {"play", true}},
        {"pause.fill", {"pause", true}},
        {"plus", {"plus", false}},
        {"chevron.up", {"chevron-up", false}},
        {"chevron.down", {"chevron-down", false}},
        {"xmark", {"x", false}},
        {"arrow.up.left.and.arrow.down.right", {"maximize-2", false}},
        {"arrow.down.right.and.arrow.up.left", {"minimize-2", false}},
        // The controls' own marks.
        {"checkmark", {"check", false}},
        {"chevron.up.chevron.down", {"chevrons-up-down", false}},
        {"exclamationmark.triangle", {"triangle-alert", false}},
    };
    return glyphs;
}

// The glyphs are drawn on a 24-unit grid with a stroke of 2 units (regular).
QString strokeWidth(const QString& weight) {
    static const QHash<QString, QString> widths = {
        {"ultralight", "1"}, {"thin", "1.25"},    {"light", "1.5"}, {"regular", "2"},
        {"medium", "2.25"},  {"semibold", "2.5"}, {"bold", "2.75"}, {"heavy", "3"},
    };
    // An unknown or empty weight, as the provider passes when the id has none, falls back to the
    // regular width of 2.
    return widths.value(weight, "2");
}

}  // namespace

QStringList symbolNames() {
    QStringList names = table().keys();
    // Sorted, so the list does not follow the hash's order.
    names.sort();
    return names;
}

QImage renderSymbol(const QString& name, const QColor& colour, const QString& weight, QSize size) {
    const auto found = table().constFind(name);
    // An empty size, such as 0 × 24, gives a null image, as an unknown name does.
    if (found == table().constEnd() || size.isEmpty())
        return {};
    QFile file(QStringLiteral(":/qivo/glyphs/%1.svg").arg(QLatin1String(found->file)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString svg = QString::fromUtf8(file.readAll());
    // The colour without its alpha, e.g. #b8ed00; the alpha is applied after drawing.
    const QString opaque = colour.name(QColor::HexRgb);
    svg.replace(QLatin1String("currentColor"), opaque);
    // Only the exact text stroke-width="2" is rewritten, e.g. to 2.75 for bold; any other width in
    // the file stays as it is.
    svg.replace(QLatin1String("stroke-width=\"2\""),
                QStringLiteral("stroke-width=\"%1\"").arg(strokeWidth(weight)));
    if (found->filled) {
        // Only the outer element's fill="none": the shape itself becomes solid.
        svg.replace(svg.indexOf(QLatin1String("fill=\"none\"")), 11,
                    QStringLiteral("fill=\"%1\"").arg(opaque));
    }
    // Text that does not parse as SVG gives a null image.
    QSvgRenderer renderer(svg.toUtf8());
    if (!renderer.isValid())
        return {};
    // Cleared to transparent so that only the glyph shows.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Drawn in the largest centred square. For 48 × 32, the square is 32 pixels wide and
        // starts 8 pixels from the left.
        const qreal side = qMin(size.width(), size.height());
        renderer.render(&painter,
                        QRectF((size.width() - side) / 2, (size.height() - side) / 2, side, side));
    }
    // An opaque colour needs no second pass.
    if (colour.alpha() == 255)
        return image;
    // Translucency applies to the glyph as a whole, so crossing strokes do not add up.
    QImage translucent(size, QImage::Format_ARGB32_Premultiplied);
    translucent.fill(Qt::transparent);
    QPainter painter(&translucent);
    // The whole first image is drawn once at the colour's alpha, e.g. 0.5 for 128, so overlapping
    // strokes still come out half opaque.
    painter.setOpacity(colour.alphaF());
    painter.drawImage(0, 0, image);
    painter.end();
    return translucent;
}

SymbolProvider::SymbolProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage SymbolProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    // The name runs up to the first '?', or to the end when there is none; it is then
    // percent-decoded.
    const qsizetype mark = id.indexOf(QLatin1Char('?'));
    const QString name = QUrl::fromPercentEncoding(id.left(mark < 0 ? id.size() : mark).toUtf8());
    const QUrlQuery query(mark < 0 ? QString() : id.mid(mark + 1));
    // Decoded once more so that a '#' written as %23 reaches QColor. An absent or unparsable
    // colour becomes white.
    QColor colour(QUrl::fromPercentEncoding(query.queryItemValue("color").toUtf8()));
    if (!colour.isValid())
        colour = Qt::white;
    const QString weight = query.queryItemValue("weight");
    // A requested size that is invalid or has a zero side becomes 24 × 24, the glyphs' own grid.
    const QSize wanted =
        requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(24, 24);
    QImage image = renderSymbol(name, colour, weight, wanted);
    if (image.isNull()) {
        // An unknown name draws nothing rather than a broken image.
        image = QImage(wanted, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
    }
    // Reports the size of the image actually returned, which is the wanted size in both branches.
    if (size)
        *size = image.size();
    return image;
}

}  // namespace qivo
