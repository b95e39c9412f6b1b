#pragma once

// An HTML result drawn as rich text on white paper. Pictures and style sheets come only from
// the result's own folder inside the session: nothing it names on the network or elsewhere on
// the disk is ever requested. Sits over a Flickable's viewport and draws the part of the
// document that `contentY` scrolls to; `documentHeight` sizes the Flickable's content.

#include <QtQml/qqmlregistration.h>
#include <QQuickPaintedItem>
#include <QString>
#include <memory>

namespace qivo {

namespace platform {
class LocalTextDocument;
}

class HtmlPreview : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString file READ file WRITE setFile NOTIFY fileChanged)
    Q_PROPERTY(qreal contentY READ contentY WRITE setContentY NOTIFY contentYChanged)
    Q_PROPERTY(qreal documentHeight READ documentHeight NOTIFY documentHeightChanged)
    Q_PROPERTY(bool readable READ readable NOTIFY fileChanged)
    Q_PROPERTY(bool truncated READ truncated NOTIFY fileChanged)

public:
    // HTML files show at most this many bytes.
    static constexpr qint64 htmlLimit = 2'000'000;
    // Blank paper around the text.
    static constexpr qreal margin = 24;

    explicit HtmlPreview(QQuickItem* parent = nullptr);
    ~HtmlPreview() override;

    QString file() const { return m_file; }
    void setFile(const QString& file);
    qreal contentY() const { return m_contentY; }
    void setContentY(qreal y);
    qreal documentHeight() const;
    bool readable() const { return m_readable; }
    bool truncated() const { return m_truncated; }

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void fileChanged();
    void contentYChanged();
    void documentHeightChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void layOut();

    QString m_file;
    qreal m_contentY = 0;
    bool m_readable = false;
    bool m_truncated = false;
    std::unique_ptr<platform::LocalTextDocument> m_document;
};

}  // namespace qivo
