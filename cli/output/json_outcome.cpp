// The JSON object of a run that ends without a report, and the copy of stderr it carries.
#include "cli/output/json_text.h"
#include "cli/output/json_outcome.h"

#include <nlohmann/json.hpp>

#include <sstream>
#include <string_view>

namespace velto::cli {

// Puts a tee in place of std::cerr's buffer, which appends the output to copy_ and passes it on;
// the destructor puts the former buffer back. The member order matters: tee_ must take the current
// buffer before previous_'s initialiser installs tee_. FinishWithError uses the collected text
// when it is given no message, and does nothing once printed_ is set.
JsonOutcome::JsonOutcome() : tee_(std::cerr.rdbuf(), copy_), previous_(std::cerr.rdbuf(&tee_)) {}

JsonOutcome::~JsonOutcome() { std::cerr.rdbuf(previous_); }

int JsonOutcome::Tee::overflow(int c) {
  // An eof argument brings no character to store, and not_eof keeps the reply from reading as a
  // failure.
  if (c == traits_type::eof()) return traits_type::not_eof(c);
  copy_.push_back(static_cast<char>(c));
  return target_->sputc(static_cast<char>(c));
}

std::streamsize JsonOutcome::Tee::xsputn(const char* s, std::streamsize n) {
  copy_.append(s, static_cast<size_t>(n));
  return target_->sputn(s, n);
}

std::string JsonOutcome::messages() const {
  constexpr std::string_view kPrefix = "veltorw: ";
  std::istringstream lines(copy_);
  std::string line;
  std::string joined;
  while (std::getline(lines, line)) {
    // "veltorw: a", an empty line and "veltorw: b" join to "a" and "b" on two lines.
    if (std::string_view(line).starts_with(kPrefix)) line.erase(0, kPrefix.size());
    if (line.empty()) continue;
    joined += (joined.empty() ? "" : "\n") + line;
  }
  return joined;
}

void JsonOutcome::FinishWithError(const char* kind, const std::string& message) {
  if (printed_) return;
  const nlohmann::json doc = {{"error", kind}, {"message", message.empty() ? messages() : message}};
  std::cout << JsonText(doc) << std::endl;
  printed_ = true;
}

bool WantsJson(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") return false;
    if (arg == "--json") return true;
  }
  return false;
}

}  // namespace velto::cli
