// What veltorw.Adapter judges of its input files before a run, with no board: the facts of an
// S-record image and the first parameter line that would not be read as written.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace velto::python {

namespace py = pybind11;

// The image in the file `path` (a snapshot's name) as the loader reads it with no configuration
// files: {"result", "data_records", "terminated", "termination_good", "termination_line"}.
py::dict ImageFacts(const std::string& path);

// The first line of the parameter file text `text` that would not be read as written, as
// (line, length, holds_nul), or None.
py::object MisreadParameterLine(const py::bytes& text);

}  // namespace velto::python
