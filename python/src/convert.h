// Python values to and from the automation arguments of one call. The rules depend only on a
// parameter's declared type, so every method of the dispatch table is converted the same way;
// the control's own Invoke then applies the same conversions COM does.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <vector>

#include "automation/automation.h"

namespace velto::python {

namespace py = pybind11;

// The declared type of a parameter, as the module sees it.
enum class ArgKind {
  kShort,    // 16-bit integer (enumerations travel as this too)
  kLong,     // 32-bit integer
  kBstr,     // text
  kVariant,  // a one-dimensional array (or anything the host puts in a VARIANT)
};

// How an array parameter wants its VARIANT to hold the array.
enum class ArrayForm {
  kBytes,          // VT_ARRAY|VT_UI1, held directly
  kWords,          // VT_ARRAY|VT_UI4: 4-byte words (the instruction-flash block)
  kBytesByRef,     // VT_BYREF|VT_ARRAY|VT_UI1: the array held by reference (GetPacket's buffer)
};

struct ArgSpec {
  std::string name;
  ArgKind kind = ArgKind::kShort;
  bool byref = false;
  ArrayForm form = ArrayForm::kBytes;  // kVariant only
};

// The VARIANTs of one call: the argument VARIANTs handed to Invoke (in parameter order) and the
// storage that by-reference arguments point at. Building it converts every Python value and
// throws py::type_error (py::value_error for unusable content) naming the parameter, so a bad
// argument is refused before the control is entered. Needs the GIL to build and to read back;
// the VARIANTs themselves may be used without it.
class CallArguments {
 public:
  CallArguments(const std::vector<ArgSpec>& specs, const py::sequence& values);
  ~CallArguments();
  CallArguments(const CallArguments&) = delete;
  CallArguments& operator=(const CallArguments&) = delete;

  VARIANT* arguments() { return arguments_.data(); }
  size_t count() const { return arguments_.size(); }
  // The by-reference values after the call, in parameter order, as Python values.
  py::list ByRefValues() const;

 private:
  struct Slot;
  const std::vector<ArgSpec>& specs_;
  std::vector<VARIANT> arguments_;
  std::vector<std::unique_ptr<Slot>> slots_;  // by-reference storage; stable addresses
};

// A VARIANT's content as a Python value: integers, str, bytes for byte arrays, a list of ints for
// word arrays, None for an empty VARIANT. Follows one reference.
py::object VariantToPython(const VARIANT& value);

}  // namespace velto::python
