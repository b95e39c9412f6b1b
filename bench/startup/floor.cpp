// The floor for start-up: the least a Qt Quick program of this Qt does to show a window of the
// same size and colour.
#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(R"(
        import QtQuick
        Window {
            width: 1200
            height: 880
            visible: true
            color: "#0c0b0b"
            title: "floor"
        }
    )");
    return engine.rootObjects().isEmpty() ? 1 : application.exec();
}
