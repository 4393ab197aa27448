// The methods of the control as the Python module sees them, read from the control's dispatch
// table, and one call of any of them through the control's portable Invoke.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "python/src/convert.h"
#include "python/src/shared_control.h"

namespace velto::python {

struct MethodSpec {
  int dispid = 0;
  std::vector<std::string> names;  // the type library's name first, then the other, if any
  std::vector<ArgSpec> args;
  std::vector<std::string> type_names;  // each parameter's declared type, for documentation
  bool returns_result = true;           // false for the methods that return nothing
  bool streamed = false;                // a programming or read-back run: progress and Cancel
  bool loads_image = false;             // reads an S-record file: reports where its load stopped
  bool compares = false;                // its kCompareMismatch means "the target differs"
};

// Every row of the dispatch table, in table order.
const std::vector<MethodSpec>& Methods();
const MethodSpec* FindMethod(int dispid);

// One veltorw.Control: a member of the process's shared control (shared_control.h). Its end
// closes the board only when it is the last member; Close closes it for all.
class ControlHandle {
 public:
  // Calls the method `dispid` with `values`, one per parameter (None where a by-reference value
  // starts from its default). Returns (result, [by-reference values], callback_error,
  // signal_error, report); the result is None for a method that returns nothing, and the report
  // (method_report.h) is None but for a method that loads an S-record image. A value the method
  // cannot take raises TypeError (OverflowError for a number out of range) before anything is sent.
  // A call from a progress callback raises RuntimeError: the run it reports on holds the control.
  py::tuple Call(int dispid, const py::sequence& values, const py::object& progress);
  void Close();

 private:
  ControlShare share_;
};

}  // namespace velto::python
