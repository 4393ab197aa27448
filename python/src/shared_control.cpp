// A veltorw.Control's membership of the shared connection, with the GIL released around each wait
// (see shared_control.h).
#include "python/src/shared_control.h"

namespace velto::python {

ControlShare::ControlShare() {
  py::gil_scoped_release release;  // a leaving last member may hold the connection while it saves a board
  member_.emplace();
}

ControlShare::~ControlShare() {
  py::gil_scoped_release release;  // CloseDevice may save an emulated board's state
  member_.reset();
}

void ControlShare::Close() {
  py::gil_scoped_release release;
  member_->Close();
}

api::ConnectionCall ControlShare::BeginCall() {
  py::gil_scoped_release release;
  return member_->BeginCall();
}

}  // namespace velto::python
