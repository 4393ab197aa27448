// The extension module veltorw._veltorw: the dispatch table as data, one generic call path into
// the control, the result-code texts and the packet trace. The Python package around it
// (veltorw/__init__.py) turns the table into the methods of veltorw.Control.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <vector>

#include "bus/address_forms.h"
#include "bus/bus_scan.h"
#include "control/dispatch_table.h"
#include "driver/install.h"
#include "driver/listed_boards.h"
#include "files/config_lines.h"
#include "driver/bus_info.h"
#include "driver/open_failure.h"
#include "driver/trace.h"
#include "flash/target_identity.h"
#include "link/result_codes.h"
#include "python/src/input_checks.h"
#include "python/src/method_call.h"
#include "python/src/open_result.h"
#include "python/src/shared_control.h"

namespace py = pybind11;

namespace velto::python {
namespace {

// How a VARIANT parameter's array travels, for the stubs: bytes, 4-byte words, or a caller's buffer.
const char* ArrayFormName(const ArgSpec& arg) {
  // Null means the parameter carries no array; MethodsAsData turns it into None.
  if (arg.kind != ArgKind::kVariant) return nullptr;
  switch (arg.form) {
    case control::ArrayForm::kWords: return "words";
    case control::ArrayForm::kBytesByRef: return "buffer";
    // kBytes leaves the switch for the final return, as would a form with no case here, so a
    // VARIANT parameter never yields null.
    case control::ArrayForm::kBytes: break;
  }
  return "bytes";
}

// Builds new lists and dicts on each call, in the order of Methods(), so Python code may change
// what it gets without touching the specs that ControlHandle::Call works from. The "dispid" of a
// row is the number that Control.invoke expects back.
py::list MethodsAsData() {
  py::list rows;
  for (const MethodSpec& desc : Methods()) {
    py::list params;
    // One index serves both vectors: SpecOf appends one entry to args and one to type_names for
    // each parameter.
    for (size_t i = 0; i < desc.args.size(); ++i) {
      py::dict param;
      param["name"] = desc.args[i].name;
      param["type"] = desc.type_names[i];
      param["byref"] = desc.args[i].byref;
      const char* array = ArrayFormName(desc.args[i]);
      // Both arms are wrapped in py::object because py::str and py::none share no type the
      // conditional operator could pick. The null test must come first, as py::str needs a real
      // string.
      param["array"] = array != nullptr ? py::object(py::str(array)) : py::object(py::none());
      param["file"] = desc.args[i].names_file;
      const velto::control::ValueRange& carried = desc.args[i].carried;
      // None stands for a parameter without bounds; otherwise the pair is (min, max).
      param["range"] = carried.Bounded() ? py::object(py::make_tuple(carried.min, carried.max)) : py::object(py::none());
      params.append(param);
    }
    py::dict row;
    row["dispid"] = desc.dispid;
    // The vector casts to a list, which becomes a tuple of one or two names, the type library's
    // name first.
    row["names"] = py::tuple(py::cast(desc.names));
    row["params"] = params;
    row["returns"] = desc.returns_result;
    row["streamed"] = desc.streamed;
    row["compares"] = desc.compares;
    row["loads_image"] = desc.loads_image;
    rows.append(row);
  }
  return rows;
}

py::dict EnumerationsAsData() {
  py::dict enumerations;
  for (const control::EnumInfo& info : control::Enumerations()) {
    py::list members;
    // Pairs in a list keep the table's order, and keep both members if two share a value.
    for (const control::EnumMember& member : info.members) members.append(py::make_tuple(member.name, member.value));
    enumerations[info.name] = members;
  }
  return enumerations;
}

// The scan's result code and the 7-bit addresses that acknowledged.
py::tuple Scan(int first, int last) {
  // A plain C++ vector, so it can be filled while the GIL is released; it becomes a Python list
  // only after the inner block has taken the GIL back.
  std::vector<int> found;
  int code = 0;
  {
    py::gil_scoped_release unlocked;
    code = bus::ScanAddresses(first, last, found);
  }
  // The addresses go out whatever the code is, so a scan that fails still hands over those already
  // put in the vector.
  return py::make_tuple(code, found);
}

// The result code and what the chip says about itself (None when a read failed).
py::tuple Identify() {
  flash::TargetIdentityReport id;
  int code = 0;
  {
    py::gil_scoped_release unlocked;
    code = flash::ReadTargetIdentity(id);
  }
  // Leaves before any field of the report is read, so nothing from a failed read reaches Python as
  // if it were the chip's answer.
  if (code != 0) return py::make_tuple(code, py::none());
  py::dict fields;
  fields["device_type"] = id.device_type;
  fields["data_flash_start"] = id.geometry.DataFlashStartAddr;
  fields["data_flash_size"] = id.geometry.DataFlashSz;
  // The tail that row erase spares, counted within the size: with 2048 bytes and 32 reserved, row
  // erase covers 2016 bytes, or 63 rows of 32.
  fields["data_flash_reserved"] = id.geometry.RsvdDataFlashSz;
  fields["firmware_word"] = id.firmware_word;
  fields["device_code"] = id.firmware.DeviceCode;
  fields["firmware_version"] = id.firmware.Version;
  return py::make_tuple(code, fields);
}

}  // namespace
}  // namespace velto::python

// The body runs when Python imports the module. The name given here must match the extension's
// file name, because the import looks for an init function built from it.
PYBIND11_MODULE(_veltorw, module) {
  using velto::python::ControlHandle;
  module.doc() = "The VeltoRW control's dispatch table and its generic call path (use the veltorw package)";
  // The control reaches the adapter through the driver library; boards are named as in veltousb.h.
  velto::driver::InstallAsDefault();

  module.attr("VERSION") = VELTO_VERSION;  // the project's version, as in the version resource
  module.def("methods", &velto::python::MethodsAsData, "The rows of the dispatch table.");
  module.def("enumerations", &velto::python::EnumerationsAsData, "The type library's enumerations.");
  module.def(
      "result_text",
      [](int code, const std::optional<std::string>& method) {
        // An absent or None method leaves the optional empty and selects the general text.
        return std::string(method ? velto::link::rc::ResultTextFor(*method, code) : velto::link::rc::ResultText(code));
      },
      py::arg("code"), py::arg("method") = py::none(),
      "What a result code means; given the method, only the meaning that method gives.");
  // The 7-bit form is the address byte without its lowest bit, the read/write bit on the bus: 0x16
  // >> 1 = 0x0b.
  module.def("address_both_forms", &velto::bus::BothForms, py::arg("address"),
             "An address byte with its 7-bit form: \"0x16 (7-bit 0x0b)\".");
  module.def("address_hint", &velto::bus::AddressHint, py::arg("code"), py::arg("address"),
             "For a no-acknowledge result: the other forms the address may have been meant in (\"\" otherwise).");
  // A code without a text gives the generic "unknown open or close result" and does not raise.
  module.def(
      "open_result_text", [](int code) { return std::string(velto::python::OpenResultText(code)); },
      py::arg("code"), "What an OpenDevice or CloseDevice result means.");
  module.def("last_open_failure", &velto::driver::LastOpenFailure,
             "Why the last OpenDevice failed, in the system's words (\"\" when it gave no reason).");
  module.def("last_close_failure", &velto::driver::LastCloseFailure,
             "Why the last CloseDevice failed (its state not saved), in the system's words (\"\" when it closed).");
  // Reading clears the message, so a caller that needs it twice must keep the string.
  module.def("take_bus_message", &velto::driver::TakeBusMessage,
             "What the adapter's link said of the transfer that last failed, in words, and forgets it (\"\" when nothing).");
  module.def(
      "boards",
      [](bool free_only) {
        std::vector<std::pair<std::string, std::string>> boards;
        // The reference is not const so that the strings can be moved out; the entries are spent
        // after the loop.
        for (velto::driver::ListedBoard& board : velto::driver::ListBoards(free_only)) {
          boards.emplace_back(std::move(board.name), std::move(board.product));
        }
        return boards;
      },
      py::arg("free_only") = false, "The driver's board list as (name, product) pairs.");
  // SetTraceFile must stay on the left of the ||: with the operands swapped, an empty path would
  // skip the call and the trace would go on. An empty path gives True whatever the call reports;
  // another path that cannot be used gives False, not an exception.
  module.def(
      "set_trace",
      [](const std::string& path) { return velto::driver::SetTraceFile(path) || path.empty(); },
      py::arg("path"), "Packet trace to a file (\"-\": stderr); \"\" stops it.");

  module.def("scan", &velto::python::Scan, py::arg("first"), py::arg("last"),
             "Probes 7-bit addresses first..last of the open board's SMBus: (result, addresses that answered).");
  module.def("identify", &velto::python::Identify,
             "The open board's chip: (result, its device type, data-flash geometry and firmware word).");
  module.def("in_forked_child", &velto::api::ConnectionInForkedChild,
             "True in a process forked from the one whose board connection the controls share.");
  // A configuration file is read in lines of at most this many characters.
  module.attr("CONFIG_LINE_CHARS") = velto::files::kConfigLineChars;
  // A load that fails does not raise: its code is the "result" entry, beside the facts gathered up
  // to then.
  module.def("image_facts", &velto::python::ImageFacts, py::arg("path"),
             "The S-record image in the file `path` as the loader reads it, with no board.");
  // Takes bytes, not str, so the caller must read the file in binary mode.
  module.def("misread_parameter_line", &velto::python::MisreadParameterLine, py::arg("text"),
             "The first line of a parameter file's bytes that would not be read as written: (line, length, nul) or None.");

  // Each Python Control holds one membership of the shared connection, from its construction until
  // close or its destruction. A call goes through invoke with a DISPID from methods() and one
  // value per parameter; a progress callback is accepted only where the row says "streamed", and
  // otherwise raises TypeError.
  py::class_<ControlHandle>(module, "Control")
      .def(py::init<>())
      .def("invoke", &ControlHandle::Call, py::arg("dispid"), py::arg("values"), py::arg("progress") = py::none())
      .def("close", &ControlHandle::Close);
}
