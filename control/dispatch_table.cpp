// The dispatch table's rows and the call of each row into the host function that does the work.
// Every row is checked at compile time against the signature of the function it binds, so the
// declared parameter types, their by-reference flags, their array rules and the return type cannot
// drift from it. The functions take plain C++; the binding below makes each converted argument
// into it (control/host_arguments.h). A function's int result is narrowed to the 16-bit result
// the host sees here, once.
#include "control/dispatch_table.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "bus/bus.h"
#include "control/about.h"
#include "control/control.h"
#include "control/host_arguments.h"
#include "flash/flash_methods.h"
#include "link/result_codes.h"
#include "link/transaction.h"
#include "target/target_config.h"

namespace velto::control {
namespace {

using enum ParamType;
using enum ArrayRule;

constexpr ParamInfo In(const char* name, ParamType type) { return {.name = name, .type = type, .by_ref = false}; }
constexpr ParamInfo Ref(const char* name, ParamType type) { return {.name = name, .type = type, .by_ref = true}; }
// A VARIANT parameter and the rule that makes it the method's block.
constexpr ParamInfo InArray(const char* name, ArrayRule rule) {
  return {.name = name, .type = kVariant, .by_ref = false, .array = FormOf(rule), .rule = rule};
}
constexpr ParamInfo RefArray(const char* name, ArrayRule rule) {
  return {.name = name, .type = kVariant, .by_ref = true, .array = FormOf(rule), .rule = rule};
}
// A number the adapter carries in one payload byte, and a length it carries within `range`.
constexpr ValueRange kPayloadByte{0, 0xFF};
constexpr ParamInfo InByte(const char* name) {
  return {.name = name, .type = kShort, .by_ref = false, .carried = kPayloadByte};
}
constexpr ParamInfo InCount(const char* name, ValueRange range) {
  return {.name = name, .type = kShort, .by_ref = false, .carried = range};
}
constexpr ParamInfo RefCount(const char* name, ValueRange range) {
  return {.name = name, .type = kShort, .by_ref = true, .carried = range};
}
// A read asks for the low byte of its length: 1 .. 255 bytes in one request.
constexpr ValueRange kReadLength{1, 0xFF};
// A by-reference BSTR parameter that names a file.
constexpr ParamInfo RefFile(const char* name, FileKind file) {
  return {.name = name, .type = kBstr, .by_ref = true, .file = file};
}

// ---- binding a converted argument to the C++ parameter of a host function ----

constexpr bool TravelsAsShort(ParamType t) { return t == kShort || t == kI2COperation || t == kOneWireType; }

// An argument object that lives until the end of the call's full expression and is handed to
// the function as its base (an output or an in-place block).
template <typename Arg, typename Base>
class Passed {
 public:
  template <typename... A>
  explicit Passed(A&&... a) : arg_(std::forward<A>(a)...) {}
  operator Base&() { return arg_; }

 private:
  Arg arg_;
};

// A 32-bit by-reference count for a function that takes int32_t& where LONG is another type
// (Windows): the value goes in and comes back through a copy, at the end of the call.
class Int32Ref {
 public:
  explicit Int32Ref(LONG& variable) : variable_(variable), value_(variable) {}
  // Runs after the host function has returned, and also when an exception unwinds the call. If the
  // function never wrote its count, the value read at the start is stored again, which leaves the
  // variable as it was.
  ~Int32Ref() { variable_ = value_; }
  // A copy would store a second, possibly stale value when destroyed. Get can still return an
  // Int32Ref by value, because a returned prvalue is constructed in place without a copy.
  Int32Ref(const Int32Ref&) = delete;
  Int32Ref& operator=(const Int32Ref&) = delete;
  operator int32_t&() { return value_; }

 private:
  LONG& variable_;
  int32_t value_;
};

template <typename T, typename = void>
struct Bind;
template <>
struct Bind<short> {
  // Both enumerations arrive here as well: Invoke stores everything that travels as VT_I2 in
  // short_value.
  static short Get(BoundArg& a) { return a.short_value; }
  static constexpr bool Accepts(ParamInfo p) { return !p.by_ref && TravelsAsShort(p.type); }
};
template <>
struct Bind<short&> {
  // Dereferenced without a test. Invoke must have set short_ref, which it does for by-reference
  // parameters that travel as VT_I2; Accepts ties this specialization to exactly those.
  static short& Get(BoundArg& a) { return *a.short_ref; }
  static constexpr bool Accepts(ParamInfo p) { return p.by_ref && TravelsAsShort(p.type); }
};
template <>
struct Bind<LONG> {
  static LONG Get(BoundArg& a) { return a.long_value; }
  static constexpr bool Accepts(ParamInfo p) { return !p.by_ref && p.type == kLong; }
};
template <>
struct Bind<LONG&> {
  // Refers straight to the variable behind long_ref, so a write by the host function is visible
  // there at once, unlike the Int32Ref route below.
  static LONG& Get(BoundArg& a) { return *a.long_ref; }
  static constexpr bool Accepts(ParamInfo p) { return p.by_ref && p.type == kLong; }
};
// Where LONG is not int32_t, the functions that take int32_t bind to a long parameter too.
template <typename T>
struct Bind<T, std::enable_if_t<std::is_same_v<T, int32_t> && !std::is_same_v<int32_t, LONG>>> {
  static int32_t Get(BoundArg& a) { return a.long_value; }
  static constexpr bool Accepts(ParamInfo p) { return Bind<LONG>::Accepts(p); }
};
template <typename T>
struct Bind<T, std::enable_if_t<std::is_same_v<T, int32_t&> && !std::is_same_v<int32_t, LONG>>> {
  // The Int32Ref is a temporary of the call expression, so its write-back happens after the
  // function has finished and before the thunk returns.
  static Int32Ref Get(BoundArg& a) { return Int32Ref(*a.long_ref); }
  static constexpr bool Accepts(ParamInfo p) { return Bind<LONG&>::Accepts(p); }
};
template <>
struct Bind<bus::BlockIn> {
  static InArgument Get(BoundArg& a) { return InArgument(*a.variant, a.rule); }
  static constexpr bool Accepts(ParamInfo p) { return p.type == kVariant && IsInputRule(p.rule); }
};
template <>
struct Bind<bus::BlockInOut&> {
  static Passed<InOutArgument, bus::BlockInOut> Get(BoundArg& a) {
    return Passed<InOutArgument, bus::BlockInOut>(*a.variant, a.rule);
  }
  static constexpr bool Accepts(ParamInfo p) { return p.by_ref && p.type == kVariant && IsInPlaceRule(p.rule); }
};
template <>
struct Bind<bus::BlockOut&> {
  static Passed<OutArgument, bus::BlockOut> Get(BoundArg& a) {
    return Passed<OutArgument, bus::BlockOut>(a.variant, a.rule);
  }
  static constexpr bool Accepts(ParamInfo p) { return p.by_ref && p.type == kVariant && IsOutputRule(p.rule); }
};
constexpr bool IsBstrRef(ParamInfo p) { return p.by_ref && p.type == kBstr; }
template <>
struct Bind<const char*> {
  static AnsiName Get(BoundArg& a) { return AnsiName(a.bstr_ref); }
  static constexpr bool Accepts(ParamInfo p) { return IsBstrRef(p); }
};
template <>
struct Bind<const std::string&> {
  static AnsiName Get(BoundArg& a) { return AnsiName(a.bstr_ref); }
  static constexpr bool Accepts(ParamInfo p) { return IsBstrRef(p); }
};
template <>
struct Bind<std::string&> {
  static AnsiOut Get(BoundArg& a) { return AnsiOut(a.bstr_ref); }
  static constexpr bool Accepts(ParamInfo p) { return IsBstrRef(p); }
};

// What a host function's result becomes: the 16-bit result code, or 0 for nothing.
template <typename R, typename Invoke>
short ResultOf(Invoke&& invoke) {
  if constexpr (std::is_void_v<R>) {
    invoke();
    return 0;
  } else {
    // Keeps the low 16 bits: -5 stays -5, but 65537 (0x10001) would become 1. Result codes
    // therefore have to fit in a short to reach the host intact.
    return static_cast<short>(invoke());
  }
}

template <typename R, typename... P>
struct Signature {
  // Without this, a bool or a 64-bit result would pass through the cast to short silently.
  static_assert(std::is_same_v<R, int> || std::is_void_v<R>, "host functions return an int or nothing");
  // Invoke reads this to decide whether the caller's result becomes VT_I2 or stays empty.
  static constexpr ReturnType kReturns = std::is_void_v<R> ? ReturnType::kNothing : ReturnType::kShort;

  static constexpr bool Matches(std::span<const ParamInfo> params) {
    // Has to come before the fold, which indexes params once per C++ parameter and would run past
    // a shorter list.
    if (params.size() != sizeof...(P)) return false;
    size_t i = 0;
    // The fold goes left to right and stops at the first refusal, so i++ pairs each type with its
    // own entry. For short, short&, short the list In, Ref, In passes; Ref, In, In fails at index
    // 0. With no parameters the fold is true.
    return (Bind<P>::Accepts(params[i++]) && ...);
  }
};

// Only the two specializations below are defined, one for free functions and one for members of
// the control.
template <auto Function>
struct Thunk;

// A host function of bus/, flash/, target/ or link/.
template <typename R, typename... P, R (*Function)(P...)>
struct Thunk<Function> : Signature<R, P...> {
  // Has exactly the MethodCall signature, so its address fits in a row. The control is unnamed
  // because a free function has no use for it.
  static short Call(CVeltoRWCtrl&, BoundArg* args) { return CallWith(args, std::index_sequence_for<P...>{}); }

  template <size_t... I>
  static short CallWith([[maybe_unused]] BoundArg* args, std::index_sequence<I...>) {
    return ResultOf<R>([&] { return Function(Bind<P>::Get(args[I])...); });
  }
};

// What is the control's own (the About box).
template <typename R, typename... P, R (CVeltoRWCtrl::*Method)(P...)>
struct Thunk<Method> : Signature<R, P...> {
  static short Call(CVeltoRWCtrl& control, BoundArg* args) {
    return CallWith(control, args, std::index_sequence_for<P...>{});
  }

  template <size_t... I>
  static short CallWith(CVeltoRWCtrl& control, [[maybe_unused]] BoundArg* args, std::index_sequence<I...>) {
    // Same expansion as above, with the call made on the control that Invoke was given.
    return ResultOf<R>([&] { return (control.*Method)(Bind<P>::Get(args[I])...); });
  }
};

// One row; refuses to compile when the parameters differ from the function's signature.
template <auto Function>
consteval MethodInfo Row(DispId dispid, const char* name, const char* dispatch_name,
                         std::span<const ParamInfo> params, MethodFacts facts = {}) {
  // Row is consteval, so reaching the throw is a compile error and the exception can never occur
  // at run time.
  if (!Thunk<Function>::Matches(params)) throw std::logic_error("row differs from the function's signature");
  // The row keeps a span, not a copy, so a parameter list must have static storage, as the arrays
  // below do.
  return {dispid, name, dispatch_name, Thunk<Function>::kReturns, params, &Thunk<Function>::Call, facts};
}

// The facts of the rows that are not like most.
constexpr MethodFacts kProgramRun{.streamed = flash::RunKind::kProgram};
constexpr MethodFacts kReadRun{.streamed = flash::RunKind::kRead};
// A compare runs as a read, since the run kind has no value of its own for it here; the extra flag
// is what makes ReportsDifference answer for it.
constexpr MethodFacts kCompareRun{.streamed = flash::RunKind::kRead, .compares = true};
// For rows that work before a board is open. CloseDevice is not among them and keeps the default,
// needs_board true.
constexpr MethodFacts kNoBoard{.streamed = std::nullopt, .needs_board = false};

// ---- the parameter lists, named as in the type library ----

constexpr ParamInfo kWriteSMBusWord[] = {InByte("nSmbCmd"), In("nWord", kShort), InByte("nTargetID")};
constexpr ParamInfo kReadSMBusWord[] = {InByte("nSmbCmd"), Ref("nWord", kShort), InByte("nTargetID")};
constexpr ParamInfo kWriteSMBusBlock[] = {InByte("nSmbCmd"), InArray("DataBlock", kBlock), In("Len", kShort),
                                          InByte("nTargetID")};
constexpr ParamInfo kReadSMBusBlock[] = {InByte("nSmbCmd"), RefArray("DataBlock", kOutBytes), Ref("nLen", kShort),
                                         InByte("nTargetID")};
constexpr ParamInfo kOpenDevice[] = {Ref("DevName", kBstr)};
constexpr ParamInfo kBoards[] = {In("nNumBrdsToGet", kLong), Ref("nNumBrds", kLong), Ref("ListBrdNames", kBstr)};
constexpr ParamInfo kPutPacket[] = {In("nLen", kLong), RefArray("vPkt", kCountedBytes), Ref("nBytesPut", kLong)};
constexpr ParamInfo kGetPacket[] = {In("nLen", kLong), RefArray("vPkt", kByRefInPlace), Ref("nBytesPut", kLong)};
constexpr ParamInfo kWriteSMBusCmd[] = {InByte("nSmbCmd"), InByte("nTargetID")};
constexpr ParamInfo kI2CReadWrite[] = {In("nOperation", kI2COperation), InByte("nTargetAddrOrData"),
                                       InByte("nWordAddr"), Ref("nData", kShort)};
constexpr ParamInfo kWriteOneWire[] = {In("eType", kOneWireType), InByte("nOneWireCmd"), In("nWord", kShort)};
constexpr ParamInfo kReadOneWire[] = {In("eType", kOneWireType), InByte("nOneWireCmd"), Ref("nWord", kShort)};
constexpr ParamInfo kWriteReadI2C[] = {InByte("nSubCmd"),      In("nWR_size", kShort), InCount("nRD_size", kReadLength),
                                       RefArray("DataBlock", kInPlace), Ref("nLen", kShort),    InByte("nTargetID")};
constexpr ParamInfo kReadI2C[] = {InByte("nSubCmd"), RefArray("DataBlock", kOutBytes), RefCount("nLen", kReadLength),
                                  InByte("nTargetID")};
constexpr ParamInfo kWriteI2C[] = {InByte("nSubCmd"), InArray("DataBlock", kExactBytes), In("nLen", kShort),
                                   InByte("nTargetID")};
constexpr ParamInfo kReadI2CNcmd[] = {RefArray("DataBlock", kOutBytes), RefCount("nLen", kReadLength),
                                      InByte("nTargetID")};
constexpr ParamInfo kSrecFile[] = {RefFile("Filename", FileKind::kSrec)};
constexpr ParamInfo kScriptFile[] = {RefFile("Filename", FileKind::kScript)};
constexpr ParamInfo kSrecWithCfg[] = {RefFile("Filename", FileKind::kSrec), RefFile("BCfgFilename", FileKind::kConfig),
                                      RefFile("PCfgFilename", FileKind::kConfig)};
constexpr ParamInfo kDelay[] = {In("nTime", kLong)};
constexpr ParamInfo kI2CReadBlock[] = {InByte("nWordAddr"), RefArray("DataBlock", kOutBytes),
                                       Ref("nExpectedLen", kShort), InByte("nTargetID")};
constexpr ParamInfo kI2CWriteBlock[] = {InByte("nWordAddr"), InArray("DataBlock", kExactBytes), In("nLen", kShort),
                                        InByte("nTargetID")};
constexpr ParamInfo kVersion[] = {Ref("nVersion", kShort), Ref("nRevision", kShort)};
constexpr ParamInfo kProgramFlash[] = {In("nDataFlashStartAddr", kLong),
                                       In("nInstrFlashStartAddr", kLong),
                                       RefArray("pDataFlashBlock", kBlock),
                                       In("nDataFlashSz", kLong),
                                       In("nRsvdDataFlashSz", kLong),
                                       RefArray("pInstrFlashBlock", kBlockWords),
                                       In("nInstrFlashSz", kLong),
                                       InByte("nTargetID")};
constexpr ParamInfo kReadFlash[] = {In("nDataFlashStartAddr", kLong), In("nInstrFlashStartAddr", kLong),
                                    RefArray("pDataFlashBlock", kOutBytes), Ref("nDataFlashSz", kLong),
                                    RefArray("pInstrFlashBlock", kOutLongs), Ref("nInstrFlashSz", kLong),
                                    InByte("nTargetID")};
constexpr ParamInfo kGPIOWrite[] = {InByte("nMask"), InByte("nData")};
constexpr ParamInfo kGPIORead[] = {InByte("nMask"), Ref("nData", kShort)};
constexpr ParamInfo kGPIOMask[] = {InByte("nMask")};
constexpr ParamInfo kMassEraseOption[] = {In("nAllow", kShort)};
constexpr ParamInfo kGetName[] = {RefArray("NameDataBlock", kOutBytes), Ref("nLen", kShort)};
constexpr ParamInfo kSetName[] = {InArray("NameDataBlock", kBlock), In("nLen", kShort)};
constexpr ParamInfo kConfigureTarget[] = {
    In("nPFRowEraseDelay", kLong), In("nPFMassEraseDelay", kLong), In("nPFProgRowDelay", kLong),
    In("nDFRowEraseDelay", kLong), In("nDFMassEraseDelay", kLong), In("nDFProgRowDelay", kLong),
    In("nPFEraseRowSize", kLong),  In("nPFProgRowSize", kLong),    In("nDFEraseRowSize", kLong),
    In("nDFProgRowSize", kLong),   In("nRsvd1", kLong),            In("nRsvd2", kLong)};
constexpr std::span<const ParamInfo> kNoParams;

constexpr MethodInfo kTable[] = {
    Row<&bus::WriteSMBusWord>(1, "WriteSMBusWord", nullptr, kWriteSMBusWord),
    Row<&bus::ReadSMBusWord>(2, "ReadSMBusWord", nullptr, kReadSMBusWord),
    Row<&bus::WriteSMBusBlock>(3, "WriteSMBusBlock", nullptr, kWriteSMBusBlock),
    Row<&bus::ReadSMBusBlock>(4, "ReadSMBusBlock", nullptr, kReadSMBusBlock),
    Row<&bus::OpenDevice>(5, "OpenDevice", nullptr, kOpenDevice, kNoBoard),
    Row<&bus::CloseDevice>(6, "CloseDevice", nullptr, kNoParams),
    Row<&bus::GetFreeBoards>(7, "GetFreeBoards", nullptr, kBoards, kNoBoard),
    Row<&bus::GetAllBoards>(8, "GetAllBoards", nullptr, kBoards, kNoBoard),
    Row<&bus::PutPacket>(9, "PutPacket", nullptr, kPutPacket),
    Row<&bus::GetPacket>(10, "GetPacket", nullptr, kGetPacket),
    Row<&bus::WriteSMBusCmd>(11, "WriteSMBusCmd", nullptr, kWriteSMBusCmd),
    Row<&bus::I2CReadWrite>(12, "I2CReadWrite", nullptr, kI2CReadWrite),
    Row<&link::CheckForError>(13, "CheckForError", nullptr, kNoParams),
    Row<&bus::WriteOneWire>(14, "WriteOneWire", nullptr, kWriteOneWire),
    Row<&bus::ReadOneWire>(15, "ReadOneWire", nullptr, kReadOneWire),
    Row<&bus::WriteReadI2CBusBlock>(16, "WriteReadI2CBlockOnSMB", "WriteReadI2CBusBlock", kWriteReadI2C),
    Row<&bus::ReadI2CBusBlock>(17, "ReadI2CBlockOnSMB", "ReadI2CBusBlock", kReadI2C),
    Row<&bus::WriteI2CBusBlock>(18, "WriteI2CBlockOnSMB", "WriteI2CBusBlock", kWriteI2C),
    Row<&bus::ReadI2CBusBlockNcmd>(19, "ReadI2CBlockNcmdOnSMB", "ReadI2CBusBlockNcmd", kReadI2CNcmd),
    Row<&flash::ProgramFromSrec>(20, "ProgramFromSrec", nullptr, kSrecFile, kProgramRun),
    Row<&flash::ProgramFromSrecWithCfg>(21, "ProgramFromSrecWithCfg", nullptr, kSrecWithCfg, kProgramRun),
    Row<&flash::CompareSrecWithCfg>(22, "CompareSrecWithCfg", nullptr, kSrecWithCfg, kCompareRun),
    Row<&bus::Delay>(23, "Delay", nullptr, kDelay),
    Row<&bus::I2CReadBlock>(24, "I2CReadBlock", nullptr, kI2CReadBlock),
    Row<&bus::I2CWriteBlock>(25, "I2CWriteBlock", nullptr, kI2CWriteBlock),
    Row<&bus::GetQD5140Version>(26, "GetQD5140Version", nullptr, kVersion),
    Row<&bus::BlastPackets>(27, "BlastPackets", nullptr, kScriptFile),
    Row<&flash::ProgramFlash>(28, "ProgramFlash", nullptr, kProgramFlash, kProgramRun),
    Row<&flash::ReadFlash>(29, "ReadFlash", nullptr, kReadFlash, kReadRun),
    Row<&bus::GPIOWrite>(30, "GPIOWrite", nullptr, kGPIOWrite),
    Row<&bus::GPIORead>(31, "GPIORead", nullptr, kGPIORead),
    Row<&bus::GPIOMask>(32, "GPIOMask", nullptr, kGPIOMask),
    Row<&target::MassEraseOption>(33, "MassEraseOption", nullptr, kMassEraseOption),
    Row<&bus::GetQD5140Name>(34, "GetQD5140Name", nullptr, kGetName),
    Row<&bus::SetQD5140Name>(35, "SetQD5140Name", nullptr, kSetName),
    Row<&target::ConfigureTarget>(36, "ConfigureTarget", nullptr, kConfigureTarget),
    Row<&CVeltoRWCtrl::AboutBox>(kDispIdAboutBox, "AboutBox", nullptr, kNoParams, kNoBoard),
};

// DISPIDs 1 to 36 are the positions in the table.
consteval bool PositionsAreDispIds() {
  // With 37 rows, i runs from 0 to 35 and expects DISPIDs 1 to 36; the last row is tested
  // separately because its DISPID is negative.
  for (int i = 0; i + 1 < kMethodCount; ++i) {
    if (kTable[i].dispid != i + 1) return false;
  }
  return kTable[kMethodCount - 1].dispid == kDispIdAboutBox;
}
static_assert(std::size(kTable) == kMethodCount);
static_assert(PositionsAreDispIds());
// kMaxParams sizes the argument arrays in Invoke, which are indexed by parameter position. A list
// longer than this one needs the constant raised first.
static_assert(std::size(kConfigureTarget) == kMaxParams);

constexpr EnumMember kI2COperationMembers[] = {
    {"vb_I2C_EE_POWER", bus::vb_I2C_EE_POWER},
    {"vb_I2C_EE_WR_BYTE", bus::vb_I2C_EE_WR_BYTE},
    {"vb_I2C_EE_RD_BYTE", bus::vb_I2C_EE_RD_BYTE},
    {"vb_I2C_EE_WIRE_CONTROL", bus::vb_I2C_EE_WIRE_CONTROL},
};
constexpr EnumMember kOneWireTypeMembers[] = {
    {"vb_DQ", bus::vb_DQ},       {"vb_HDQ8", bus::vb_HDQ8},          {"vb_HDQ16", bus::vb_HDQ16},
    {"vb_DQ_Break", bus::vb_DQ_Break}, {"vb_HDQ_Break", bus::vb_HDQ_Break}, {"vb_Lo", bus::vb_Lo},
    {"vb_Hi", bus::vb_Hi},       {"vb_HDQ8_WR_ASSERT", bus::vb_HDQ8_WR_ASSERT}, {"vb_SDQ", bus::vb_SDQ},
};
// These names have to equal what TypeName returns for the two enumeration types, so that a
// parameter's type can be matched to its members.
constexpr EnumInfo kEnumerations[] = {
    {"I2COperation", kI2COperationMembers},
    {"OneWireType", kOneWireTypeMembers},
};

}  // namespace

// Invoke converts to this type and also compares it with the type behind a VT_BYREF argument, so a
// change here alters which references are accepted.
VARTYPE TravelType(ParamType type) {
  switch (type) {
    case kLong:
      return VT_I4;
    case kVariant:
      return VT_VARIANT;
    case kBstr:
      return VT_BSTR;
    case kShort:
    case kI2COperation:
    case kOneWireType:
      // The short and both enumerations leave the switch for the VT_I2 below. With no default
      // label, a compiler can warn about an enumerator not handled; until it gets a case it would
      // travel as VT_I2.
      break;
  }
  return VT_I2;
}

std::string_view TypeName(ParamType type) {
  switch (type) {
    case kShort:
      return "short";
    case kLong:
      return "long";
    case kVariant:
      return "VARIANT";
    case kBstr:
      return "BSTR";
    case kI2COperation:
      return "I2COperation";
    case kOneWireType:
      return "OneWireType";
  }
  // Reached only by a value that is none of the enumerators.
  return "?";
}

// The span refers to the constant table itself and stays valid for the whole run, as do the row
// pointers FindMethod returns.
std::span<const MethodInfo> DispatchTable() { return kTable; }

const MethodInfo* FindMethod(DispId dispid) {
  // Searched rather than indexed, because AboutBox's -552 is no position. A DISPID such as 0 or 37
  // matches no row and gives null, which Invoke reports as DISP_E_MEMBERNOTFOUND.
  for (const MethodInfo& m : kTable) {
    if (m.dispid == dispid) return &m;
  }
  return nullptr;
}

// A compare answers kRead here just like ReadFlash; its compares fact is what tells them apart.
std::optional<flash::RunKind> StreamedRun(const MethodInfo& method) { return method.facts.streamed; }

bool ReportsDifference(const MethodInfo& method, int result) {
  // The flag is needed as well as the code: the same number returned by a method that does not
  // compare is not taken as a difference.
  return method.facts.compares && result == link::rc::kCompareMismatch;
}

std::span<const EnumInfo> Enumerations() { return kEnumerations; }

}  // namespace velto::control
