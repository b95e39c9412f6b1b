#pragma once

// A server on 127.0.0.1 that counts the connections made to it and answers each with an empty
// "404 Not Found": proof that something did (or did not) reach the network.

#include <QString>
#include <QTcpServer>

namespace qivo::test {

class CountingServer {
public:
    CountingServer();
    // "http://127.0.0.1:<port>/<path>".
    QString url(const QString& path) const;
    int connections() const { return m_connections; }

private:
    QTcpServer m_server;
    int m_connections = 0;
};

}  // namespace qivo::test
