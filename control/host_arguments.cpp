// The array rules of the host interface, once: each rule's check, element size and lock result,
// the input blocks, the in-place blocks and the outputs made from the host's VARIANTs.
#include "control/host_arguments.h"

#include "automation/bstr_text.h"
#include "link/result_codes.h"

namespace velto::control {
namespace {

namespace rc = link::rc;
using automation::CheckedArray;

struct RuleFacts {
  std::optional<CheckedArray> (*check)(const VARIANT&);
  int lock_failure;  // the result for storage that cannot be locked
};

RuleFacts FactsOf(ArrayRule rule) {
  switch (rule) {
    case ArrayRule::kBlock: return {automation::CheckBlockArgument, rc::kLockFailed};
    case ArrayRule::kBlockWords: return {automation::CheckBlockArgumentWords, rc::kLockFailed};
    case ArrayRule::kExactBytes: return {automation::CheckExactByteArray, rc::kLockFailed};
    case ArrayRule::kCountedBytes: return {automation::CheckByteArray, rc::kGeneralFailure};
    case ArrayRule::kInPlace: return {automation::CheckArrayFlag, rc::kLockFailed};
    case ArrayRule::kByRefInPlace: return {automation::CheckByRefByteArray, rc::kGeneralFailure};
    case ArrayRule::kNone:
    case ArrayRule::kOutBytes:
    case ArrayRule::kOutLongs: break;
  }
  return {nullptr, rc::kLockFailed};
}

// The array's whole storage under `lock`.
std::span<uint8_t> Storage(SAFEARRAY* array, const automation::ArrayDataLock& lock) {
  return {lock.data(), automation::ArrayStorageBytes(array)};
}

// Checks `v` by `facts` into `block` and locks its storage; the lock stays in `lock`.
SAFEARRAY* CheckAndLock(const VARIANT& v, const RuleFacts& facts, bus::BlockIn& block,
                        std::optional<automation::ArrayDataLock>& lock) {
  const std::optional<CheckedArray> checked = facts.check ? facts.check(v) : std::nullopt;
  if (!checked) {
    block.refused = rc::kBadArgument;
    return nullptr;
  }
  block.count = checked->count;
  lock.emplace(checked->array);
  if (lock->locked()) {
    block.bytes = Storage(checked->array, *lock);
  } else {
    block.unreadable = facts.lock_failure;
  }
  return checked->array;
}

}  // namespace

InArgument::InArgument(const VARIANT& v, ArrayRule rule) { CheckAndLock(v, FactsOf(rule), block_, lock_); }

InOutArgument::InOutArgument(const VARIANT& v, ArrayRule rule) : lock_failure_(FactsOf(rule).lock_failure) {
  array_ = CheckAndLock(v, FactsOf(rule), in, read_lock_);
}

int InOutArgument::Open(std::span<uint8_t>& storage) {
  write_lock_.emplace(array_);
  if (!write_lock_->locked()) return lock_failure_;
  storage = Storage(array_, *write_lock_);
  return rc::kOk;
}

int OutArgument::Make(int64_t count) {
  const int n = static_cast<int>(count);
  const bool made = rule_ == ArrayRule::kOutLongs ? automation::EnsureLongArray(variant_, n)
                                                  : automation::EnsureByteArray(variant_, n);
  return made ? rc::kOk : rc::kOutputArray;
}

int OutArgument::Open(std::span<uint8_t>& storage) {
  lock_.emplace(variant_->parray);
  if (!lock_->locked()) return rc::kLockFailed;
  storage = Storage(variant_->parray, *lock_);
  return rc::kOk;
}

bus::BlockIn AsHostArray(bus::BlockIn block) {
  if (block.count < automation::kFewestElements) block.refused = rc::kBadArgument;
  return block;
}

AnsiName::AnsiName(BSTR* name) : text_(name ? automation::BstrToAnsi(*name) : std::string()) {}

AnsiOut::~AnsiOut() {
  if (!target_) return;
  SysFreeString(*target_);
  *target_ = automation::AnsiToBstr(text_);
}

}  // namespace velto::control
