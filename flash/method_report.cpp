// The last S-record method's load stop and comparison, kept per thread: the host that called the
// method asks on the same thread, and methods called on other threads do not overwrite it.
#include "flash/method_report.h"

namespace velto::flash {
namespace {

struct MethodReport {
  files::LoadStop stop;
  CompareReport compare;
};

MethodReport& ThisThread() {
  thread_local MethodReport report;
  return report;
}

}  // namespace

files::LoadStop LastLoadStop() { return ThisThread().stop; }
CompareReport LastCompareReport() { return ThisThread().compare; }
void SetLastLoadStop(const files::LoadStop& stop) { ThisThread().stop = stop; }
void SetLastCompareReport(const CompareReport& report) { ThisThread().compare = report; }

}  // namespace velto::flash
