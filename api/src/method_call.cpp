// One control method called through Invoke (see method_call.h).
#include "api/src/method_call.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "api/src/run_progress.h"
#include "api/src/shared_control.h"
#include "automation/bstr_text.h"
#include "automation/read_back.h"
#include "link/result_codes.h"

namespace velto::api {
namespace {

using velto::control::ArrayForm;
using velto::control::ParamInfo;
using velto::control::ParamType;

// Compares the type a value travels as, not its declared ParamType, so differently declared
// parameters can accept the same builder call.
bool TravelsAs(const ParamInfo& p, VARTYPE vt) { return velto::control::TravelType(p.type) == vt; }

}  // namespace

// An unknown name throws here rather than giving a result code, so the later methods can use
// method_ without a null check.
MethodCall::MethodCall(const char* method) : method_(velto::control::FindMethodByName(method)) {
  if (method_ == nullptr) throw std::logic_error(std::string("veltorw: no control method ") + method);
}

template <typename Fits>
const ParamInfo& MethodCall::Next(Fits fits, const char* what) {
  // The number of arguments already added is the index of the next parameter. Next only checks
  // that parameter; the caller must then add exactly one argument, or the following check looks at
  // the wrong one. The bounds test comes first, so params is not read past its end.
  const size_t index = arguments_.size();
  if (index >= method_->params.size() || !fits(method_->params[index])) {
    throw std::logic_error(std::string("veltorw: ") + method_->name + " argument " + std::to_string(index + 1) +
                           " is no " + what);
  }
  return method_->params[index];
}

MethodCall& MethodCall::Short(uint16_t value) {
  Next([](const ParamInfo& p) { return !p.by_ref && TravelsAs(p, VT_I2); }, "short");
  // The cast keeps the bit pattern: 0xFFFF is stored as -1, and readers that want it unsigned cast
  // it back.
  arguments_.Add(VT_I2, false).SetShort(static_cast<int16_t>(value));
  return *this;
}

MethodCall& MethodCall::Long(int32_t value) {
  Next([](const ParamInfo& p) { return !p.by_ref && TravelsAs(p, VT_I4); }, "long");
  arguments_.Add(VT_I4, false).SetLong(value);
  return *this;
}

MethodCall& MethodCall::Count(size_t value) {
  const ParamInfo& p = Next([](const ParamInfo& q) { return !q.by_ref && (TravelsAs(q, VT_I2) || TravelsAs(q, VT_I4)); },
                            "number");
  // As an unsigned 32-bit value, which Invoke narrows to the parameter's type or refuses.
  VARIANT* v = arguments_.Add(velto::control::TravelType(p.type), false).get();
  v->vt = VT_UI4;
  // Without the limit, a 64-bit size of 4294967296 would be cut to 0 and accepted. Held at
  // 4294967295, it exceeds both a short and a signed long, so it is refused.
  v->ulVal = static_cast<ULONG>(std::min<size_t>(value, std::numeric_limits<ULONG>::max()));
  return *this;
}

MethodCall& MethodCall::Text(const std::string& text) {
  Next([](const ParamInfo& p) { return p.by_ref && p.type == ParamType::kBstr; }, "BSTR");
  arguments_.Add(VT_BSTR, true).SetBstr(velto::automation::AnsiToBstr(text));
  return *this;
}

MethodCall& MethodCall::Bytes(std::span<const uint8_t> bytes) {
  const ParamInfo& p =
      Next([](const ParamInfo& q) { return q.type == ParamType::kVariant && q.array == ArrayForm::kBytes; }, "byte array");
  arguments_.Add(VT_VARIANT, p.by_ref).SetBytes(bytes);
  return *this;
}

MethodCall& MethodCall::Block(std::span<const uint8_t> bytes) {
  constexpr size_t kFewestElements = 2;  // every array check refuses U - L = 0
  if (bytes.size() >= kFewestElements) return Bytes(bytes);
  // One byte 7 becomes {7, 0}, so U - L is 1, and an empty block becomes two zeros. The caller
  // must pass the real length separately through Count.
  std::vector<uint8_t> padded(bytes.begin(), bytes.end());
  padded.resize(kFewestElements, 0);
  return Bytes(padded);
}

MethodCall& MethodCall::Words(std::span<const uint32_t> words) {
  const ParamInfo& p =
      Next([](const ParamInfo& q) { return q.type == ParamType::kVariant && q.array == ArrayForm::kWords; }, "word array");
  arguments_.Add(VT_VARIANT, p.by_ref).SetWords(words);
  return *this;
}

MethodCall& MethodCall::BytesByRef(size_t count) {
  Next([](const ParamInfo& p) { return p.type == ParamType::kVariant && p.array == ArrayForm::kBytesByRef; },
       "byte array by reference");
  arguments_.Add(VT_VARIANT, true).SetBytesByRef(std::vector<uint8_t>(count, 0));
  return *this;
}

MethodCall& MethodCall::Out() {
  // Accepts a by-reference parameter of whatever type and takes the variable's type from the
  // method's row. The caller later picks the matching reader, such as ShortAt or BytesAt, by
  // index.
  const ParamInfo& p = Next([](const ParamInfo& q) { return q.by_ref; }, "by-reference value");
  arguments_.Add(velto::control::TravelType(p.type), true);
  return *this;
}

MethodCall& MethodCall::ShortRef(uint16_t initial) {
  Next([](const ParamInfo& p) { return p.by_ref && TravelsAs(p, VT_I2); }, "by-reference short");
  // There is no range check here: 40000 is stored as -25536, with the same 16 bits.
  arguments_.Add(VT_I2, true).SetShort(static_cast<int16_t>(initial));
  return *this;
}

MethodCall& MethodCall::LongRef(size_t initial) {
  Next([](const ParamInfo& p) { return p.by_ref && TravelsAs(p, VT_I4); }, "by-reference long");
  // The variable keeps its declared type, so a value it cannot hold is refused here, as Invoke
  // refuses one for a by-value long.
  if (initial > static_cast<size_t>(std::numeric_limits<int32_t>::max())) refused_ = true;
  // A refused size still adds an argument, holding 0, so later arguments keep their positions. The
  // flag is not reset, and Run turns it into kBadArgument.
  arguments_.Add(VT_I4, true).SetLong(refused_ ? 0 : static_cast<int32_t>(initial));
  return *this;
}

int MethodCall::Run(const Progress& progress) {
  if (arguments_.size() != method_->params.size()) {
    throw std::logic_error(std::string("veltorw: ") + method_->name + " given too few arguments");
  }
  if (refused_) return velto::link::rc::kBadArgument;
  ConnectionCall call = BeginConnectionCall();
  VARIANT result;
  VariantInit(&result);
  HRESULT status = S_OK;
  {
    ScopedRunProgress view(velto::control::StreamedRun(*method_).has_value() ? progress : Progress{});
    status = velto::control::Invoke(*call.control(), method_->dispid, arguments_.Arguments(), &result, nullptr);
  }
  if (FAILED(status)) return velto::link::rc::kBadArgument;
  const int code = result.vt == VT_I2 ? result.iVal : velto::link::rc::kOk;
  VariantClear(&result);
  return code;
}

// Indexes start at 0 in the order the arguments were added. The variable's type is not checked, so
// the caller must name a parameter that holds a short here, or a long for LongAt.
int16_t MethodCall::ShortAt(size_t i) const { return arguments_.Value(i).iVal; }
int32_t MethodCall::LongAt(size_t i) const { return arguments_.Value(i).lVal; }

std::string MethodCall::TextAt(size_t i) const {
  // A null BSTR is COM's usual form of an empty string, so it is not passed on for conversion.
  const BSTR text = arguments_.Value(i).bstrVal;
  return text ? velto::automation::BstrToAnsi(text) : std::string();
}

std::vector<uint8_t> MethodCall::BytesAt(size_t i) const { return velto::automation::ReadBackBytes(arguments_.Value(i)); }
std::vector<uint32_t> MethodCall::WordsAt(size_t i) const { return velto::automation::ReadBackWords(arguments_.Value(i)); }

}  // namespace velto::api
