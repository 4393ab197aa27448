// An S-record method's load stop and comparison report as a Python dict.
#include "python/src/method_report.h"

#include <optional>

namespace velto::python {
namespace {

// The switch has no default: kNone, and a value outside the enumerators, both reach the final
// return and give None.
py::object FileName(files::LoadedFile file) {
  switch (file) {
    case files::LoadedFile::kSrec: return py::str("srec");
    case files::LoadedFile::kParameter: return py::str("param");
    case files::LoadedFile::kCopy: return py::str("copy");
    case files::LoadedFile::kNone: break;
  }
  return py::none();
}

// An absent difference becomes None, not a dict of zeros, because index 0 or address 0 can be a
// real place where image and target differ.
py::object DifferenceAsData(const std::optional<flash::Difference>& difference) {
  if (!difference) return py::none();
  py::dict data;
  data["index"] = difference->index;
  data["address"] = difference->address;
  data["image"] = difference->image;
  data["target"] = difference->target;
  return data;
}

}  // namespace

// Sets the same nine keys on each call, whatever the method did, so Python code can index them
// without testing for presence. With no difference recorded, first_word and first_byte are None.
py::dict MethodReportAsData(const files::LoadStop& stop, const flash::CompareReport& compare) {
  py::dict data;
  data["stop_file"] = FileName(stop.file);
  data["stop_line"] = stop.line;
  data["compared"] = compare.compared;
  data["words_compared"] = compare.words_compared;
  data["bytes_compared"] = compare.bytes_compared;
  data["differing_words"] = compare.differing_words;
  data["differing_bytes"] = compare.differing_bytes;
  data["first_word"] = DifferenceAsData(compare.first_word);
  data["first_byte"] = DifferenceAsData(compare.first_byte);
  return data;
}

}  // namespace velto::python
