// Streamed runs from Python: the callback view and the signal watch (see callback_progress.h).
#include "python/src/callback_progress.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "flash/progress_dialog.h"
#include "flash/progress_view.h"

namespace velto::python {
namespace {

// The Python side of the one run in progress. Guarded by g_link_mutex; its Python objects are
// touched only under the GIL.
struct PythonLink {
  py::object callback;
  py::object error;  // what the callback raised
  bool cancel_asked = false;  // the callback raised
  bool called = false;
  int32_t last_received = 0;
};

// The view thread may outlive the run by a poll; it reaches Python only through this pointer,
// which the run clears before it returns, so no callback runs after the call has ended.
std::mutex g_link_mutex;
PythonLink* g_link = nullptr;

// Set on the view thread around the callback, which may call back into the module.
thread_local bool t_in_callback = false;

struct InCallback {
  InCallback() { t_in_callback = true; }
  ~InCallback() { t_in_callback = false; }
  InCallback(const InCallback&) = delete;
  InCallback& operator=(const InCallback&) = delete;
};

// The exception Python has set, as an object with its traceback; clears it.
py::object FetchException() {
  PyObject *type = nullptr, *value = nullptr, *trace = nullptr;
  PyErr_Fetch(&type, &value, &trace);
  PyErr_NormalizeException(&type, &value, &trace);
  if (trace != nullptr && value != nullptr) PyException_SetTraceback(value, trace);
  Py_XDECREF(type);
  Py_XDECREF(trace);
  return value ? py::reinterpret_steal<py::object>(value) : py::none();
}

// On the view thread, at every poll. Calls back when the count has moved (and once at the
// start); an exception from the callback asks to cancel.
bool ReportToPython(int32_t received, int32_t total) {
  std::lock_guard<std::mutex> lock(g_link_mutex);
  PythonLink* link = g_link;
  if (link == nullptr) return false;
  // Asked once, asked until the view closes (a view's first report cannot cancel by itself).
  if (link->cancel_asked) return true;
  if (link->called && received == link->last_received) return false;
  link->called = true;
  link->last_received = received;
  py::gil_scoped_acquire gil;
  try {
    InCallback in_callback;
    link->callback(received, total);
  } catch (py::error_already_set& raised) {
    raised.restore();
    link->error = FetchException();
    link->cancel_asked = true;
  }
  return link->cancel_asked;
}

// On the engine's thread: the end-of-run message ("Expected = %d, Recd = %d") on Python's stderr,
// where a script's own output goes.
void MessageToPython(const std::string& text) {
  py::gil_scoped_acquire gil;
  try {
    py::module_::import("sys").attr("stderr").attr("write")(text + "\n");
  } catch (py::error_already_set&) {
    PyErr_Clear();  // a closed stderr must not stop the run's result from reaching the caller
  }
}

flash::ProgressUi& PythonProgressUi() {
  // Lives for the process: a view thread may still hold on to it after a run.
  static auto* ui = new flash::CallbackProgressUi(ReportToPython, MessageToPython);
  return *ui;
}

constexpr auto kSignalPoll = std::chrono::milliseconds(flash::kProgressPollMs);

}  // namespace

bool InProgressCallback() { return t_in_callback; }

RunInterruption RunStreamed(const std::function<void()>& call, const py::object& progress) {
  PythonLink link;
  link.callback = progress;
  link.error = py::none();
  RunInterruption interruption{py::none(), py::none()};

  flash::ProgressUi* previous_ui = &flash::CurrentProgressUi();
  if (!progress.is_none()) {
    flash::SetProgressUi(&PythonProgressUi());
    std::lock_guard<std::mutex> lock(g_link_mutex);
    g_link = &link;
  }

  std::mutex done_mutex;
  std::condition_variable done_changed;
  bool done = false;
  {
    py::gil_scoped_release release;
    // The run goes to a worker so that this thread, the one Python delivers signals to, can look
    // for Ctrl-C while the control blocks.
    std::thread worker([&] {
      call();
      std::lock_guard<std::mutex> lock(done_mutex);
      done = true;
      done_changed.notify_all();
    });
    std::unique_lock<std::mutex> lock(done_mutex);
    while (!done_changed.wait_for(lock, kSignalPoll, [&] { return done; })) {
      lock.unlock();
      {
        py::gil_scoped_acquire gil;
        if (PyErr_CheckSignals() != 0) {
          py::object raised = FetchException();
          if (interruption.signal_error.is_none()) {
            interruption.signal_error = raised;
            flash::RequestCancel();
          }
        }
      }
      lock.lock();
    }
    lock.unlock();
    worker.join();
    // The view ends within a poll of the run's stop flag; waiting for it lets its last report
    // (the final count) reach the callback before the link closes.
    flash::JoinProgressDialog();
    // A cancel asked for after the run's view had closed (or before any opened) must not carry
    // over to the next run.
    flash::TakeCancelRequest();
    std::lock_guard<std::mutex> link_lock(g_link_mutex);
    g_link = nullptr;
  }
  flash::SetProgressUi(previous_ui);
  interruption.callback_error = link.error;
  return interruption;
}

}  // namespace velto::python
