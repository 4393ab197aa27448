// The methods of the control as the Python module sees them, read from the control's dispatch
// table, and one call of any of them through the control's portable Invoke.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <vector>

#include "python/src/convert.h"

namespace velto::control {
class CVeltoRWCtrl;
}

namespace velto::python {

struct MethodSpec {
  int dispid = 0;
  std::vector<std::string> names;  // the type library's name first, then the other, if any
  std::vector<ArgSpec> args;
  std::vector<std::string> type_names;  // each parameter's declared type, for documentation
  bool returns_result = true;           // false for the methods that return nothing
  bool streamed = false;                // a programming or read-back run: progress and Cancel
};

// Every row of the dispatch table, in table order.
const std::vector<MethodSpec>& Methods();
const MethodSpec* FindMethod(int dispid);

// One instance of the control for Python. Destroying it (Destroy or the Python object's end)
// closes the adapter connection, as the control's destructor does.
class ControlHandle {
 public:
  ControlHandle();
  ~ControlHandle();
  // Calls the method `dispid` with `values`, one per parameter (None where a by-reference value
  // starts from its default). Returns (result, [by-reference values], callback_error,
  // signal_error); the result is None for a method that returns nothing. A value the method
  // cannot take raises TypeError (OverflowError for a number out of range) before anything is sent.
  py::tuple Call(int dispid, const py::sequence& values, const py::object& progress);
  void Destroy();

 private:
  std::unique_ptr<control::CVeltoRWCtrl> control_;
};

}  // namespace velto::python
