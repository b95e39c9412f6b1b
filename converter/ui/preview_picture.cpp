/*
 * Draws the player's current picture as a scene graph texture, fitted and centred in the item.
 * setPlayer follows the player's pictureChanged and keeps its picture size, so paintedRectChanged
 * fires only when that size or the item's size changes. updatePaintNode keeps one image node and
 * uploads a texture only for a picture it has not yet shown.
 */
#include "converter/ui/preview_picture.h"

#include <QQuickWindow>
#include <QSGImageNode>

namespace qivo {

PreviewPicture::PreviewPicture(QQuickItem* parent) : QQuickItem(parent) {
    // Without this flag the scene graph never calls updatePaintNode.
    setFlag(ItemHasContents, true);
}

void PreviewPicture::setPlayer(PreviewPlayer* player) {
    if (player == m_player)
        return;
    // Cuts the old player's signals so its pictures stop reaching this item.
    if (m_player)
        disconnect(m_player, nullptr, this, nullptr);
    m_player = player;
    if (m_player)
        connect(m_player, &PreviewPlayer::pictureChanged, this, [this] {
            const QSize size = m_player->picture().size();
            if (size != m_pictureSize) {
                m_pictureSize = size;
                Q_EMIT paintedRectChanged();
            }
            update();
        });
    m_pictureSize = m_player ? m_player->picture().size() : QSize();
    Q_EMIT playerChanged();
    Q_EMIT paintedRectChanged();
    update();
}

QRectF PreviewPicture::paintedRect() const {
    if (m_pictureSize.isEmpty() || width() <= 0 || height() <= 0)
        return {};
    // For example, a 1920 × 1080 picture in a 400 × 400 item fits as 400 × 225, drawn at y 87.5.
    const QSizeF fitted = QSizeF(m_pictureSize).scaled(size(), Qt::KeepAspectRatio);
    return {(width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(),
            fitted.height()};
}

void PreviewPicture::geometryChange(const QRectF& now, const QRectF& before) {
    QQuickItem::geometryChange(now, before);
    if (now.size() != before.size()) {
        Q_EMIT paintedRectChanged();
        update();
    }
}

QSGNode* PreviewPicture::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGImageNode*>(old);
    const QImage picture = m_player ? m_player->picture() : QImage();
    const QRectF rect = paintedRect();
    if (picture.isNull() || rect.isEmpty() || !window()) {
        delete node;
        // Cleared so that a node made later uploads the picture again.
        m_shownKey = 0;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        m_shownKey = 0;
    }
    // The same cache key means the same image, so the texture already on the node is kept.
    if (picture.cacheKey() != m_shownKey) {
        node->setTexture(window()->createTextureFromImage(picture));
        m_shownKey = picture.cacheKey();
    }
    node->setRect(rect);
    return node;
}

}  // namespace qivo
