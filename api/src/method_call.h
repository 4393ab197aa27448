// One call of a control method through the dispatch table's portable Invoke, as the COM control,
// the Python module and `veltorw call` make it: the arguments are built as VARIANTs in parameter
// order, Invoke converts and checks them by the row's declared types (the one home of those
// rules) and calls the host function the row binds; the by-reference values are read back here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "automation/call_arguments.h"
#include "control/dispatch_table.h"
#include "veltorw/veltorw.hpp"

namespace velto::api {

using veltorw::Progress;

class MethodCall {
 public:
  // The row named `method` (either of its names). A name no row has is a fault of this library.
  explicit MethodCall(const char* method);

  // The next argument; each checks the row's parameter it fills (a mismatch is a fault of this
  // library, std::logic_error). Numbers travel as the type that holds them; Invoke refuses one
  // its parameter cannot hold.
  MethodCall& Short(uint16_t value);   // a 16-bit value as the control's short (its bit pattern)
  MethodCall& Long(int32_t value);
  MethodCall& Count(size_t value);     // an unsigned count or address, into a short or a long
  MethodCall& Text(const std::string& text);              // a BSTR by reference
  MethodCall& Bytes(std::span<const uint8_t> bytes);      // a byte array (by value or reference)
  // A byte array whose length the next argument gives as bytes.size(): padded to the two
  // elements the control's array checks want at least, so an empty or one-byte block is sent.
  MethodCall& Block(std::span<const uint8_t> bytes);
  MethodCall& Words(std::span<const uint32_t> words);     // a 4-byte word array
  MethodCall& BytesByRef(size_t count);                   // a zeroed byte array held by reference
  MethodCall& Out();                                      // a by-reference value the method fills
  MethodCall& ShortRef(uint16_t initial);                 // a by-reference short with a value
  MethodCall& LongRef(size_t initial);                    // a by-reference long with a value

  // Calls the method on the process's control, holding its one-call-at-a-time right; its result
  // (kOk for one returning nothing), or kBadArgument when Invoke refused an argument (nothing
  // was sent). A streamed run shows its progress through `progress` when that is set.
  int Run(const Progress& progress = {});

  // Argument i after the call.
  int16_t ShortAt(size_t i) const;
  int32_t LongAt(size_t i) const;
  std::string TextAt(size_t i) const;
  std::vector<uint8_t> BytesAt(size_t i) const;   // a byte array's elements (held or referenced)
  std::vector<uint32_t> WordsAt(size_t i) const;  // a 4-byte element array's elements

 private:
  // The parameter the next argument fills; `fits(param)` says whether the argument suits it.
  template <typename Fits>
  const velto::control::ParamInfo& Next(Fits fits, const char* what);

  const velto::control::MethodInfo* method_;
  velto::automation::CallArguments arguments_;
  bool refused_ = false;  // a value no parameter of its type can hold: Run sends nothing
};

}  // namespace velto::api
