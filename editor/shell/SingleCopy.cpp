#include "SingleCopy.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

#include <memory>

#include "VyroSettings.h"

namespace vyro {

namespace {

constexpr char kAck = '1';
// A message larger than this is not a command line; the connection is dropped.
constexpr quint32 kMaxMessage = 1u << 20;

QByteArray Encode(const QStringList& Args) {
  QByteArray body;
  QDataStream out(&body, QIODevice::WriteOnly);
  out.setVersion(QDataStream::Qt_6_4);
  out << Args;
  QByteArray msg;
  QDataStream head(&msg, QIODevice::WriteOnly);
  head << static_cast<quint32>(body.size());
  return msg + body;
}

}  // namespace

QString SingleCopyServerName() {
  const QByteArray hash =
      QCryptographicHash::hash(SettingsFilePath().toUtf8(), QCryptographicHash::Sha1)
          .toHex()
          .left(16);
  return QStringLiteral("vyro-%1-%2").arg(getuid()).arg(QString::fromLatin1(hash));
}

bool ForwardToRunningCopy(const QStringList& Args, int TimeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(SingleCopyServerName());
  if (!socket.waitForConnected(TimeoutMs)) return false;
  socket.write(Encode(Args));
  if (!socket.waitForBytesWritten(TimeoutMs)) return false;
  while (socket.bytesAvailable() < 1)
    if (!socket.waitForReadyRead(TimeoutMs)) return false;
  char c = 0;
  return socket.getChar(&c) && c == kAck;
}

TSingleCopy::TSingleCopy(QObject* Parent) : QObject(Parent) {}

TSingleCopy::~TSingleCopy() = default;

bool TSingleCopy::Active() const { return FServer && FServer->isListening(); }

void TSingleCopy::SetActive(bool Active) {
  if (!Active) {
    // Connections being read belong to the server; they go with it once
    // their signals have returned.
    if (FServer) {
      FServer->close();
      FServer->deleteLater();
    }
    FServer = nullptr;
    return;
  }
  if (this->Active()) return;
  FServer = new QLocalServer(this);
  FServer->setSocketOptions(QLocalServer::UserAccessOption);
  connect(FServer, &QLocalServer::newConnection, this, &TSingleCopy::OnNewConnection);
  const QString name = SingleCopyServerName();
  if (FServer->listen(name)) return;
  // A socket file with nobody behind it is what a crashed copy leaves; one
  // that answers belongs to a live copy, which keeps it.
  QLocalSocket probe;
  probe.connectToServer(name);
  if (probe.waitForConnected(500)) {
    probe.abort();
    delete FServer;
    FServer = nullptr;
    return;
  }
  QLocalServer::removeServer(name);
  if (!FServer->listen(name)) {
    delete FServer;
    FServer = nullptr;
  }
}

void TSingleCopy::OnNewConnection() {
  while (QLocalSocket* socket = FServer->nextPendingConnection()) {
    // The connection's bytes until its message is complete; a second copy
    // may write it in pieces.
    auto pending = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this,
            [this, socket, pending] { ReadMessage(socket, *pending); });
    if (socket->bytesAvailable() > 0) ReadMessage(socket, *pending);
  }
}

void TSingleCopy::ReadMessage(QLocalSocket* Socket, QByteArray& Pending) {
  Pending += Socket->readAll();
  if (Pending.size() < 4) return;
  quint32 size = 0;
  QDataStream(Pending.left(4)) >> size;
  if (size > kMaxMessage) {
    Socket->disconnect(this);
    Socket->abort();
    return;
  }
  if (Pending.size() < 4 + static_cast<qint64>(size)) return;
  QDataStream bodyIn(Pending.mid(4, size));
  bodyIn.setVersion(QDataStream::Qt_6_4);
  QStringList args;
  bodyIn >> args;
  // One message per connection: nothing more is read from it.
  Socket->disconnect(this);
  if (bodyIn.status() != QDataStream::Ok) {
    Socket->abort();
    return;
  }
  Socket->putChar(kAck);
  Socket->disconnectFromServer();
  // The socket is still emitting readyRead. Opening the file may run the
  // event loop (a load letting messages through, a message box), in which
  // this socket's end would be handled and the socket deleted under its own
  // signal; so the arguments are handed on once control is back in the loop.
  QMetaObject::invokeMethod(
      this, [this, args] { emit CmdLineReceived(args); }, Qt::QueuedConnection);
}

}  // namespace vyro
