// Python values to and from the automation arguments of one call. The rules depend only on a
// parameter's declared type and array form, so every method of the dispatch table is converted
// the same way; the control's own Invoke then applies the same conversions COM does.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "automation/automation.h"
#include "automation/call_arguments.h"
#include "control/dispatch_table.h"

namespace velto::python {

namespace py = pybind11;

// The declared type of a parameter, as the module sees it.
enum class ArgKind {
  kShort,    // 16-bit integer (enumerations travel as this too)
  kLong,     // 32-bit integer
  kBstr,     // text
  kVariant,  // a one-dimensional array (or anything the host puts in a VARIANT)
};

struct ArgSpec {
  std::string name;
  ArgKind kind = ArgKind::kShort;
  VARTYPE travel = VT_I2;  // the VARTYPE the control's dispatch declares for it
  bool byref = false;
  control::ArrayForm form = control::ArrayForm::kBytes;  // kVariant only
  bool names_file = false;                               // kBstr only: a file name (str or path)
  control::ValueRange carried{};                         // what the adapter carries as given
};

// Converts each Python value to the automation argument of its parameter, in parameter order,
// into an empty call builder: the argument VARIANTs handed to Invoke and the variables
// by-reference arguments point at. Throws py::type_error (py::value_error for unusable content)
// naming the parameter, so a bad argument is refused before the control is entered. Needs the
// GIL; the VARIANTs themselves may be used without it.
void BuildArguments(const std::vector<ArgSpec>& specs, const py::sequence& values,
                    automation::CallArguments& arguments);
// The by-reference values after the call, in parameter order, as Python values.
py::list ByRefValues(const std::vector<ArgSpec>& specs, const automation::CallArguments& arguments);

// A VARIANT's content as a Python value: integers, str, bytes for byte arrays, a list of ints for
// word arrays, None for an empty VARIANT. Follows one reference.
py::object VariantToPython(const VARIANT& value);

}  // namespace velto::python
