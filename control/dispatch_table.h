// The one dispatch table of the control: for each of the 37 methods its DISPID, its names, its
// parameters (name, type, by reference or not, the array rule of a VARIANT, the file a BSTR
// names), its return type,
// what the front ends need to know of it (a streamed run, whether it needs an open board, a
// compare result) and the host function of bus/, flash/, target/ or link/ that does its work.
// The portable Invoke, the Windows module's IDispatch, the command-line host's `call` verb, the
// Python module and the IDL consistency test all read this table; nothing else lists the methods.
//
// Invoke takes its arguments in parameter order (the first parameter first). COM's DISPPARAMS
// holds them in reverse; InvokeReversed is the adapter for that order.
//
// Conversion rules, checked for every argument before the method is entered (docs/control.md
// points here):
//   by-value short/long   any VARIANT that VariantChangeType turns into VT_I2/VT_I4 (numbers,
//                         booleans, numeric text, a reference to one of them); a 32-bit
//                         enumeration value becomes a short. Out of range: type mismatch.
//   by-value VARIANT      handed over unchanged; VT_BYREF|VT_VARIANT is followed one level.
//   by-reference short/long/BSTR
//                         VT_BYREF|<type>: a reference to the caller's variable;
//                         VT_BYREF|VT_VARIANT: a reference into the VARIANT it points at; when
//                         that VARIANT holds another convertible type it is changed to the
//                         declared type first (an empty script variable becomes VT_I2 and
//                         receives the value), so the method's write lands in the caller's
//                         variable; a reference to a variable of another type is refused; a
//                         by-value argument: converted into a temporary the method may write,
//                         and that is not written back.
//   by-reference VARIANT  VT_BYREF|VT_VARIANT: the VARIANT it points at; otherwise the argument
//                         VARIANT itself, which the method may change.
//   VARIANT arrays        made into the plain blocks the methods take by the parameter's
//                         ArrayRule (control/host_arguments.h): checked, counted and locked,
//                         or prepared as an output when the method fills it. The method, not
//                         the dispatch layer, returns a refused array's result, in its order.
//   BSTR                  8-bit text for the method; a by-reference BSTR the method fills is
//                         replaced by its text when the call ends.
// A wrong argument count gives DISP_E_BADPARAMCOUNT, an argument that cannot be converted
// DISP_E_TYPEMISMATCH with its index in *arg_error; nothing is sent and no argument is changed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "automation/automation.h"
#include "control/host_arguments.h"
#include "flash/progress_view.h"

namespace velto::control {

class CVeltoRWCtrl;

using DispId = int32_t;
inline constexpr DispId kDispIdAboutBox = -552;  // the standard DISPID of an About box
inline constexpr DispId kDispIdUnknown = -1;     // what GetIDsOfNames gives for a name it lacks
inline constexpr int kMethodCount = 37;
inline constexpr int kMaxParams = 12;  // ConfigureTarget

// Declared parameter types. The two enumerations are declared with their enumeration in the type
// library and travel as short.
enum class ParamType : uint8_t { kShort, kLong, kVariant, kBstr, kI2COperation, kOneWireType };
enum class ReturnType : uint8_t { kShort, kNothing };

// The VARTYPE an argument of this type travels as (VT_I2, VT_I4, VT_VARIANT, VT_BSTR).
VARTYPE TravelType(ParamType type);
// The type's name in the type library ("short", "long", "VARIANT", "BSTR", "I2COperation", ...).
std::string_view TypeName(ParamType type);

// The array a host builds for a VARIANT parameter; the declared type (VARIANT) does not say.
enum class ArrayForm : uint8_t {
  kBytes,       // VT_ARRAY|VT_UI1 held directly (every VARIANT parameter but the two below)
  kWords,       // VT_ARRAY|VT_UI4: 4-byte words (the instruction-flash blocks)
  kBytesByRef,  // VT_BYREF|VT_ARRAY|VT_UI1: GetPacket's buffer, which its check wants by reference
};
// The form follows from the parameter's array rule.
constexpr ArrayForm FormOf(ArrayRule rule) {
  if (rule == ArrayRule::kBlockWords || rule == ArrayRule::kOutLongs) return ArrayForm::kWords;
  if (rule == ArrayRule::kByRefInPlace) return ArrayForm::kBytesByRef;
  return ArrayForm::kBytes;
}

// The file a BSTR parameter names, for a host that reads or judges it before the call.
enum class FileKind : uint8_t {
  kNone,    // not a file name
  kSrec,    // an S-record image
  kConfig,  // a parameter or copy configuration file
  kScript,  // a packet script
};

// The values of a number that reach the adapter as given. A short that fills one payload byte
// (a target address, a command, a mask) is sent as its low byte, so 0x10D would reach the target
// as 0x0D; a read's length asks for its low byte. The methods send what they are given, as the
// interface says; the front ends that take unsigned values (the command line, veltorw.Adapter)
// refuse a value outside the range before anything is sent. Unbounded (min > max): every value
// of the type travels whole.
struct ValueRange {
  int32_t min = 1;
  int32_t max = 0;
  constexpr bool Bounded() const { return min <= max; }
  constexpr bool Holds(int64_t value) const { return !Bounded() || (value >= min && value <= max); }
};

struct ParamInfo {
  const char* name;
  ParamType type;
  bool by_ref;
  ArrayForm array = ArrayForm::kBytes;  // kVariant only: FormOf(rule)
  ArrayRule rule = ArrayRule::kNone;     // kVariant only
  FileKind file = FileKind::kNone;      // kBstr only
  ValueRange carried{};                 // by-value numbers (and the lengths a read asks for)
};

// One argument after conversion, as a method's call reads it: by-value shorts and longs are
// values, every by-reference parameter a pointer to the variable the method writes.
struct BoundArg {
  SHORT short_value = 0;
  LONG long_value = 0;
  SHORT* short_ref = nullptr;
  LONG* long_ref = nullptr;
  BSTR* bstr_ref = nullptr;
  VARIANT* variant = nullptr;  // by value: the VARIANT handed over; by reference: the one to fill
  ArrayRule rule = ArrayRule::kNone;  // how `variant` becomes the method's block
};

// Calls the method with bound arguments; its 16-bit result code, or 0 for a method returning
// nothing. Only AboutBox uses the control; every other method is a host function of its own.
using MethodCall = short (*)(CVeltoRWCtrl& control, BoundArg* args);

// What the front ends need to know of a method beyond its signature.
struct MethodFacts {
  // The run it streams on worker threads (progress view, Cancel), or none.
  std::optional<flash::RunKind> streamed;
  // False for the methods that list or open boards, or show the About box: a front end calls
  // them without opening its board first.
  bool needs_board = true;
  // Its result link::rc::kCompareMismatch means "the target differs", not a failure.
  bool compares = false;
};

struct MethodInfo {
  DispId dispid;
  const char* name;           // the type library's name
  const char* dispatch_name;  // the dispatch table's own name where it differs (16 to 19), else null
  ReturnType returns;
  std::span<const ParamInfo> params;
  MethodCall call;
  MethodFacts facts;

  // The name the host functions carry: the dispatch table's.
  const char* MethodName() const { return dispatch_name ? dispatch_name : name; }
};

// The 37 rows: DISPIDs 1 to 36 in order, then AboutBox (-552).
std::span<const MethodInfo> DispatchTable();
const MethodInfo* FindMethod(DispId dispid);
// Either name, ASCII case-insensitive; null when no method has it.
const MethodInfo* FindMethodByName(std::string_view name);
// The run a method streams on worker threads (progress view, Cancel), or none.
std::optional<flash::RunKind> StreamedRun(const MethodInfo& method);
// Whether `result` of `method` says the target differs from the image (a compare's mismatch).
bool ReportsDifference(const MethodInfo& method, int result);

// The type library's enumerations, for the IDL test and the scripting modules.
struct EnumMember {
  const char* name;
  int32_t value;
};
struct EnumInfo {
  const char* name;
  std::span<const EnumMember> members;
};
std::span<const EnumInfo> Enumerations();

// names[0] is a method name (either name of 16 to 19), names[1..] names of its parameters, all
// case-insensitive. ids[0] receives the DISPID, ids[i] the parameter's position. Any name not
// known gives kDispIdUnknown in its slot and DISP_E_UNKNOWNNAME; an unknown method name leaves
// every slot kDispIdUnknown.
HRESULT GetIDsOfNames(const OLECHAR* const* names, UINT count, DispId* ids);

// Finds the row, checks the count and converts every argument (rules above), calls the method
// and stores its result: VT_I2 for a short, VT_EMPTY for a method returning nothing. `result`
// may be null; a non-null one is cleared first. `arg_error` (may be null) receives the index,
// in parameter order, of the argument refused. Unknown DISPID: DISP_E_MEMBERNOTFOUND.
HRESULT Invoke(CVeltoRWCtrl& control, DispId dispid, std::span<VARIANT* const> args, VARIANT* result,
               UINT* arg_error);
// The same over an array of VARIANTs in parameter order.
HRESULT Invoke(CVeltoRWCtrl& control, DispId dispid, std::span<VARIANT> args, VARIANT* result, UINT* arg_error);
// DISPPARAMS order: rgvarg[0] is the last parameter; *arg_error is an index into rgvarg.
HRESULT InvokeReversed(CVeltoRWCtrl& control, DispId dispid, VARIANT* rgvarg, UINT count, VARIANT* result,
                       UINT* arg_error);

}  // namespace velto::control
