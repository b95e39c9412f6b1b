/*
 * Gives the application's Widgets a dark look by switching to the Fusion style when it is
 * available and installing one palette. Windows, fields, buttons and bevels get near-black greys,
 * text is white, and a lime accent marks highlights, links and bright text. A muted grey is used
 * for placeholders and for text in disabled widgets.
 */
#include "app/widget_palette.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace qivo {

void applyDarkWidgetPalette(QApplication& application) {
    // QStyleFactory::create returns null when Fusion is not available, and then the current style
    // stays.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        application.setStyle(fusion);
    const QColor base = QColor::fromRgbF(0.047f, 0.043f, 0.043f);
    const QColor panel = QColor::fromRgbF(0.11f, 0.105f, 0.105f);
    const QColor field = QColor::fromRgbF(0.087f, 0.083f, 0.083f);
    const QColor lime = QColor::fromRgbF(0.72f, 0.93f, 0.0f);
    const QColor muted = QColor::fromRgbF(0.62f, 0.62f, 0.59f);
    QPalette palette;
    palette.setColor(QPalette::Window, panel);
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, field);
    palette.setColor(QPalette::AlternateBase, base);
    palette.setColor(QPalette::ToolTipBase, panel);
    palette.setColor(QPalette::ToolTipText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, muted);
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Button, QColor::fromRgbF(0.16f, 0.155f, 0.155f));
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::BrightText, lime);
    palette.setColor(QPalette::Highlight, lime);
    // Black keeps selected text readable on the bright lime highlight.
    palette.setColor(QPalette::HighlightedText, Qt::black);
    palette.setColor(QPalette::Link, lime);
    palette.setColor(QPalette::Light, QColor::fromRgbF(0.25f, 0.24f, 0.24f));
    palette.setColor(QPalette::Midlight, QColor::fromRgbF(0.2f, 0.19f, 0.19f));
    palette.setColor(QPalette::Mid, QColor::fromRgbF(0.14f, 0.135f, 0.135f));
    palette.setColor(QPalette::Dark, base);
    palette.setColor(QPalette::Shadow, Qt::black);
    // setColor without a group sets all groups, so only these three text roles get a separate
    // disabled colour; every other role looks the same when disabled.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, muted);
    application.setPalette(palette);
}

}  // namespace qivo
