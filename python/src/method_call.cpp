// The control's methods for Python, read from the dispatch table, and one call through Invoke.
#include "python/src/method_call.h"

#include <cstring>
#include <new>

#include "control/control.h"
#include "control/dispatch_table.h"
#include "flash/method_report.h"
#include "python/src/callback_progress.h"
#include "python/src/method_report.h"

namespace velto::python {
namespace {

ArgKind KindOf(control::ParamType type) {
  switch (type) {
    case control::ParamType::kLong: return ArgKind::kLong;
    case control::ParamType::kVariant: return ArgKind::kVariant;
    case control::ParamType::kBstr: return ArgKind::kBstr;
    case control::ParamType::kShort:
    case control::ParamType::kI2COperation:
    case control::ParamType::kOneWireType: return ArgKind::kShort;
  }
  return ArgKind::kShort;
}

MethodSpec SpecOf(const control::MethodInfo& row) {
  MethodSpec desc;
  desc.dispid = row.dispid;
  desc.names.push_back(row.name);
  if (row.dispatch_name != nullptr) desc.names.push_back(row.dispatch_name);
  desc.returns_result = row.returns == control::ReturnType::kShort;
  // The programming and read-back runs stream on worker threads, show progress and can be
  // cancelled (Ctrl-C, or the progress callback).
  desc.streamed = control::StreamedRun(row).has_value();
  desc.compares = row.facts.compares;
  for (const control::ParamInfo& param : row.params) {
    if (param.file == control::FileKind::kSrec) desc.loads_image = true;
    ArgSpec arg;
    arg.name = param.name;
    arg.kind = KindOf(param.type);
    arg.travel = control::TravelType(param.type);
    arg.byref = param.by_ref;
    arg.form = param.array;
    arg.names_file = param.file != control::FileKind::kNone;
    arg.carried = param.carried;
    desc.args.push_back(arg);
    desc.type_names.emplace_back(control::TypeName(param.type));
  }
  return desc;
}

// Invoke refuses before the method runs; its refusals become the errors Python raises for a
// call that does not fit a function's signature.
[[noreturn]] void RaiseRefusal(const MethodSpec& desc, HRESULT refusal, UINT arg_error) {
  std::string where = desc.names.front() + "(): ";
  if (refusal == DISP_E_BADPARAMCOUNT) {
    throw py::type_error(where + "takes " + std::to_string(desc.args.size()) + " arguments");
  }
  if (refusal == DISP_E_TYPEMISMATCH || refusal == DISP_E_BADVARTYPE || refusal == DISP_E_OVERFLOW) {
    std::string name = arg_error < desc.args.size() ? desc.args[arg_error].name : "?";
    throw py::type_error(where + "argument '" + name + "' cannot be converted to " +
                         (arg_error < desc.type_names.size() ? desc.type_names[arg_error] : "its type"));
  }
  throw std::runtime_error(where + "the dispatch layer refused the call (HRESULT " + std::to_string(refusal) + ")");
}

// The run a progress callback reports on holds the control until the callback has returned.
void RefuseInsideProgressCallback(const std::string& what) {
  if (InProgressCallback()) {
    throw std::runtime_error(what + " from a progress callback: the run holds the control "
                             "(raise veltorw.Cancel to stop it)");
  }
}

}  // namespace

const std::vector<MethodSpec>& Methods() {
  static const std::vector<MethodSpec> methods = [] {
    std::vector<MethodSpec> list;
    for (const control::MethodInfo& row : control::DispatchTable()) list.push_back(SpecOf(row));
    return list;
  }();
  return methods;
}

const MethodSpec* FindMethod(int dispid) {
  for (const MethodSpec& desc : Methods()) {
    if (desc.dispid == dispid) return &desc;
  }
  return nullptr;
}

void ControlHandle::Close() {
  RefuseInsideProgressCallback("close()");
  share_.Close();
}

py::tuple ControlHandle::Call(int dispid, const py::sequence& values, const py::object& progress) {
  const MethodSpec* desc = FindMethod(dispid);
  if (desc == nullptr) throw py::value_error("no method with DISPID " + std::to_string(dispid));
  if (!progress.is_none() && !desc->streamed) {
    throw py::type_error(desc->names.front() + "() takes no progress callback");
  }

  RefuseInsideProgressCallback(desc->names.front() + "()");

  // Held to the end of the call; checked under it, as a close on another thread ends the right.
  api::ConnectionCall one_call_at_a_time = share_.BeginCall();
  if (one_call_at_a_time.control() == nullptr) throw py::value_error("operation on a closed control");
  automation::CallArguments arguments;
  BuildArguments(desc->args, values, arguments);
  VARIANT result;
  VariantInit(&result);
  HRESULT status = S_OK;
  UINT arg_error = 0;
  control::CVeltoRWCtrl& control = *one_call_at_a_time.control();
  // The method keeps its report per thread; a streamed run's is on the worker that ran it.
  files::LoadStop stop;
  flash::CompareReport compare;
  auto invoke = [&] {
    try {
      status = control::Invoke(control, dispid, arguments.Arguments(), &result, &arg_error);
      stop = flash::LastLoadStop();
      compare = flash::LastCompareReport();
    } catch (const std::bad_alloc&) {  // a streamed run's worker thread must not end by an exception
      status = E_OUTOFMEMORY;
    }
  };

  RunInterruption interruption{py::none(), py::none()};
  if (desc->streamed) {
    interruption = RunStreamed(invoke, progress);
  } else {
    py::gil_scoped_release release;  // a transaction waits up to 500 ms for its answer
    invoke();
  }
  if (FAILED(status)) RaiseRefusal(*desc, status, arg_error);

  py::object code = desc->returns_result ? VariantToPython(result) : py::none();
  VariantClear(&result);
  py::object report = py::none();
  if (desc->loads_image) report = MethodReportAsData(stop, compare);
  return py::make_tuple(code, ByRefValues(desc->args, arguments), interruption.callback_error,
                        interruption.signal_error, report);
}

}  // namespace velto::python
