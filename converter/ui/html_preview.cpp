/*
 * Paints an HTML file's first htmlLimit bytes as a text document on opaque white, scrolled by
 * contentY. Setting the file builds a fresh document given the file's folder, decodes the bytes
 * and lays them out; width changes lay it out again, and each layout announces the new document
 * height for the scrolling view.
 */
#include "converter/ui/html_preview.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QStringDecoder>

#include "platform/qt/local_text_document.h"

namespace qivo {

HtmlPreview::HtmlPreview(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setFillColor(Qt::white);
    setOpaquePainting(true);
}

HtmlPreview::~HtmlPreview() = default;

void HtmlPreview::setFile(const QString& file) {
    if (file == m_file)
        return;
    m_file = file;
    m_document =
        std::make_unique<platform::LocalTextDocument>(QFileInfo(file).absolutePath().toStdString());
    // A new file always starts at its top.
    m_contentY = 0;
    QFile input(file);
    m_readable = input.open(QIODevice::ReadOnly);
    // Reads one byte past the limit: getting 2,000,001 bytes means the file is longer, so
    // truncated is set and the extra byte cut.
    QByteArray bytes = m_readable ? input.read(htmlLimit + 1) : QByteArray();
    m_truncated = bytes.size() > htmlLimit;
    bytes.truncate(htmlLimit);
    m_document->setDocumentMargin(margin);
    // The encoding its meta tag declares; UTF-8 (what the document tool writes) otherwise.
    QStringDecoder decode(
        QStringConverter::encodingForHtml(bytes).value_or(QStringConverter::Utf8));
    m_document->setHtml(decode(bytes));
    layOut();
    Q_EMIT fileChanged();
    Q_EMIT contentYChanged();
}

void HtmlPreview::setContentY(qreal y) {
    if (qFuzzyCompare(y, m_contentY))
        return;
    m_contentY = y;
    Q_EMIT contentYChanged();
    update();
}

qreal HtmlPreview::documentHeight() const {
    return m_document ? m_document->size().height() : 0;
}

void HtmlPreview::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // Only width affects how the text wraps, so a height change needs no new layout.
    if (newGeometry.width() != oldGeometry.width())
        layOut();
}

void HtmlPreview::layOut() {
    if (!m_document)
        return;
    // With margin 24 the width is at least 49, leaving the text at least one pixel between the
    // margins.
    m_document->setTextWidth(std::max<qreal>(width(), 2 * margin + 1));
    Q_EMIT documentHeightChanged();
    update();
}

void HtmlPreview::paint(QPainter* painter) {
    if (!m_document)
        return;
    // The painter shifts up by contentY and the clip is in document coordinates, so only the
    // visible band is drawn.
    painter->translate(0, -m_contentY);
    QAbstractTextDocumentLayout::PaintContext context;
    // Paper colours whatever the application's palette says.
    context.palette.setColor(QPalette::Text, Qt::black);
    context.palette.setColor(QPalette::Link, QColor(0x1a, 0x4f, 0xb5));
    context.clip = QRectF(0, m_contentY, width(), height());
    m_document->documentLayout()->draw(painter, context);
}

}  // namespace qivo
