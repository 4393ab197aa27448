// A veltorw.Control's membership of the process's one control connection (api/src/shared_control.h),
// which every front end in the process shares, and so the one board connection. The instance is
// destroyed, which closes the board, when the last member leaves; a member that leaves while others
// remain leaves the board open for them. An explicit close by any member closes the board for all
// (as CloseDevice does); the remaining members may open one again.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>

#include "api/src/shared_control.h"

namespace velto::python {

namespace py = pybind11;

// One member, from its construction until it leaves (Close, or its end). Every wait for a lock
// happens with the GIL released, so a thread holding a lock can always take the GIL (a streamed
// run's progress callback does). REQUIRES (every function): the GIL is held.
class ControlShare {
 public:
  ControlShare();
  ~ControlShare();
  ControlShare(const ControlShare&) = delete;
  ControlShare& operator=(const ControlShare&) = delete;

  // Leaves and closes the board for every member; waits for a call in progress on another thread.
  // Later calls do nothing. In a forked child it returns at once and the parent's board stays open.
  void Close();

  // The right to call the control, one call at a time across the process; its control is null when
  // this member has left. Raises RuntimeError in a process forked from the one that made the
  // shared instance: a child that used it would read another process's answers.
  api::ConnectionCall BeginCall();

 private:
  std::optional<api::ConnectionMember> member_;  // engaged from construction to the end
};

}  // namespace velto::python
