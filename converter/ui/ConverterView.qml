// ConverterView: the Converter's whole screen, below the header (the screen is being built;
// this placeholder fills the space the window gives it).
import QtQuick

Item {
    objectName: "converterView"
}
