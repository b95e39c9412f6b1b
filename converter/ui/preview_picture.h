#pragma once

// The picture a PreviewPlayer shows now, fitted into the item with its proportions kept and
// centred. Drawn as a texture, so it shows with every scene graph back end, the software one
// included; it draws again only when the player has a new picture.

#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <QQuickItem>

#include "converter/ui/preview_player.h"

namespace qivo {

class PreviewPicture : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qivo::PreviewPlayer* player READ player WRITE setPlayer NOTIFY playerChanged)
    // Where the picture is drawn, in the item's coordinates (empty without a picture).
    Q_PROPERTY(QRectF paintedRect READ paintedRect NOTIFY paintedRectChanged)

public:
    explicit PreviewPicture(QQuickItem* parent = nullptr);

    PreviewPlayer* player() const { return m_player; }
    void setPlayer(PreviewPlayer* player);
    QRectF paintedRect() const;

Q_SIGNALS:
    void playerChanged();
    void paintedRectChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void geometryChange(const QRectF& now, const QRectF& before) override;

private:
    QPointer<PreviewPlayer> m_player;
    QSize m_pictureSize;
    qint64 m_shownKey = 0;
};

}  // namespace qivo
