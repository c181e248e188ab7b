#include "JobRunner.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace vyro {

TJobRunner::TJobRunner(QObject* Parent) : QObject(Parent) {
  connect(&FWatcher, &QFutureWatcherBase::finished, this, &TJobRunner::Finished);
}

TJobRunner::~TJobRunner() {
  // The watcher goes with the runner and reports nothing more; the worker
  // keeps its job and its work's captures until it returns.
  FJob->Cancel = true;
}

bool TJobRunner::Start(TWork Work, TEnd End) {
  return Start(std::make_shared<TJob>(), std::move(Work), std::move(End));
}

bool TJobRunner::Start(std::shared_ptr<TJob> Job, TWork Work, TEnd End) {
  if (FRunning || !Job) return false;
  FRunning = true;
  FJob = std::move(Job);
  FError = std::make_shared<std::exception_ptr>();
  FEnd = std::move(End);
  FWatcher.setFuture(
      QtConcurrent::run([job = FJob, error = FError, work = std::move(Work)]() mutable {
        try {
          work(*job);
        } catch (...) {
          *error = std::current_exception();
        }
        // The work's captures go on the worker, before the ending runs:
        // the ending finds what they shared let go of.
        work = nullptr;
      }));
  return true;
}

void TJobRunner::Cancel() {
  if (FRunning) FJob->Cancel = true;
}

void TJobRunner::Abandon() {
  FJob->Cancel = true;
  FEnd = nullptr;
}

void TJobRunner::Finished() {
  auto end = std::exchange(FEnd, nullptr);
  const std::exception_ptr error = FError ? *FError : nullptr;
  FRunning = false;
  // The ending may start the next job, or close the window and this with it.
  const QPointer<TJobRunner> alive(this);
  if (end) end(error);
  if (alive) emit Ended();
}

}  // namespace vyro
