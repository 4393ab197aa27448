// A streamed run's progress shown through a veltorw::Progress callback: for the length of one
// run, the process's progress UI (flash/progress_view.h) is a CallbackProgressUi over it.
#pragma once

#include <cstdint>
#include <memory>

#include "veltorw/veltorw.hpp"

namespace velto::api {

using veltorw::Progress;

class ScopedRunProgress {
 public:
  // An empty `progress` leaves the UI in force. REQUIRES: no run is in progress.
  explicit ScopedRunProgress(const Progress& progress);
  // Waits for the run's view to end (its last report reaches the callback; also without one),
  // drops a cancel asked for too late to act on, and puts the previous UI back.
  ~ScopedRunProgress();
  ScopedRunProgress(const ScopedRunProgress&) = delete;
  ScopedRunProgress& operator=(const ScopedRunProgress&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;  // null with no callback
};

// True on the view thread while it is in a Progress callback.
bool InProgressCallback();

}  // namespace velto::api
