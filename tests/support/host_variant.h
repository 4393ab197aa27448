// A VARIANT array as a host hands it over (bounds, element type, held directly or by reference,
// storage that cannot be locked), for the tests of the host interface's array rules.
#pragma once

#include <algorithm>
#include <memory>

#include "automation/automation.h"
#include "automation/owned_variant.h"
#include "tests/support/scripted_driver.h"

namespace velto::testing {

// A VARIANT as a host hands it over, held by the owner that releases it.
class HostVariant {
 public:
  HostVariant() = default;
  ~HostVariant() {
    // A test may leave its array locked out; the owner then frees it all the same.
    const VARIANT& v = *owned_;
    if (v.vt & VT_ARRAY && !(v.vt & VT_BYREF) && v.parray) v.parray->cLocks = 0;
    if (owned_.referenced()) owned_.referenced()->cLocks = 0;
  }
  HostVariant(const HostVariant&) = delete;
  HostVariant& operator=(const HostVariant&) = delete;

  // An array of `element` with bounds lower .. lower + bytes.size() - 1 holding `bytes`.
  static std::unique_ptr<HostVariant> Of(const Bytes& bytes, VARTYPE element = VT_UI1, LONG lower = 0) {
    auto h = std::make_unique<HostVariant>();
    h->owned_.AdoptArray(Make(element, lower, bytes), element);
    return h;
  }
  static std::unique_ptr<HostVariant> Sized(size_t count, VARTYPE element = VT_UI1, LONG lower = 0) {
    return Of(Bytes(count, 0xEE), element, lower);
  }
  static std::unique_ptr<HostVariant> ByRef(const Bytes& bytes) {
    auto h = std::make_unique<HostVariant>();
    h->owned_.AdoptArrayByRef(Make(VT_UI1, 0, bytes), VT_UI1);
    return h;
  }
  static std::unique_ptr<HostVariant> Text(const char16_t* text) {
    auto h = std::make_unique<HostVariant>();
    h->owned_.SetBstr(SysAllocString(text));
    return h;
  }
  static std::unique_ptr<HostVariant> Empty() { return std::make_unique<HostVariant>(); }

  VARIANT& v() { return *owned_.get(); }
  VARIANT* p() { return owned_.get(); }
  // The array it holds, through its reference where it has one.
  SAFEARRAY* array() const { return (owned_->vt & VT_BYREF) ? owned_.referenced() : owned_->parray; }
  // Makes every further lock of its array fail.
  void LockOut() { array()->cLocks = 0xFFFF; }

  // Elements of its array, or empty when it holds none.
  Bytes Elements() const {
    SAFEARRAY* a = array();
    if (!(owned_->vt & VT_ARRAY) || !a) return {};
    const uint8_t* data = static_cast<const uint8_t*>(a->pvData);
    return {data, data + a->rgsabound[0].cElements * a->cbElements};
  }
  LONG Lower() const {
    LONG lower = -99;
    SafeArrayGetLBound(array(), 1, &lower);
    return lower;
  }

 private:
  static SAFEARRAY* Make(VARTYPE element, LONG lower, const Bytes& bytes) {
    SAFEARRAY* a = SafeArrayCreateVector(element, lower, static_cast<ULONG>(bytes.size()));
    if (!bytes.empty()) std::copy(bytes.begin(), bytes.end(), static_cast<uint8_t*>(a->pvData));
    return a;
  }

  automation::OwnedVariant owned_;
};

}  // namespace velto::testing
