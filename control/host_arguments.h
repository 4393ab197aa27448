// The host's arguments made into the plain C++ the host methods take, for the dispatch table's
// rows: the arrays (the check each parameter names, the count it yields, the data lock held for
// the call, the output prepared when the method asks for it) and BSTR text. The array rules are
// here once; a method meets only their verdicts (bus/host_blocks.h), at the step its order puts
// them: a refused array is kBadArgument, unreadable storage kLockFailed (kGeneralFailure for the
// raw packets), an output that cannot be made kOutputArray.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "automation/automation.h"
#include "automation/byte_array.h"
#include "bus/host_blocks.h"

namespace velto::control {

// How a VARIANT parameter becomes the block its method takes: the check that accepts the host's
// array (and so the count the method sees), or the output prepared for it.
enum class ArrayRule : uint8_t {
  kNone,          // not an array parameter
  kBlock,         // CheckBlockArgument: bytes of either sign, a reference followed; U - L + 1
  kBlockWords,    // CheckBlockArgumentWords: the same for 4-byte words
  kExactBytes,    // CheckExactByteArray: VT_ARRAY|VT_UI1 held directly; U - L + 1
  kCountedBytes,  // CheckByteArray: VT_ARRAY|VT_UI1 held directly; U - L
  kInPlace,       // CheckArrayFlag: any 1-byte elements, read and then overwritten in place
  kByRefInPlace,  // CheckByRefByteArray: VT_BYREF|VT_ARRAY|VT_UI1, written in place
  kOutBytes,      // EnsureByteArray: kept when big enough, else replaced
  kOutLongs,      // EnsureLongArray: the same for 4-byte elements (created as VT_I4)
};

constexpr bool IsInputRule(ArrayRule r) {
  return r == ArrayRule::kBlock || r == ArrayRule::kBlockWords || r == ArrayRule::kExactBytes ||
         r == ArrayRule::kCountedBytes;
}
constexpr bool IsInPlaceRule(ArrayRule r) { return r == ArrayRule::kInPlace || r == ArrayRule::kByRefInPlace; }
constexpr bool IsOutputRule(ArrayRule r) { return r == ArrayRule::kOutBytes || r == ArrayRule::kOutLongs; }

// An input array, checked and locked for the call.
class InArgument {
 public:
  InArgument(const VARIANT& v, ArrayRule rule);
  InArgument(const InArgument&) = delete;
  InArgument& operator=(const InArgument&) = delete;
  operator bus::BlockIn() const { return block_; }

 private:
  std::optional<automation::ArrayDataLock> lock_;
  bus::BlockIn block_;
};

// An array read and then written in place: checked and locked for reading at once, locked again
// for writing when the method opens it.
class InOutArgument final : public bus::BlockInOut {
 public:
  InOutArgument(const VARIANT& v, ArrayRule rule);
  InOutArgument(const InOutArgument&) = delete;
  InOutArgument& operator=(const InOutArgument&) = delete;
  int Open(std::span<uint8_t>& storage) override;

 private:
  SAFEARRAY* array_ = nullptr;
  int lock_failure_;
  std::optional<automation::ArrayDataLock> read_lock_;
  std::optional<automation::ArrayDataLock> write_lock_;
};

// An output VARIANT, prepared (EnsureByteArray, EnsureLongArray) when the method makes it.
class OutArgument final : public bus::BlockOut {
 public:
  OutArgument(VARIANT* v, ArrayRule rule) : variant_(v), rule_(rule) {}
  OutArgument(const OutArgument&) = delete;
  OutArgument& operator=(const OutArgument&) = delete;
  int Make(int64_t count) override;
  int Open(std::span<uint8_t>& storage) override;

 private:
  VARIANT* variant_;
  ArrayRule rule_;
  std::optional<automation::ArrayDataLock> lock_;
};

// A C++ caller's block judged as the control judges a host array of its elements (for the front
// ends that call the host functions directly but answer as the control does): one of fewer than
// two elements is refused with kBadArgument.
bus::BlockIn AsHostArray(bus::BlockIn block);

// A BSTR argument as 8-bit text: a null BSTR (or pointer) is "".
class AnsiName {
 public:
  explicit AnsiName(BSTR* name);
  operator const char*() const { return text_.c_str(); }
  operator const std::string&() const { return text_; }

 private:
  std::string text_;
};

// A by-reference BSTR the method fills as 8-bit text; the host's BSTR is released and replaced
// with the widened text when the call ends.
class AnsiOut {
 public:
  explicit AnsiOut(BSTR* target) : target_(target) {}
  ~AnsiOut();
  AnsiOut(const AnsiOut&) = delete;
  AnsiOut& operator=(const AnsiOut&) = delete;
  operator std::string&() { return text_; }

 private:
  BSTR* target_;
  std::string text_;
};

}  // namespace velto::control
