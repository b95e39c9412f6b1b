/*
 * Listens on a free localhost port from construction onward, and for each connection it accepts,
 * it counts it, answers with an empty 404 and closes it; url builds addresses on that port.
 */
#include "tests/support/counting_server.h"

#include <QTcpSocket>

namespace qivo::test {

CountingServer::CountingServer() {
    m_server.listen(QHostAddress::LocalHost);
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            ++m_connections;
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            socket->write("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
            socket->disconnectFromHost();
        }
    });
}

QString CountingServer::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_server.serverPort()).arg(path);
}

}  // namespace qivo::test
