// The arguments of one call through a dispatch layer, in parameter order, as a host builds them:
// a by-value argument is a VARIANT of its own; a by-reference one is a reference (VT_BYREF|type)
// to a variable this builder keeps, which the method may write and the host reads back after the
// call. The front ends differ only in where a value comes from (text, a Python object); they fill
// the VARIANT Add returns and leave the wiring here.
#pragma once

#include <cstddef>
#include <deque>
#include <span>
#include <vector>

#include "automation/automation.h"
#include "automation/owned_variant.h"

namespace velto::automation {

class CallArguments {
 public:
  CallArguments() = default;
  CallArguments(const CallArguments&) = delete;
  CallArguments& operator=(const CallArguments&) = delete;

  // Adds the next argument of declared type `vt` (VT_I2, VT_I4, VT_BSTR or VT_VARIANT) and
  // returns the VARIANT to fill: for a by-value argument the argument itself, for a by-reference
  // one the variable it refers to. A by-reference number or BSTR starts as its type with 0 (a
  // null BSTR) and must keep that type: fill it with the setter of `vt` or leave it.
  OwnedVariant& Add(VARTYPE vt, bool by_ref);

  // What Invoke takes, in parameter order; valid while this builder lives.
  std::span<VARIANT* const> Arguments() const { return arguments_; }
  size_t size() const { return arguments_.size(); }
  // Argument i's value after the call: the variable of a by-reference argument, else the
  // argument itself.
  const VARIANT& Value(size_t i) const { return **values_[i]; }

 private:
  std::deque<OwnedVariant> owned_;   // the by-value arguments and the variables; stable addresses
  std::deque<VARIANT> references_;   // the VT_BYREF arguments, pointing into `owned_`
  std::vector<VARIANT*> arguments_;
  std::vector<const OwnedVariant*> values_;
};

}  // namespace velto::automation
