// The portable dispatch layer over the table: name lookup, argument conversion and the call.
// Arguments are checked and converted in a first pass that changes nothing the caller owns; only
// when every argument is accepted are the caller's variables touched and the method entered.
#include <array>
#include <string_view>
#include <vector>

#include "control/control.h"
#include "control/dispatch_table.h"

namespace velto::control {
namespace {

constexpr VARTYPE kByRefVariant = VT_BYREF | VT_VARIANT;

char LowerAscii(char32_t c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c); }

// ASCII case-insensitive; any character outside ASCII must match exactly (none of our names has one).
template <typename Char>
bool SameName(const Char* text, size_t length, std::string_view name) {
  if (length != name.size()) return false;
  for (size_t i = 0; i < length; ++i) {
    const char32_t c = static_cast<char32_t>(text[i]);
    if (c > 0x7F || LowerAscii(c) != LowerAscii(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

template <typename Char>
const MethodInfo* FindByName(const Char* text, size_t length) {
  for (const MethodInfo& m : DispatchTable()) {
    if (SameName(text, length, m.name) || (m.dispatch_name && SameName(text, length, m.dispatch_name))) return &m;
  }
  return nullptr;
}

size_t OleLength(const OLECHAR* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

// One argument on its way to the method: the binding, and what the first pass prepared.
struct PreparedArg {
  BoundArg bound;
  VARIANT converted;            // a converted value: by-value number, or a by-reference temporary
  VARIANT* coerce_into = nullptr;  // a VT_BYREF|VT_VARIANT target to receive `converted` on commit
  bool owns_converted = false;  // `converted` is a temporary to clear after the call
};

// Converts to `vt` into `out` (left untouched on failure).
bool ConvertTo(VARIANT& out, const VARIANT& in, VARTYPE vt) {
  VARIANT tmp;
  VariantInit(&tmp);
  // The platform declares the source non-const (VARIANTARG*); it is only read.
  if (FAILED(VariantChangeType(&tmp, const_cast<VARIANT*>(&in), 0, vt))) return false;
  out = tmp;
  return true;
}

// The first pass for one argument: nothing the caller owns changes here.
bool Prepare(const ParamInfo& param, VARIANT* arg, PreparedArg& p) {
  VariantInit(&p.converted);
  if (!arg) return false;
  const VARTYPE vt = TravelType(param.type);

  if (param.type == ParamType::kVariant) {
    // One level of VT_BYREF|VT_VARIANT is followed: script hosts pass their variables that way.
    VARIANT* target = arg->vt == kByRefVariant ? arg->pvarVal : arg;
    if (!target) return false;
    p.bound.variant = target;
    p.bound.rule = param.rule;
    return true;
  }

  if (!param.by_ref) {
    if (!ConvertTo(p.converted, *arg, vt)) return false;
    if (vt == VT_I2) p.bound.short_value = p.converted.iVal;
    if (vt == VT_I4) p.bound.long_value = p.converted.lVal;
    return true;  // a number owns nothing: no clearing needed
  }

  // By reference: the caller's own variable where there is one of the declared type.
  VARIANT* variable = nullptr;  // the VARIANT whose value the reference points into
  if (arg->vt == (VT_BYREF | vt)) {
    if (!arg->byref) return false;
    if (vt == VT_I2) p.bound.short_ref = arg->piVal;
    if (vt == VT_I4) p.bound.long_ref = arg->plVal;
    if (vt == VT_BSTR) p.bound.bstr_ref = arg->pbstrVal;
    return true;
  }
  if (arg->vt == kByRefVariant) {
    variable = arg->pvarVal;
    if (!variable) return false;
    if (variable->vt != vt) {
      if (!ConvertTo(p.converted, *variable, vt)) return false;
      p.coerce_into = variable;  // committed after every argument passed
    }
  } else if (arg->vt & VT_BYREF) {
    // A reference to a variable of another type: the method's write could not reach it.
    return false;
  } else {
    // A value where a reference is declared: the method works on a temporary.
    if (!ConvertTo(p.converted, *arg, vt)) return false;
    p.owns_converted = true;
    variable = &p.converted;
  }
  if (vt == VT_I2) p.bound.short_ref = &variable->iVal;
  if (vt == VT_I4) p.bound.long_ref = &variable->lVal;
  if (vt == VT_BSTR) p.bound.bstr_ref = &variable->bstrVal;
  return true;
}

// The second pass: the caller's VT_BYREF|VT_VARIANT variables take the declared type.
void Commit(PreparedArg& p) {
  if (!p.coerce_into) return;
  VariantClear(p.coerce_into);
  *p.coerce_into = p.converted;  // the reference set up in Prepare already points here
  VariantInit(&p.converted);
}

void Release(PreparedArg& p) {
  if (p.owns_converted || p.coerce_into) VariantClear(&p.converted);
}

}  // namespace

const MethodInfo* FindMethodByName(std::string_view name) { return FindByName(name.data(), name.size()); }

HRESULT GetIDsOfNames(const OLECHAR* const* names, UINT count, DispId* ids) {
  if (!names || !ids || count == 0) return E_INVALIDARG;
  for (UINT i = 0; i < count; ++i) ids[i] = kDispIdUnknown;
  const MethodInfo* method = names[0] ? FindByName(names[0], OleLength(names[0])) : nullptr;
  if (!method) return DISP_E_UNKNOWNNAME;
  ids[0] = method->dispid;
  HRESULT hr = S_OK;
  for (UINT i = 1; i < count; ++i) {
    for (size_t k = 0; names[i] && k < method->params.size(); ++k) {
      if (SameName(names[i], OleLength(names[i]), method->params[k].name)) ids[i] = static_cast<DispId>(k);
    }
    if (ids[i] == kDispIdUnknown) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT Invoke(CVeltoRWCtrl& control, DispId dispid, std::span<VARIANT* const> args, VARIANT* result,
               UINT* arg_error) {
  const MethodInfo* method = FindMethod(dispid);
  if (!method) return DISP_E_MEMBERNOTFOUND;
  if (args.size() != method->params.size()) return DISP_E_BADPARAMCOUNT;

  std::array<PreparedArg, kMaxParams> prepared{};
  const size_t n = args.size();
  for (size_t i = 0; i < n; ++i) {
    if (!Prepare(method->params[i], args[i], prepared[i])) {
      for (size_t k = 0; k <= i; ++k) Release(prepared[k]);
      if (arg_error) *arg_error = static_cast<UINT>(i);
      return DISP_E_TYPEMISMATCH;
    }
  }
  for (size_t i = 0; i < n; ++i) Commit(prepared[i]);

  std::array<BoundArg, kMaxParams> bound{};
  for (size_t i = 0; i < n; ++i) bound[i] = prepared[i].bound;
  const short code = method->call(control, bound.data());
  for (size_t i = 0; i < n; ++i) Release(prepared[i]);

  if (result) {
    VariantClear(result);
    if (method->returns == ReturnType::kShort) {
      result->vt = VT_I2;
      result->iVal = code;
    }
  }
  return S_OK;
}

HRESULT Invoke(CVeltoRWCtrl& control, DispId dispid, std::span<VARIANT> args, VARIANT* result, UINT* arg_error) {
  std::vector<VARIANT*> pointers;
  for (VARIANT& v : args) pointers.push_back(&v);
  return Invoke(control, dispid, std::span<VARIANT* const>(pointers), result, arg_error);
}

HRESULT InvokeReversed(CVeltoRWCtrl& control, DispId dispid, VARIANT* rgvarg, UINT count, VARIANT* result,
                       UINT* arg_error) {
  std::vector<VARIANT*> in_order;
  for (UINT i = count; i > 0; --i) in_order.push_back(&rgvarg[i - 1]);
  UINT index = 0;
  const HRESULT hr = Invoke(control, dispid, std::span<VARIANT* const>(in_order), result, &index);
  if (hr == DISP_E_TYPEMISMATCH && arg_error) *arg_error = count - 1 - index;
  return hr;
}

}  // namespace velto::control
