// The verbs' roff for the man page.
#include "cli/verbs/man_sections.h"

#include <sstream>
#include <vector>

namespace velto::cli {
namespace {

constexpr char kExamplesHeading[] = "Examples:";
constexpr char kExampleIndent[] = "  ";

// Text as roff takes it: a backslash doubled, a leading dot or quote kept from reading as a request.
std::string Roff(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// The example lines of a verb's footer (indented, after "Examples:"), without their indent.
std::vector<std::string> Examples(const std::string& footer) {
  std::vector<std::string> lines;
  std::istringstream in(footer);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line == kExamplesHeading) {
      inside = true;
    } else if (inside && line.starts_with(kExampleIndent)) {
      lines.push_back(line.substr(sizeof kExampleIndent - 1));
    } else if (inside) {
      break;
    }
  }
  return lines;
}

// "CMD WORD [--target TEXT]": the positionals, then the options, as the verb takes them.
std::string Synopsis(const CLI::App& verb) {
  std::string text;
  for (const CLI::Option* option : verb.get_options()) {
    if (option->get_name() == "--help" || option->get_group().empty()) continue;
    if (option->get_positional()) {
      const std::string name = option->get_name();
      text += " " + (option->get_required() ? name : "[" + name + "]");
    } else {
      const std::string type = option->get_type_name();
      const std::string value = option->get_type_size_max() > 0 && !type.empty() ? " " + type : "";
      text += " [" + option->get_name() + value + "]";
    }
  }
  return text;
}

void AddVerb(const CLI::App& verb, const std::string& path, std::string& out) {
  const auto subs = verb.get_subcommands([](const CLI::App* sub) { return !sub->get_name().empty(); });
  if (!subs.empty()) {
    for (const CLI::App* sub : subs) AddVerb(*sub, path + " " + sub->get_name(), out);
    return;
  }
  out += ".TP\n.B " + Roff("veltorw" + path) + Roff(Synopsis(verb)) + "\n" + Roff(verb.get_description()) + ".\n";
  const std::vector<std::string> examples = Examples(verb.get_footer());
  if (examples.empty()) return;
  out += ".RS\n.nf\n";
  for (const std::string& example : examples) out += Roff(example) + "\n";
  out += ".fi\n.RE\n";
}

}  // namespace

std::string ManSections(const CLI::App& app) {
  std::string out = "[VERBS]\nEach verb with its arguments, what it does and its examples, one a line;\n"
                    ".B veltorw\n.I VERB\n.B \\-\\-help\nshows the same.\n";
  for (const CLI::App* verb : app.get_subcommands([](const CLI::App* sub) { return !sub->get_name().empty(); })) {
    AddVerb(*verb, " " + verb->get_name(), out);
  }
  return out;
}

}  // namespace velto::cli
