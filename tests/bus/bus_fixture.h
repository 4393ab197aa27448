// Shared fixture of the bus tests: a scripted driver on a virtual clock, host-style VARIANT
// arrays, and the error-answer cases every answering method maps the same way.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "automation/automation.h"
#include "automation/owned_variant.h"
#include "link/wire.h"
#include "platform/clock.h"
#include "tests/support/scripted_driver.h"

namespace velto::bus::testing {

using velto::testing::Bytes;
using velto::testing::ErrorAnswer;
using velto::testing::Hex;
using velto::testing::Packet;
using velto::testing::ScriptedDriver;
using velto::testing::ToHex;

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
  static std::unique_ptr<HostVariant> Of(const testing::Bytes& bytes, VARTYPE element = VT_UI1, LONG lower = 0) {
    auto h = std::make_unique<HostVariant>();
    h->owned_.AdoptArray(Make(element, lower, bytes), element);
    return h;
  }
  static std::unique_ptr<HostVariant> Sized(size_t count, VARTYPE element = VT_UI1, LONG lower = 0) {
    return Of(testing::Bytes(count, 0xEE), element, lower);
  }
  static std::unique_ptr<HostVariant> ByRef(const testing::Bytes& bytes) {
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
  testing::Bytes Elements() const {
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
  static SAFEARRAY* Make(VARTYPE element, LONG lower, const testing::Bytes& bytes) {
    SAFEARRAY* a = SafeArrayCreateVector(element, lower, static_cast<ULONG>(bytes.size()));
    if (!bytes.empty()) std::copy(bytes.begin(), bytes.end(), static_cast<uint8_t*>(a->pvData));
    return a;
  }

  automation::OwnedVariant owned_;
};

// Every test runs on a virtual clock with a scripted driver installed.
class BusTest : public ::testing::Test {
 protected:
  platform::VirtualClock clock_;
  ScriptedDriver driver_{&clock_};
};

// The error-answer map of single transactions: adapter code -> result code.
struct ErrorCase {
  uint8_t adapter_code;
  short result;
};
inline const ErrorCase kErrorCases[] = {{0x91, 3}, {0x92, 260}, {0x93, 772}, {0x94, 260}, {0x95, 5}, {0x80, 6}, {0x96, 6}};

}  // namespace velto::bus::testing
