// TJobRunner: one long job at a time on the thread pool, for a window that
// must never freeze nor wait. The work gets the job (its Cancel flag and a
// place for its progress); its end runs on the owner's thread as a
// continuation. A runner that goes while its job runs (the window closed)
// cancels it and drops the ending: the worker lets go of the job, and of
// whatever its work holds by shared pointer, when it returns.
#pragma once

#include <QFutureWatcher>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

namespace vyro {

// What the worker and the window share while a job runs.
struct TJob {
  std::atomic<bool> Cancel{false};
  // Progress, in units of the work's own choosing; Total 0: not known yet.
  std::atomic<std::int64_t> Done{0};
  std::atomic<std::int64_t> Total{0};
};

class TJobRunner : public QObject {
  Q_OBJECT
 public:
  using TWork = std::function<void(TJob& Job)>;
  // The error the work threw (null: it returned).
  using TEnd = std::function<void(std::exception_ptr Error)>;

  explicit TJobRunner(QObject* Parent = nullptr);
  ~TJobRunner() override;

  // Starts Work on the pool and End here once it has returned; false (and
  // nothing started) while a job runs or its ending has not run yet.
  bool Start(TWork Work, TEnd End);
  // As above, with a job of the caller's making (one that carries more
  // than progress: the pages made so far).
  bool Start(std::shared_ptr<TJob> Job, TWork Work, TEnd End);
  // A job runs, or its ending has not run yet.
  bool Running() const { return FRunning; }
  // The job under way (or the last one): its progress stays readable.
  const std::shared_ptr<TJob>& Job() const { return FJob; }
  // The work stops where it next looks at the flag; End still runs.
  void Cancel();
  // Cancels the job and drops its ending: the owner is going.
  void Abandon();

 signals:
  // The job's ending has run (after End).
  void Ended();

 private:
  void Finished();

  QFutureWatcher<void> FWatcher;
  std::shared_ptr<TJob> FJob = std::make_shared<TJob>();
  std::shared_ptr<std::exception_ptr> FError;
  TEnd FEnd;
  bool FRunning = false;
};

}  // namespace vyro
