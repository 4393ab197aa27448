// The call-argument builder: one owned VARIANT per argument, and a reference to it where the
// parameter is by reference.
#include "automation/call_arguments.h"

namespace velto::automation {

OwnedVariant& CallArguments::Add(VARTYPE vt, bool by_ref) {
  OwnedVariant& value = owned_.emplace_back();
  values_.push_back(&value);
  if (!by_ref) {
    arguments_.push_back(value.get());
    return value;
  }
  VARIANT& reference = references_.emplace_back();
  VariantInit(&reference);
  VARIANT* variable = value.get();
  switch (vt) {
    case VT_I2:
      value.SetShort(0);
      reference.piVal = &variable->iVal;
      break;
    case VT_I4:
      value.SetLong(0);
      reference.plVal = &variable->lVal;
      break;
    case VT_BSTR:
      value.SetBstr(nullptr);
      reference.pbstrVal = &variable->bstrVal;
      break;
    default:
      vt = VT_VARIANT;
      reference.pvarVal = variable;
      break;
  }
  reference.vt = VT_BYREF | vt;
  arguments_.push_back(&reference);
  return value;
}

}  // namespace velto::automation
