// The input checks of veltorw.Adapter (see input_checks.h).
#include "python/src/input_checks.h"

#include "files/flash_image.h"
#include "files/parameter_file.h"
#include "files/srec_loader.h"

namespace velto::python {
namespace {

// Any device type loads the records the same way; the data-flash windows do not depend on it.
constexpr uint16_t kProbeDeviceType = 0x0300;

}  // namespace

py::dict ImageFacts(const std::string& path) {
  auto image = files::NewFlashImage();
  int result;
  {
    py::gil_scoped_release release;
    result = files::LoadSrecImageForDevice(kProbeDeviceType, path.c_str(), nullptr, nullptr, image.get());
  }
  py::dict facts;
  facts["result"] = result;
  facts["data_records"] = image->DataRecords;
  facts["terminated"] = image->TerminationSeen;
  facts["termination_good"] = image->TerminationChecksumGood;
  facts["termination_line"] = image->TerminationLine;
  return facts;
}

py::object MisreadParameterLine(const py::bytes& text) {
  const auto misread = files::FindMisreadParameterLine(std::string_view(text));
  if (!misread) return py::none();
  return py::make_tuple(misread->line, misread->length, misread->nul);
}

}  // namespace velto::python
