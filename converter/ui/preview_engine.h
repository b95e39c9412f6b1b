#pragma once

// Prepares a QML engine for the result previews: the image providers of icon files and of the
// images the image service decodes, and a network access that only
// reads files inside the converter's session folders, so no preview ever reaches the network or
// another folder.

class QQmlEngine;

namespace qivo {

void preparePreviewEngine(QQmlEngine& engine);

}  // namespace qivo
