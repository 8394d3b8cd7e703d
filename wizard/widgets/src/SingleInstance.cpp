#include "halvoran/widgets/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace halvoran::widgets {

namespace {
constexpr int kWaitMs = 3000;
constexpr qint64 kMaxMessage = 64 * 1024;
} // namespace

QString SingleInstance::defaultName() {
    // The runtime folder belongs to the user's session alone; without one the name carries the
    // user's id so that two users never meet.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return QDir(runtime).filePath("halvoran-2.socket");
    return QStringLiteral("halvoran-2-%1").arg(::getuid());
}

SingleInstance::SingleInstance(const QString& name, QObject* parent)
    : QObject(parent), m_name(name.isEmpty() ? defaultName() : name) {}

SingleInstance::~SingleInstance() = default;

SingleInstance::Answer SingleInstance::handOver(const QString& file) {
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(kWaitMs))
        return Answer::Nobody;
    socket.write(file.toUtf8() + '\n');
    // The first start answers once it has taken the file.
    if (!socket.waitForBytesWritten(kWaitMs) || !socket.waitForReadyRead(kWaitMs) ||
        socket.readLine().trimmed() != "ok")
        return Answer::Silent;
    m_handedOver = true;
    return Answer::Taken;
}

bool SingleInstance::claim(const QString& fileToHandOver) {
    switch (handOver(fileToHandOver)) {
    case Answer::Taken:
        return false;
    case Answer::Silent:
        // Someone listens but does not answer: a wizard that is stuck, whose place is not ours to take.
        m_error = QStringLiteral("another wizard is running but does not answer");
        m_busy = true;
        return false;
    case Answer::Nobody:
        break;
    }
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_name)) {
        // Nobody answered above: the socket is left from a start that ended abnormally.
        QLocalServer::removeServer(m_name);
        if (!server->listen(m_name)) {
            m_error = server->errorString();
            return false;
        }
    }
    m_server = std::move(server);
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::onConnection);
    return true;
}

void SingleInstance::onConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() > kMaxMessage) {
                socket->abort();
                return;
            }
            if (!socket->canReadLine())
                return;
            const QString file = QString::fromUtf8(socket->readLine()).trimmed();
            socket->write("ok\n");
            socket->flush();
            emit activated(file);
        });
    }
}

} // namespace halvoran::widgets
