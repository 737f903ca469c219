#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <map>

// An HTTP server on loopback that answers each path with a canned answer; a path it does not
// know is a 404. An answer of nothing keeps the connection open without a word (a slow server).
class TestHttpServer
{
public:
    TestHttpServer()
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_requests[socket] += socket->readAll();
                    if (!m_requests[socket].contains("\r\n\r\n"))
                        return;
                    const QByteArray path = m_requests[socket].split(' ').value(1);
                    ++hits[path];
                    const auto answer = answers.find(path);
                    if (answer == answers.end()) {
                        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                        socket->disconnectFromHost();
                    } else if (!answer->second.isEmpty()) {
                        socket->write(answer->second);
                        socket->disconnectFromHost();
                    }
                });
            }
        });
    }
    QString address(const char *path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(QLatin1String(path)); }
    static QByteArray ok(const QByteArray &body, bool withLength = true)
    {
        return "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\n"
               + (withLength ? "Content-Length: " + QByteArray::number(body.size()) + "\r\n" : QByteArray())
               + "Connection: close\r\n\r\n" + body;
    }

    std::map<QByteArray, QByteArray> answers;
    std::map<QByteArray, int> hits;

private:
    QTcpServer m_server;
    std::map<QTcpSocket *, QByteArray> m_requests;
};
