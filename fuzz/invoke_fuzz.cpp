// Fuzzes the argument conversion of the portable Invoke (and GetIDsOfNames). The input picks a
// method of the dispatch table, an argument count and, for each argument, a VARIANT of any form a
// host could pass (values, references to variables, references to VARIANTs, arrays of several
// element types, dimensions and bounds). The method runs against an emulated board in process.
// A refused call must leave every argument exactly as it was and send nothing.
//
// The streamed flash runs, packet scripts (file names from the input), the long adapter delays
// and the About box are not called: their argument forms are the same types as the others'.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "automation/automation.h"
#include "control/control.h"
#include "control/dispatch_table.h"
#include "fuzz/fuzz_support.h"

namespace {

namespace control = velto::control;

constexpr std::string_view kNotCalled[] = {"ProgramFromSrec", "ProgramFromSrecWithCfg", "CompareSrecWithCfg",
                                           "ProgramFlash",    "ReadFlash",              "BlastPackets",
                                           "Delay",           "AboutBox"};

void Check(bool ok, const char* what) { velto::fuzz::Check(ok, "invoke_fuzz", what); }

BSTR Text(velto::fuzz::Input& in) {
  std::vector<uint8_t> bytes = in.Bytes(in.Byte() % 24);
  std::u16string wide(bytes.begin(), bytes.end());
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

SAFEARRAY* Array(velto::fuzz::Input& in) {
  constexpr VARTYPE kElements[] = {VT_UI1, VT_I1, VT_I2, VT_I4, VT_UI4, VT_R8, VT_BSTR, VT_VARIANT};
  const uint8_t shape = in.Byte();
  const VARTYPE vt = kElements[shape % std::size(kElements)];
  SAFEARRAYBOUND bounds[2];
  const UINT dims = (shape & 0x80) ? 2 : 1;
  for (UINT d = 0; d < dims; ++d) {
    bounds[d].cElements = in.Byte() % 40;
    bounds[d].lLbound = static_cast<int8_t>(in.Byte());
  }
  SAFEARRAY* array = SafeArrayCreate(vt, dims, bounds);
  if (array == nullptr) return nullptr;
  if (vt != VT_BSTR && vt != VT_VARIANT) {
    size_t bytes = array->cbElements;
    for (UINT d = 0; d < dims; ++d) bytes *= bounds[d].cElements;
    std::vector<uint8_t> fill = in.Bytes(bytes);
    if (!fill.empty()) std::memcpy(array->pvData, fill.data(), fill.size());
  }
  if (shape & 0x40) SafeArrayLock(array);  // a locked array: the method must cope or refuse
  return array;
}

// One argument with the variables a reference may point at; addresses stay put in the array.
struct Slot {
  VARIANT arg;
  VARIANT inner;  // what a VT_BYREF|VT_VARIANT points at
  SHORT short_var = 0;
  LONG long_var = 0;
  BSTR bstr_var = nullptr;
  SAFEARRAY* array_var = nullptr;
  SAFEARRAY* locked = nullptr;  // unlocked again before cleanup
};

// A plain value VARIANT of a kind the input picks.
void Value(velto::fuzz::Input& in, VARIANT& v, Slot& slot) {
  VariantInit(&v);
  switch (in.Byte() % 12) {
    case 0: break;  // VT_EMPTY
    case 1: v.vt = VT_NULL; break;
    case 2: v.vt = VT_I2, v.iVal = static_cast<SHORT>(in.Word()); break;
    case 3: v.vt = VT_I4, v.lVal = static_cast<LONG>(in.Long()); break;
    case 4: v.vt = VT_BOOL, v.boolVal = (in.Byte() & 1) ? VARIANT_TRUE : VARIANT_FALSE; break;
    case 5: {
      v.vt = VT_R8;
      const uint64_t bits = in.Long() | (static_cast<uint64_t>(in.Long()) << 32);
      std::memcpy(&v.dblVal, &bits, sizeof bits);
      break;
    }
    case 6: v.vt = VT_BSTR, v.bstrVal = Text(in); break;
    case 7: v.vt = VT_UI1, v.bVal = in.Byte(); break;
    case 8: v.vt = VT_R4, v.fltVal = static_cast<FLOAT>(static_cast<int32_t>(in.Long())) / 16.0f; break;
    case 9: v.vt = VT_UI4, v.ulVal = in.Long(); break;
    case 10: v.vt = VT_ERROR, v.scode = static_cast<SCODE>(in.Long()); break;
    default: {
      const bool ints = in.Byte() & 1;
      v.vt = VT_ARRAY | (ints ? VT_I4 : VT_UI1);
      v.parray = Array(in);
      if (v.parray == nullptr) v.vt = VT_EMPTY;
      if (v.parray && v.parray->cLocks) slot.locked = v.parray;
      break;
    }
  }
}

void Build(velto::fuzz::Input& in, Slot& slot) {
  VariantInit(&slot.inner);
  switch (in.Byte() % 8) {
    case 0: slot.short_var = static_cast<SHORT>(in.Word()), slot.arg.vt = VT_BYREF | VT_I2, slot.arg.piVal = &slot.short_var; break;
    case 1: slot.long_var = static_cast<LONG>(in.Long()), slot.arg.vt = VT_BYREF | VT_I4, slot.arg.plVal = &slot.long_var; break;
    case 2: slot.bstr_var = Text(in), slot.arg.vt = VT_BYREF | VT_BSTR, slot.arg.pbstrVal = &slot.bstr_var; break;
    case 3: Value(in, slot.inner, slot), slot.arg.vt = VT_BYREF | VT_VARIANT, slot.arg.pvarVal = &slot.inner; break;
    case 4:
      slot.array_var = Array(in);
      if (slot.array_var && slot.array_var->cLocks) slot.locked = slot.array_var;
      slot.arg.vt = VT_BYREF | VT_ARRAY | VT_UI1, slot.arg.pparray = &slot.array_var;
      break;
    case 5: slot.arg.vt = VT_BYREF | VT_VARIANT, slot.arg.pvarVal = nullptr; break;  // a null reference
    default: Value(in, slot.arg, slot); break;
  }
}

void Release(Slot& slot) {
  if (slot.locked) SafeArrayUnlock(slot.locked);
  if (!(slot.arg.vt & VT_BYREF)) VariantClear(&slot.arg);
  VariantClear(&slot.inner);
  SysFreeString(slot.bstr_var);
  if (slot.array_var) SafeArrayDestroy(slot.array_var);
}

// The bytes a refused call must leave alone: each slot's VARIANTs and variables, and the array
// contents and BSTR texts they hold.
std::vector<uint8_t> Snapshot(const std::array<Slot, control::kMaxParams + 1>& slots, size_t n) {
  std::vector<uint8_t> out;
  auto add = [&out](const void* p, size_t size) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + size);
  };
  for (size_t i = 0; i < n; ++i) {
    const Slot& s = slots[i];
    add(&s.arg, sizeof s.arg);
    add(&s.inner, sizeof s.inner);
    add(&s.short_var, sizeof s.short_var);
    add(&s.long_var, sizeof s.long_var);
    add(&s.bstr_var, sizeof s.bstr_var);
    add(&s.array_var, sizeof s.array_var);
    for (const VARIANT* v : {&s.arg, &s.inner}) {
      if (v->vt == VT_BSTR && v->bstrVal) add(v->bstrVal, SysStringByteLen(v->bstrVal));
    }
    if (s.bstr_var) add(s.bstr_var, SysStringByteLen(s.bstr_var));
  }
  return out;
}

void FuzzNames(velto::fuzz::Input& in) {
  std::array<BSTR, 3> names{};
  std::array<const OLECHAR*, 3> pointers{};
  const UINT count = 1 + in.Byte() % 3;
  for (UINT i = 0; i < count; ++i) pointers[i] = names[i] = Text(in);
  std::array<control::DispId, 3> ids{};
  const HRESULT hr = control::GetIDsOfNames(pointers.data(), count, ids.data());
  if (ids[0] != control::kDispIdUnknown) {
    Check(control::FindMethod(ids[0]) != nullptr, "GetIDsOfNames gave a DISPID with no method");
  } else {
    Check(hr == DISP_E_UNKNOWNNAME, "an unknown name without DISP_E_UNKNOWNNAME");
  }
  for (BSTR name : names) SysFreeString(name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velto::fuzz::Input in(data, size);
  const uint8_t pick = in.Byte();
  if (pick == 0xFF) {
    FuzzNames(in);
    return 0;
  }
  const auto table = control::DispatchTable();
  const control::MethodInfo& method = table[pick % table.size()];
  for (std::string_view skipped : kNotCalled) {
    if (skipped == method.MethodName() || skipped == method.name) return 0;
  }
  const uint8_t shape = in.Byte();
  size_t count = method.params.size();
  if (shape & 0x80) count = shape % (control::kMaxParams + 2);  // a wrong count, now and then

  velto::fuzz::BoardLink link;
  control::CVeltoRWCtrl ctrl;
  std::array<Slot, control::kMaxParams + 1> slots;
  count = std::min(count, slots.size());
  for (size_t i = 0; i < count; ++i) {
    VariantInit(&slots[i].arg);
    Build(in, slots[i]);
  }
  const std::vector<uint8_t> before = Snapshot(slots, count);
  const uint64_t puts_before = link.puts();

  VARIANT result;
  VariantInit(&result);
  UINT arg_error = 0xFFFF;
  HRESULT hr;
  if (shape & 0x40) {
    // DISPPARAMS order: the last parameter first.
    std::vector<VARIANT> reversed;
    for (size_t i = count; i > 0; --i) reversed.push_back(slots[i - 1].arg);
    hr = control::InvokeReversed(ctrl, method.dispid, reversed.data(), static_cast<UINT>(count), &result, &arg_error);
    for (size_t i = 0; i < count; ++i) slots[count - 1 - i].arg = reversed[i];  // owned values may be replaced
  } else {
    std::vector<VARIANT*> args;
    for (size_t i = 0; i < count; ++i) args.push_back(&slots[i].arg);
    hr = control::Invoke(ctrl, method.dispid, args, &result, &arg_error);
  }

  if (hr != S_OK) {
    Check(hr == DISP_E_BADPARAMCOUNT || hr == DISP_E_TYPEMISMATCH, "an unexpected HRESULT");
    Check(count != method.params.size() || hr == DISP_E_TYPEMISMATCH, "BADPARAMCOUNT for the right count");
    Check(hr != DISP_E_TYPEMISMATCH || arg_error < count, "a type mismatch naming no argument");
    Check(link.puts() == puts_before, "a refused call sent packets");
    Check(Snapshot(slots, count) == before, "a refused call changed an argument");
    Check(result.vt == VT_EMPTY, "a refused call left a result");
  } else {
    Check(count == method.params.size(), "a call with the wrong count went through");
    Check(result.vt == (method.returns == control::ReturnType::kShort ? VT_I2 : VT_EMPTY), "a result of the wrong type");
  }
  VariantClear(&result);
  for (size_t i = 0; i < count; ++i) Release(slots[i]);
  return 0;
}
