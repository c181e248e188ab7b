// TQvCommands: the command controller of one document view. It holds the
// view's actions (one per command, QvActions.h) and the one runner of long
// work: loads, saves, editing commands, search, replace and the filter all
// run through it, at once when small, else on the thread pool while the
// document is busy and the model answers from its still picture. The end
// of a job is a continuation on the GUI thread; nothing there waits for a
// worker. Each job holds the document by a shared pointer: a view closed
// while a job runs cancels it and goes, and the worker lets go of the
// document when it returns.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "JobRunner.h"
#include "QvActions.h"

class QAction;
class QWidget;

namespace vyro {

class TQvDocument;
class TQvTableModel;

// How a command treats the table.
enum class TCommandKind {
  Reads,    // the table keeps its shape (Copy, marks)
  Changes,  // the model is reset around it
  Undoes,   // as Changes, and never stopped half way
};

class TQvCommands : public QObject {
  Q_OBJECT
 public:
  // Owner: the view; view-scope keys act while the focus is inside it.
  // Doc: held by every job until its worker returns.
  TQvCommands(QWidget* Owner, std::shared_ptr<TQvDocument> Doc, TQvTableModel& Model);

  QAction* Action(TCmd Id) const { return FActions->Action(Id); }
  // A command by its name in [Shortcuts] ("Search", "DeleteRows"); null for
  // a name that is none.
  QAction* Action(const QString& Name) const;
  TQvActions& Actions() const { return *FActions; }
  // One pass over the enable rules, and Undo's and Redo's hints naming the
  // step they take.
  void Update();

  // Freezes the model on the cells in sight; set by the view.
  std::function<void()> FreezeSight;

  // An editing command: at once when its work is small (Cost: about the
  // rows or cells it visits), else on the thread pool between the
  // document's BeginCommand and EndCommand. End gets the error (null:
  // success) on this thread after the model has thawed; a command that
  // changed the table has the model's swap begun (the view ends it).
  void RunCommand(const QString& Step, std::int64_t Cost, TCommandKind Kind,
                  std::function<void()> Work, std::function<void(std::exception_ptr)> End);
  // Search, replace and the filter, as RunCommand with a cancel flag of
  // their own. During a load only the table on screen is read (the
  // filter): the document stays the load's, whose ending waits for this.
  void RunLong(const QString& Step, std::int64_t Cost,
               std::function<void(const std::atomic<bool>& Cancel)> Work,
               std::function<void(std::exception_ptr)> End);
  // A load or save the document has begun: Work on the pool, Done here.
  // Work must reach the document through the reference it gets, never
  // through the view, which may be gone before the worker returns.
  void RunWork(std::function<void()> Work, std::function<void(std::exception_ptr)> Done);
  // Commands whose work passes this cost run on the thread pool.
  void SetInlineLimit(std::int64_t Cost) { FInlineLimit = Cost; }

  // A job is under way or its ending has not run yet.
  bool Working() const { return FWork.Running() || FWorkDone || FLong; }
  // Search, replace or the filter runs on the pool.
  bool LongWork() const { return FLong; }
  // Runs Fn once nothing is Working: at once when idle, else after the
  // ending of the work under way (and of any job that ending starts).
  void WhenIdle(std::function<void()> Fn);
  // The Cancel button: the job under way stops at its next report.
  void Cancel();
  // Cancels every job and drops their endings: the view is going. Nothing
  // waits; the workers hold the document until they return.
  void Stop();

 signals:
  // A job went to the thread pool. Step: the status text ("" for a load or
  // save, which report their own); Cancellable: whether Cancel may stop it.
  void Started(const QString& Step, bool Cancellable);
  // The job has ended; its own ending follows.
  void Ended();
  // Cancel was pressed.
  void Cancelling();

 private:
  void Launch(std::function<void()> Work, std::function<void(std::exception_ptr)> Done);
  void WorkFinished();
  void LongFinished(std::exception_ptr Error);
  void RunIdleWaiters();

  std::shared_ptr<TQvDocument> FDocKeep;
  TQvDocument& FDoc;
  TQvTableModel& FModel;
  TQvActions* FActions;
  std::int64_t FInlineLimit = 200000;
  // Loads, saves and editing commands; search, replace and the filter,
  // which may run beside a load.
  TJobRunner FWork;
  std::function<void(std::exception_ptr)> FWorkDone;
  std::exception_ptr FWorkError;
  bool FLong = false;
  TJobRunner FLongRunner;
  std::function<void(std::exception_ptr)> FLongDone;
  std::vector<std::function<void()>> FIdleWaiters;
};

}  // namespace vyro
