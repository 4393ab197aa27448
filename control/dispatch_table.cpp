// The dispatch table's rows and the call of each row into CVeltoRWCtrl. Every row is checked at
// compile time against the signature of the method it calls, so the declared parameter types,
// their by-reference flags and the return type cannot drift from the class.
#include "control/dispatch_table.h"

#include <cstddef>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "bus/enums.h"
#include "control/control.h"

namespace velto::control {
namespace {

using enum ParamType;

constexpr ParamInfo In(const char* name, ParamType type) { return {name, type, false}; }
constexpr ParamInfo Ref(const char* name, ParamType type) { return {name, type, true}; }

// ---- binding a converted argument to the C++ parameter of a method ----

template <typename T>
struct Bind;
template <>
struct Bind<short> {
  static short Get(BoundArg& a) { return a.short_value; }
  static constexpr bool Accepts(ParamInfo p) { return !p.by_ref && TravelsAsShort(p.type); }
  static constexpr bool TravelsAsShort(ParamType t) { return t == kShort || t == kI2COperation || t == kOneWireType; }
};
template <>
struct Bind<short&> {
  static short& Get(BoundArg& a) { return *a.short_ref; }
  static constexpr bool Accepts(ParamInfo p) { return p.by_ref && Bind<short>::TravelsAsShort(p.type); }
};
template <>
struct Bind<LONG> {
  static LONG Get(BoundArg& a) { return a.long_value; }
  static constexpr bool Accepts(ParamInfo p) { return !p.by_ref && p.type == kLong; }
};
template <>
struct Bind<LONG&> {
  static LONG& Get(BoundArg& a) { return *a.long_ref; }
  static constexpr bool Accepts(ParamInfo p) { return p.by_ref && p.type == kLong; }
};
template <>
struct Bind<const VARIANT&> {
  static const VARIANT& Get(BoundArg& a) { return *a.variant; }
  static constexpr bool Accepts(ParamInfo p) { return !p.by_ref && p.type == kVariant; }
};
template <>
struct Bind<VARIANT*> {
  static VARIANT* Get(BoundArg& a) { return a.variant; }
  static constexpr bool Accepts(ParamInfo p) { return p.by_ref && p.type == kVariant; }
};
template <>
struct Bind<BSTR*> {
  static BSTR* Get(BoundArg& a) { return a.bstr_ref; }
  static constexpr bool Accepts(ParamInfo p) { return p.by_ref && p.type == kBstr; }
};

template <auto Method>
struct Thunk;

template <typename R, typename... P, R (CVeltoRWCtrl::*Method)(P...)>
struct Thunk<Method> {
  static_assert(std::is_same_v<R, short> || std::is_void_v<R>, "methods return a short or nothing");
  static constexpr ReturnType kReturns = std::is_void_v<R> ? ReturnType::kNothing : ReturnType::kShort;

  static constexpr bool Matches(std::span<const ParamInfo> params) {
    if (params.size() != sizeof...(P)) return false;
    size_t i = 0;
    return (Bind<P>::Accepts(params[i++]) && ...);
  }

  static short Call(CVeltoRWCtrl& control, BoundArg* args) {
    return CallWith(control, args, std::index_sequence_for<P...>{});
  }

  template <size_t... I>
  static short CallWith(CVeltoRWCtrl& control, [[maybe_unused]] BoundArg* args, std::index_sequence<I...>) {
    if constexpr (std::is_void_v<R>) {
      (control.*Method)(Bind<P>::Get(args[I])...);
      return 0;
    } else {
      return (control.*Method)(Bind<P>::Get(args[I])...);
    }
  }
};

// One row; refuses to compile when the parameters differ from the method's signature.
template <auto Method>
consteval MethodInfo Row(DispId dispid, const char* name, const char* dispatch_name,
                         std::span<const ParamInfo> params) {
  if (!Thunk<Method>::Matches(params)) throw std::logic_error("row differs from the method's signature");
  return {dispid, name, dispatch_name, Thunk<Method>::kReturns, params, &Thunk<Method>::Call};
}

// ---- the parameter lists, named as in the type library ----

constexpr ParamInfo kWriteSMBusWord[] = {In("nSmbCmd", kShort), In("nWord", kShort), In("nTargetID", kShort)};
constexpr ParamInfo kReadSMBusWord[] = {In("nSmbCmd", kShort), Ref("nWord", kShort), In("nTargetID", kShort)};
constexpr ParamInfo kWriteSMBusBlock[] = {In("nSmbCmd", kShort), In("DataBlock", kVariant), In("Len", kShort),
                                          In("nTargetID", kShort)};
constexpr ParamInfo kReadSMBusBlock[] = {In("nSmbCmd", kShort), Ref("DataBlock", kVariant), Ref("nLen", kShort),
                                         In("nTargetID", kShort)};
constexpr ParamInfo kOpenDevice[] = {Ref("DevName", kBstr)};
constexpr ParamInfo kBoards[] = {In("nNumBrdsToGet", kLong), Ref("nNumBrds", kLong), Ref("ListBrdNames", kBstr)};
constexpr ParamInfo kPackets[] = {In("nLen", kLong), Ref("vPkt", kVariant), Ref("nBytesPut", kLong)};
constexpr ParamInfo kWriteSMBusCmd[] = {In("nSmbCmd", kShort), In("nTargetID", kShort)};
constexpr ParamInfo kI2CReadWrite[] = {In("nOperation", kI2COperation), In("nTargetAddrOrData", kShort),
                                       In("nWordAddr", kShort), Ref("nData", kShort)};
constexpr ParamInfo kWriteOneWire[] = {In("eType", kOneWireType), In("nOneWireCmd", kShort), In("nWord", kShort)};
constexpr ParamInfo kReadOneWire[] = {In("eType", kOneWireType), In("nOneWireCmd", kShort), Ref("nWord", kShort)};
constexpr ParamInfo kWriteReadI2C[] = {In("nSubCmd", kShort),      In("nWR_size", kShort), In("nRD_size", kShort),
                                       Ref("DataBlock", kVariant), Ref("nLen", kShort),    In("nTargetID", kShort)};
constexpr ParamInfo kReadI2C[] = {In("nSubCmd", kShort), Ref("DataBlock", kVariant), Ref("nLen", kShort),
                                  In("nTargetID", kShort)};
constexpr ParamInfo kWriteI2C[] = {In("nSubCmd", kShort), In("DataBlock", kVariant), In("nLen", kShort),
                                   In("nTargetID", kShort)};
constexpr ParamInfo kReadI2CNcmd[] = {Ref("DataBlock", kVariant), Ref("nLen", kShort), In("nTargetID", kShort)};
constexpr ParamInfo kFilename[] = {Ref("Filename", kBstr)};
constexpr ParamInfo kSrecWithCfg[] = {Ref("Filename", kBstr), Ref("BCfgFilename", kBstr), Ref("PCfgFilename", kBstr)};
constexpr ParamInfo kDelay[] = {In("nTime", kLong)};
constexpr ParamInfo kI2CReadBlock[] = {In("nWordAddr", kShort), Ref("DataBlock", kVariant),
                                       Ref("nExpectedLen", kShort), In("nTargetID", kShort)};
constexpr ParamInfo kI2CWriteBlock[] = {In("nWordAddr", kShort), In("DataBlock", kVariant), In("nLen", kShort),
                                        In("nTargetID", kShort)};
constexpr ParamInfo kVersion[] = {Ref("nVersion", kShort), Ref("nRevision", kShort)};
constexpr ParamInfo kProgramFlash[] = {
    In("nDataFlashStartAddr", kLong),  In("nInstrFlashStartAddr", kLong), Ref("pDataFlashBlock", kVariant),
    In("nDataFlashSz", kLong),         In("nRsvdDataFlashSz", kLong),     Ref("pInstrFlashBlock", kVariant),
    In("nInstrFlashSz", kLong),        In("nTargetID", kShort)};
constexpr ParamInfo kReadFlash[] = {In("nDataFlashStartAddr", kLong), In("nInstrFlashStartAddr", kLong),
                                    Ref("pDataFlashBlock", kVariant), Ref("nDataFlashSz", kLong),
                                    Ref("pInstrFlashBlock", kVariant), Ref("nInstrFlashSz", kLong),
                                    In("nTargetID", kShort)};
constexpr ParamInfo kGPIOWrite[] = {In("nMask", kShort), In("nData", kShort)};
constexpr ParamInfo kGPIORead[] = {In("nMask", kShort), Ref("nData", kShort)};
constexpr ParamInfo kGPIOMask[] = {In("nMask", kShort)};
constexpr ParamInfo kMassEraseOption[] = {In("nAllow", kShort)};
constexpr ParamInfo kGetName[] = {Ref("NameDataBlock", kVariant), Ref("nLen", kShort)};
constexpr ParamInfo kSetName[] = {In("NameDataBlock", kVariant), In("nLen", kShort)};
constexpr ParamInfo kConfigureTarget[] = {
    In("nPFRowEraseDelay", kLong), In("nPFMassEraseDelay", kLong), In("nPFProgRowDelay", kLong),
    In("nDFRowEraseDelay", kLong), In("nDFMassEraseDelay", kLong), In("nDFProgRowDelay", kLong),
    In("nPFEraseRowSize", kLong),  In("nPFProgRowSize", kLong),    In("nDFEraseRowSize", kLong),
    In("nDFProgRowSize", kLong),   In("nRsvd1", kLong),            In("nRsvd2", kLong)};
constexpr std::span<const ParamInfo> kNone;

using C = CVeltoRWCtrl;

constexpr MethodInfo kTable[] = {
    Row<&C::WriteSMBusWord>(1, "WriteSMBusWord", nullptr, kWriteSMBusWord),
    Row<&C::ReadSMBusWord>(2, "ReadSMBusWord", nullptr, kReadSMBusWord),
    Row<&C::WriteSMBusBlock>(3, "WriteSMBusBlock", nullptr, kWriteSMBusBlock),
    Row<&C::ReadSMBusBlock>(4, "ReadSMBusBlock", nullptr, kReadSMBusBlock),
    Row<&C::OpenDevice>(5, "OpenDevice", nullptr, kOpenDevice),
    Row<&C::CloseDevice>(6, "CloseDevice", nullptr, kNone),
    Row<&C::GetFreeBoards>(7, "GetFreeBoards", nullptr, kBoards),
    Row<&C::GetAllBoards>(8, "GetAllBoards", nullptr, kBoards),
    Row<&C::PutPacket>(9, "PutPacket", nullptr, kPackets),
    Row<&C::GetPacket>(10, "GetPacket", nullptr, kPackets),
    Row<&C::WriteSMBusCmd>(11, "WriteSMBusCmd", nullptr, kWriteSMBusCmd),
    Row<&C::I2CReadWrite>(12, "I2CReadWrite", nullptr, kI2CReadWrite),
    Row<&C::CheckForError>(13, "CheckForError", nullptr, kNone),
    Row<&C::WriteOneWire>(14, "WriteOneWire", nullptr, kWriteOneWire),
    Row<&C::ReadOneWire>(15, "ReadOneWire", nullptr, kReadOneWire),
    Row<&C::WriteReadI2CBusBlock>(16, "WriteReadI2CBlockOnSMB", "WriteReadI2CBusBlock", kWriteReadI2C),
    Row<&C::ReadI2CBusBlock>(17, "ReadI2CBlockOnSMB", "ReadI2CBusBlock", kReadI2C),
    Row<&C::WriteI2CBusBlock>(18, "WriteI2CBlockOnSMB", "WriteI2CBusBlock", kWriteI2C),
    Row<&C::ReadI2CBusBlockNcmd>(19, "ReadI2CBlockNcmdOnSMB", "ReadI2CBusBlockNcmd", kReadI2CNcmd),
    Row<&C::ProgramFromSrec>(20, "ProgramFromSrec", nullptr, kFilename),
    Row<&C::ProgramFromSrecWithCfg>(21, "ProgramFromSrecWithCfg", nullptr, kSrecWithCfg),
    Row<&C::CompareSrecWithCfg>(22, "CompareSrecWithCfg", nullptr, kSrecWithCfg),
    Row<&C::Delay>(23, "Delay", nullptr, kDelay),
    Row<&C::I2CReadBlock>(24, "I2CReadBlock", nullptr, kI2CReadBlock),
    Row<&C::I2CWriteBlock>(25, "I2CWriteBlock", nullptr, kI2CWriteBlock),
    Row<&C::GetQD5140Version>(26, "GetQD5140Version", nullptr, kVersion),
    Row<&C::BlastPackets>(27, "BlastPackets", nullptr, kFilename),
    Row<&C::ProgramFlash>(28, "ProgramFlash", nullptr, kProgramFlash),
    Row<&C::ReadFlash>(29, "ReadFlash", nullptr, kReadFlash),
    Row<&C::GPIOWrite>(30, "GPIOWrite", nullptr, kGPIOWrite),
    Row<&C::GPIORead>(31, "GPIORead", nullptr, kGPIORead),
    Row<&C::GPIOMask>(32, "GPIOMask", nullptr, kGPIOMask),
    Row<&C::MassEraseOption>(33, "MassEraseOption", nullptr, kMassEraseOption),
    Row<&C::GetQD5140Name>(34, "GetQD5140Name", nullptr, kGetName),
    Row<&C::SetQD5140Name>(35, "SetQD5140Name", nullptr, kSetName),
    Row<&C::ConfigureTarget>(36, "ConfigureTarget", nullptr, kConfigureTarget),
    Row<&C::AboutBox>(kDispIdAboutBox, "AboutBox", nullptr, kNone),
};

// DISPIDs 1 to 36 are the positions in the table.
consteval bool PositionsAreDispIds() {
  for (int i = 0; i + 1 < kMethodCount; ++i) {
    if (kTable[i].dispid != i + 1) return false;
  }
  return kTable[kMethodCount - 1].dispid == kDispIdAboutBox;
}
static_assert(std::size(kTable) == kMethodCount);
static_assert(PositionsAreDispIds());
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
constexpr EnumInfo kEnumerations[] = {
    {"I2COperation", kI2COperationMembers},
    {"OneWireType", kOneWireTypeMembers},
};

}  // namespace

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
  return "?";
}

std::span<const MethodInfo> DispatchTable() { return kTable; }

const MethodInfo* FindMethod(DispId dispid) {
  for (const MethodInfo& m : kTable) {
    if (m.dispid == dispid) return &m;
  }
  return nullptr;
}

std::optional<flash::RunKind> StreamedRun(const MethodInfo& method) {
  struct Streamed {
    std::string_view method;
    flash::RunKind kind;
  };
  static constexpr Streamed kStreamed[] = {
      {"ProgramFromSrec", flash::RunKind::kProgram}, {"ProgramFromSrecWithCfg", flash::RunKind::kProgram},
      {"ProgramFlash", flash::RunKind::kProgram},    {"ReadFlash", flash::RunKind::kRead},
      {"CompareSrecWithCfg", flash::RunKind::kRead},
  };
  for (const Streamed& s : kStreamed) {
    if (s.method == method.MethodName()) return s.kind;
  }
  return std::nullopt;
}

std::span<const EnumInfo> Enumerations() { return kEnumerations; }

}  // namespace velto::control
