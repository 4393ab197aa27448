// Small VARIANT builders for the dispatch tests; each owns what it holds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "automation/automation.h"
#include "automation/owned_variant.h"

namespace velto::control::testing {

// Builds the arguments that the dispatch tests pass to Invoke and keeps them alive during the
// call. Each Var factory sets a type tag together with the union field that belongs to it, and the
// by-reference ones store only a pointer, so their target must outlive the call. Args takes
// ownership of the Vars in parameter order and keeps a parallel list of raw pointers for Invoke.
class Var {
 public:
  Var() = default;
  // A member-wise copy would bind `v` to the source's VARIANT instead of the copy's own.
  Var(const Var&) = delete;
  Var& operator=(const Var&) = delete;

  static std::unique_ptr<Var> I2(SHORT value) { auto x = std::make_unique<Var>(); x->v.vt = VT_I2; x->v.iVal = value; return x; }
  static std::unique_ptr<Var> I4(LONG value) { auto x = std::make_unique<Var>(); x->v.vt = VT_I4; x->v.lVal = value; return x; }
  static std::unique_ptr<Var> R8(double value) { auto x = std::make_unique<Var>(); x->v.vt = VT_R8; x->v.dblVal = value; return x; }
  static std::unique_ptr<Var> Str(const std::u16string& text) {
    auto x = std::make_unique<Var>();
    x->v.vt = VT_BSTR;
    // The length is passed explicitly, so embedded nulls survive.
    x->v.bstrVal = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()));
    return x;
  }
  static std::unique_ptr<Var> Bytes(const std::vector<uint8_t>& bytes) {
    auto x = std::make_unique<Var>();
    x->v.vt = VT_ARRAY | VT_UI1;
    x->v.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    for (size_t i = 0; i < bytes.size(); ++i) static_cast<uint8_t*>(x->v.parray->pvData)[i] = bytes[i];
    return x;
  }
  // VT_BYREF|VT_VARIANT pointing at `target` (not owned).
  static std::unique_ptr<Var> RefTo(VARIANT* target) { auto x = std::make_unique<Var>(); x->v.vt = VT_BYREF | VT_VARIANT; x->v.pvarVal = target; return x; }
  static std::unique_ptr<Var> RefI2(SHORT* target) { auto x = std::make_unique<Var>(); x->v.vt = VT_BYREF | VT_I2; x->v.piVal = target; return x; }
  static std::unique_ptr<Var> RefI4(LONG* target) { auto x = std::make_unique<Var>(); x->v.vt = VT_BYREF | VT_I4; x->v.plVal = target; return x; }
  static std::unique_ptr<Var> RefBstr(BSTR* target) { auto x = std::make_unique<Var>(); x->v.vt = VT_BYREF | VT_BSTR; x->v.pbstrVal = target; return x; }

  std::vector<uint8_t> ArrayBytes() const {
    std::vector<uint8_t> out;
    // Any other type, or a null array, reads as no bytes.
    if (v.vt != (VT_ARRAY | VT_UI1) || !v.parray) return out;
    const auto* data = static_cast<const uint8_t*>(v.parray->pvData);
    out.assign(data, data + v.parray->rgsabound[0].cElements);
    return out;
  }

  // Must stay declared before `v`, whose initializer calls owned.get().
  automation::OwnedVariant owned;  // releases whatever `v` holds at the end
  VARIANT& v = *owned.get();
};

// Arguments in parameter order, owned; Ptrs() is what Invoke takes.
class Args {
 public:
  Args& Add(std::unique_ptr<Var> v) {
    vars_.push_back(std::move(v));
    // Points into the heap-allocated Var, so it stays valid when vars_ grows and moves its
    // unique_ptrs.
    ptrs_.push_back(&vars_.back()->v);
    return *this;
  }
  // Changeable on purpose: a test can swap in a pointer to its own VARIANT or null, while
  // operator[] still reaches the owned one.
  std::vector<VARIANT*>& Ptrs() { return ptrs_; }
  VARIANT& operator[](size_t i) { return vars_[i]->v; }

 private:
  std::vector<std::unique_ptr<Var>> vars_;
  std::vector<VARIANT*> ptrs_;
};

// Reads the stored length rather than stopping at a null character; a null BSTR gives empty text.
inline std::u16string Text(BSTR b) { return b ? std::u16string(reinterpret_cast<const char16_t*>(b), SysStringLen(b)) : u""; }

}  // namespace velto::control::testing
