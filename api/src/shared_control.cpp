// The shared control connection of the process's veltorw::Control objects (see shared_control.h).
#include "api/src/shared_control.h"

#include <cstddef>
#include <memory>
#include <stdexcept>

#include "api/src/run_progress.h"
#include "control/control.h"
#include "driver/install.h"

namespace velto::api {
namespace {

// Lock order: `calls` before `members`. A Control ends only when no call of its own runs, and the
// last one cannot end during another thread's call without breaking that call's REQUIRES.
struct Connection {
  std::mutex calls;    // one control call at a time
  std::mutex members;  // joins and leaves in turn
  size_t count = 0;    // guarded by `members`
  std::unique_ptr<velto::control::CVeltoRWCtrl> control;  // exists while count > 0
};

Connection& TheConnection() {
  // Lives for the process: a Control may end in another static object's destructor.
  static auto* connection = new Connection;
  return *connection;
}

}  // namespace

void JoinConnection() {
  Connection& c = TheConnection();
  std::lock_guard<std::mutex> members(c.members);
  if (c.count++ == 0) {
    velto::driver::InstallAsDefault();
    c.control = std::make_unique<velto::control::CVeltoRWCtrl>();
  }
}

void LeaveConnection() {
  Connection& c = TheConnection();
  std::lock_guard<std::mutex> members(c.members);
  if (--c.count == 0) c.control.reset();  // the control's destructor closes the board
}

ConnectionCall BeginConnectionCall() {
  if (InProgressCallback()) {
    throw std::logic_error("veltorw: a control method called from a progress callback (its run holds the control)");
  }
  Connection& c = TheConnection();
  std::unique_lock<std::mutex> calls(c.calls);
  std::lock_guard<std::mutex> members(c.members);
  return ConnectionCall(std::move(calls), *c.control);
}

}  // namespace velto::api
