// Quoting for a Windows command line: the rules the child's parser undoes.
#include "platform/windows_command_line.h"

namespace velto::platform {
namespace {

constexpr char kNeedsQuotes[] = " \t\n\v\"";

}  // namespace

std::string QuoteWindowsArgument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(kNeedsQuotes) == std::string::npos) return arg;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them: then each is doubled and the quote escaped.
    const size_t kept = c == '"' ? 2 * backslashes + 1 : backslashes;
    quoted.append(kept, '\\');
    quoted += c;
    backslashes = 0;
  }
  // Before the closing quote, which they must not escape.
  quoted.append(2 * backslashes, '\\');
  quoted += '"';
  return quoted;
}

std::string WindowsCommandLine(const std::string& program, const std::vector<std::string>& args) {
  // The first word ends at the next quote whatever backslashes come before it: no escapes there.
  std::string line(1, '"');
  line += program;
  line += '"';
  for (const std::string& arg : args) {
    line += ' ';
    line += QuoteWindowsArgument(arg);
  }
  return line;
}

}  // namespace velto::platform
