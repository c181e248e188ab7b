// Single copy: a running copy with the option "Single Copy" on listens on a
// local socket; a second start sends it its arguments, waits for the
// acknowledgement and ends. The socket's name belongs to the user and the
// settings file, so copies with settings of their own never meet.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QByteArray;
class QLocalServer;
class QLocalSocket;

namespace vyro {

QString SingleCopyServerName();

// Hands Args to a running copy that listens; true when it acknowledged them.
// The wait is generous: a running copy that answers late (a machine busy with
// several starts at once) would otherwise get a second window beside it.
bool ForwardToRunningCopy(const QStringList& Args, int TimeoutMs = 10000);

class TSingleCopy : public QObject {
  Q_OBJECT
 public:
  explicit TSingleCopy(QObject* Parent = nullptr);
  ~TSingleCopy() override;
  // Listens (removing a socket a crashed copy left behind) or stops.
  void SetActive(bool Active);
  bool Active() const;

 signals:
  void CmdLineReceived(const QStringList& Args);

 private:
  void OnNewConnection();
  void ReadMessage(QLocalSocket* Socket, QByteArray& Pending);
  QLocalServer* FServer = nullptr;
};

}  // namespace vyro
