// The shared control of the process's veltorw.Control objects (see shared_control.h).
#include "python/src/shared_control.h"

#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

#include "bus/adapter.h"
#include "control/control.h"

namespace velto::python {
namespace {

// Lock order: `calls` before `members`. A member that ends takes only `members`, so it never
// waits for a call (it may end inside a progress callback, while a run holds `calls`); the last
// one cannot be ended during a call, as any call keeps its own object alive.
struct SharedState {
  std::mutex calls;    // one control call at a time; an explicit close waits for the one in progress
  std::mutex members;  // joins and leaves in turn, so a closing last member is not overtaken by an open
  size_t count = 0;    // guarded by `members`
  // Exists while count > 0. Made and destroyed under `members`; a joined member uses it under
  // `calls`, which no destruction overlaps, as the last member is not in a call.
  std::unique_ptr<control::CVeltoRWCtrl> control;
  // The process that made `control` while it exists, else 0; read without a lock. A child made by
  // fork inherits the instance, but not the threads or the exclusive link behind it, and its
  // locks may be held by a thread it lacks.
  std::atomic<pid_t> owner{0};
};

SharedState& Shared() {
  // Lives for the process: a Control may end during the interpreter's shutdown.
  static auto* state = new SharedState;
  return *state;
}

}  // namespace

ControlShare::ControlShare() {
  if (InForkedChild()) {
    joined_ = true;  // of the parent's instance, whose calls raise here
    return;
  }
  SharedState& shared = Shared();
  py::gil_scoped_release release;  // a leaving last member may hold `members` while it saves a board
  std::lock_guard<std::mutex> members(shared.members);
  if (shared.count++ == 0) {
    shared.control = std::make_unique<control::CVeltoRWCtrl>();
    shared.owner = ::getpid();
  }
  joined_ = true;
}

bool ControlShare::InForkedChild() {
  const pid_t owner = Shared().owner.load();
  return owner != 0 && owner != ::getpid();
}

ControlShare::~ControlShare() {
  if (!joined_) return;
  if (InForkedChild()) return;  // the board is the parent's: left alone
  SharedState& shared = Shared();
  py::gil_scoped_release release;  // CloseDevice may save an emulated board's state
  std::lock_guard<std::mutex> members(shared.members);
  joined_ = false;
  // The instance's destructor closes the board: only once no member holds it.
  if (--shared.count == 0) {
    shared.control.reset();
    shared.owner = 0;
  }
}

void ControlShare::Close() {
  if (InForkedChild()) {
    joined_ = false;  // the board is the parent's: neither closed nor waited for
    return;
  }
  SharedState& shared = Shared();
  py::gil_scoped_release release;
  std::lock_guard<std::mutex> calls(shared.calls);
  std::lock_guard<std::mutex> members(shared.members);
  if (!joined_) return;
  joined_ = false;
  if (--shared.count == 0) {
    shared.control.reset();
    shared.owner = 0;
  } else {
    (void)bus::CloseDevice();  // as the control's destructor does: the result is not the caller's
  }
}

ControlShare::Call ControlShare::BeginCall() {
  SharedState& shared = Shared();
  if (joined_ && InForkedChild()) {
    throw std::runtime_error("the board was opened by process " + std::to_string(shared.owner.load()) +
                             ", which this process was forked from: its connection cannot be used here "
                             "(use the board in that process, or in one started afresh)");
  }
  Call call;
  call.lock_ = std::unique_lock<std::mutex>(shared.calls, std::defer_lock);
  {
    py::gil_scoped_release release;
    call.lock_.lock();
  }
  if (joined_) call.control_ = shared.control.get();
  return call;
}

}  // namespace velto::python
