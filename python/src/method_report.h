// What an S-record method found beyond its result code, as Python data: where its load stopped
// and, for a comparison, the first differences. The Pythonic layer builds its exceptions from it.
#pragma once

#include <pybind11/pybind11.h>

#include "files/load_stop.h"
#include "flash/method_report.h"

namespace velto::python {

namespace py = pybind11;

// {"stop_file": "srec"|"param"|"copy"|None, "stop_line": int, "compared": bool,
//  "words_compared", "bytes_compared", "differing_words", "differing_bytes": int,
//  "first_word", "first_byte": None or {"index", "address", "image", "target"}}.
// REQUIRES: the GIL is held.
py::dict MethodReportAsData(const files::LoadStop& stop, const flash::CompareReport& compare);

}  // namespace velto::python
