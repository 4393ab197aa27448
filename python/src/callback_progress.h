// The progress view of streamed runs started from Python: calls the caller's
// progress(received, total) on the view thread under the GIL, and turns an exception raised in
// it into the run's Cancel. Also runs such a call off the Python thread, so Ctrl-C is seen.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>

namespace velto::python {

namespace py = pybind11;

// What stopped a run from the Python side, reported once the run has returned.
struct RunInterruption {
  py::object callback_error;  // the exception the progress callback raised, or None
  py::object signal_error;    // the exception a signal handler raised (KeyboardInterrupt), or None
};

// Runs `call` (which must not touch Python) on a worker thread while the calling thread, with the
// GIL released, watches for signals every poll period; the progress callback (None for the
// default view) is called on the view thread. A signal handler's exception or the callback's
// exception asks the run to cancel; both are returned, not raised, so the caller can first collect
// the run's result. REQUIRES: the GIL is held; one streamed run at a time (as in the control).
RunInterruption RunStreamed(const std::function<void()>& call, const py::object& progress);

// True on the view thread while it is in the progress callback.
bool InProgressCallback();

}  // namespace velto::python
