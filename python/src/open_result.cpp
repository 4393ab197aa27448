// The texts of the driver's open and close results (driver/veltousb.h).
#include "python/src/open_result.h"

#include "driver/open_result_text.h"

namespace velto::python {

std::string_view OpenResultText(int code) {
  return driver::OpenResultText(code).value_or("unknown open or close result");
}

}  // namespace velto::python
