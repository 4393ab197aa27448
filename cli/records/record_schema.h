// The tables of the record database (serial numbers and board runs), one text for SQLite and
// PostgreSQL, as numbered steps: a database of version N has had steps 1 to N applied.
#pragma once

#include <span>

namespace velto::cli {

struct SchemaStep {
  int version;                     // the schema's version once the step is applied
  std::span<const char* const> statements;
};

// The version this veltorw writes and reads.
int SchemaVersion();
std::span<const SchemaStep> SchemaSteps();

}  // namespace velto::cli
