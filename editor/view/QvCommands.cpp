#include "QvCommands.h"

#include <QAction>
#include <QPointer>
#include <QWidget>

#include <utility>

#include "QvDocument.h"
#include "QvTableModel.h"

namespace vyro {

namespace {

QString Q(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

TQvCommands::TQvCommands(QWidget* Owner, std::shared_ptr<TQvDocument> Doc, TQvTableModel& Model)
    : QObject(Owner),
      FDocKeep(std::move(Doc)),
      FDoc(*FDocKeep),
      FModel(Model),
      FActions(new TQvActions(Owner)) {}

QAction* TQvCommands::Action(const QString& Name) const {
  for (const TCommandInfo& c : CommandTable())
    if (Name == QLatin1String(c.Name)) return Action(c.Id);
  return nullptr;
}

void TQvCommands::Update() {
  FActions->Update({!FDoc.Busy(), FDoc.CanUndo(), FDoc.CanRedo()});
  Action(TCmd::Undo)
      ->setToolTip(FDoc.CanUndo() ? QStringLiteral("Undo ") + Q(FDoc.UndoName())
                                  : QStringLiteral("Undo"));
  Action(TCmd::Redo)
      ->setToolTip(FDoc.CanRedo() ? QStringLiteral("Redo ") + Q(FDoc.RedoName())
                                  : QStringLiteral("Redo"));
}

void TQvCommands::RunCommand(const QString& Step, std::int64_t Cost, TCommandKind Kind,
                             std::function<void()> Work,
                             std::function<void(std::exception_ptr)> End) {
  const bool reshapes = Kind != TCommandKind::Reads;
  if (FreezeSight) FreezeSight();
  if (Cost <= FInlineLimit) {
    // Small work: done here before the next paint, as any edit. It may ask
    // the user (a text that a number field does not take), and the window
    // paints meanwhile: from the still picture, never a table half changed.
    std::exception_ptr error;
    try {
      Work();
    } catch (...) {
      error = std::current_exception();
    }
    if (reshapes) FModel.BeginSwap();
    FModel.Thaw();
    End(error);
    return;
  }
  if (!FDoc.BeginCommand()) {
    FModel.Thaw();
    return;
  }
  // Undo and redo are never stopped half way.
  emit Started(Step, Kind != TCommandKind::Undoes);
  Launch([doc = FDocKeep, Work = std::move(Work)] { doc->RunCommand(Work); },
         [this, reshapes, End = std::move(End)](std::exception_ptr Error) {
           if (reshapes) FModel.BeginSwap();
           FDoc.EndCommand();
           FModel.Thaw();
           emit Ended();
           End(Error);
         });
}

void TQvCommands::RunLong(const QString& Step, std::int64_t Cost,
                          std::function<void(const std::atomic<bool>&)> Work,
                          std::function<void(std::exception_ptr)> End) {
  if (Cost <= FInlineLimit) {
    const std::atomic<bool> cancel = false;
    std::exception_ptr error;
    try {
      Work(cancel);
    } catch (...) {
      error = std::current_exception();
    }
    End(error);
    return;
  }
  // During a load the document is the load's; the work only reads the
  // table on screen, which the load leaves alone until its ending, and
  // that ending waits for this work (WorkFinished).
  const bool command = !FDoc.LoadingData();
  if (FLong || FLongRunner.Running() || (command && !FDoc.BeginCommand())) return;
  FLong = true;
  if (FreezeSight) FreezeSight();
  FLongDone = [this, command, End = std::move(End)](std::exception_ptr Error) {
    if (command) FDoc.EndCommand();
    FModel.Thaw();
    FLong = false;
    emit Ended();
    End(Error);
  };
  emit Started(Step, true);
  FLongRunner.Start(
      [doc = FDocKeep, command, Work = std::move(Work)](TJob& Job) {
        if (command)
          doc->RunCommand([&] { Work(Job.Cancel); });
        else
          Work(Job.Cancel);
      },
      [this](std::exception_ptr Error) { LongFinished(Error); });
}

void TQvCommands::RunWork(std::function<void()> Work,
                          std::function<void(std::exception_ptr)> Done) {
  emit Started(QString(), true);
  Launch(std::move(Work), [this, Done = std::move(Done)](std::exception_ptr Error) {
    // The ending may close the view (a tab whose file did not open).
    const QPointer<TQvCommands> alive(this);
    Done(Error);
    if (alive) emit Ended();
  });
}

void TQvCommands::Launch(std::function<void()> Work, std::function<void(std::exception_ptr)> Done) {
  FWorkDone = std::move(Done);
  FWorkError = nullptr;
  // The worker holds the document while it runs, whatever the work holds.
  FWork.Start([doc = FDocKeep, Work = std::move(Work)](TJob&) { Work(); },
              [this](std::exception_ptr Error) {
                FWorkError = Error;
                WorkFinished();
              });
}

void TQvCommands::WorkFinished() {
  // A search, replace or filter worker still reads the table on screen: a
  // load's new table waits until it is done (LongFinished comes back).
  if (FLong) return;
  // The job's outcome, handed over once the worker has let go of it.
  auto done = std::exchange(FWorkDone, nullptr);
  const std::exception_ptr error = std::exchange(FWorkError, nullptr);
  const QPointer<TQvCommands> alive(this);
  if (done) done(error);
  if (alive) RunIdleWaiters();
}

void TQvCommands::LongFinished(std::exception_ptr Error) {
  auto done = std::exchange(FLongDone, nullptr);
  const QPointer<TQvCommands> alive(this);
  if (done) done(Error);
  if (!alive) return;
  // A load that ended meanwhile has waited for this work.
  if (!FWork.Running() && FWorkDone) {
    WorkFinished();
    return;
  }
  RunIdleWaiters();
}

void TQvCommands::WhenIdle(std::function<void()> Fn) {
  if (!Working()) {
    Fn();
    return;
  }
  FIdleWaiters.push_back(std::move(Fn));
}

void TQvCommands::RunIdleWaiters() {
  // An ending may start the next job (a Save As reads the new file back):
  // the waiters wait for that one too.
  if (Working()) return;
  auto waiters = std::exchange(FIdleWaiters, {});
  for (auto& w : waiters) w();
}

void TQvCommands::Cancel() {
  if (FLong) FLongRunner.Cancel();
  if (!FDoc.Busy() && !FLong) return;
  FDoc.Cancel();
  emit Cancelling();
}

void TQvCommands::Stop() {
  FDoc.Cancel();
  FLongRunner.Cancel();
  FWorkDone = nullptr;
  FLongDone = nullptr;
  FIdleWaiters.clear();
  // The endings would find the view gone.
  FWork.Abandon();
  FLongRunner.Abandon();
}

}  // namespace vyro
