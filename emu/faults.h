// Faults on demand, as the emulated board takes them: the adapter's fault plan (adapter/faults.h)
// under the emulator's names.
#pragma once

#include "adapter/faults.h"

namespace velto::emu {

using adapter::AnswerFaults;
using adapter::Fault;
using adapter::FaultKind;
using adapter::FaultPlan;
using adapter::FaultWhen;
using adapter::ParseFaults;

}  // namespace velto::emu
