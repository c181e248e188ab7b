#include "SingleCopy.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <unistd.h>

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
    delete FServer;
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
  while (QLocalSocket* raw = FServer->nextPendingConnection()) {
    QPointer<QLocalSocket> socket(raw);
    connect(raw, &QLocalSocket::disconnected, raw, &QObject::deleteLater);
    connect(raw, &QLocalSocket::readyRead, this, [this, socket] {
      if (!socket) return;
      if (socket->bytesAvailable() < 4) return;
      quint32 size = 0;
      const QByteArray head = socket->peek(4);
      QDataStream(head) >> size;
      if (size > kMaxMessage) {
        socket->abort();
        return;
      }
      if (socket->bytesAvailable() < 4 + static_cast<qint64>(size)) return;
      socket->read(4);
      const QByteArray body = socket->read(size);
      QDataStream bodyIn(body);
      bodyIn.setVersion(QDataStream::Qt_6_4);
      QStringList args;
      bodyIn >> args;
      if (bodyIn.status() != QDataStream::Ok) {
        socket->abort();
        return;
      }
      socket->putChar(kAck);
      socket->flush();
      emit CmdLineReceived(args);
    });
  }
}

}  // namespace vyro
