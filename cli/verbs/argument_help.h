// What a verb's --help says about each argument: what it is, its range and its unit.
#pragma once

#include <string>

namespace velto::cli {

// The help of argument `name` (a positional such as "CMD", or an option such as "--target") of a
// verb of `group` ("" for a verb of its own); the group's own text wins over the common one.
std::string ArgumentHelp(const std::string& group, const std::string& name);

// A verb's --help footer: "Examples:" and `examples` (a line each) indented, then the note below.
std::string VerbFooter(const std::string& examples);

// The closing lines of every verb's --help: where the global options go.
inline constexpr char kGlobalOptionsNote[] =
    "Global options (--board, --trace, --json, -v, -q, --allow-unterminated) go before or after the verb;\n"
    "`veltorw --help` lists them.";

}  // namespace velto::cli
