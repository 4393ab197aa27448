// Walking the verbs of a command line, and the edit distance that finds the nearest verbs.
#include "cli/verbs/verb_suggestions.h"

#include <algorithm>
#include <cstddef>

namespace velto::cli {
namespace {

constexpr size_t kMaxSuggestions = 3;
constexpr size_t kMinAllowedEdits = 2;
constexpr size_t kLettersPerEdit = 3;  // a longer word may be further off and still be meant

std::vector<const CLI::App*> Verbs(const CLI::App& app) {
  return app.get_subcommands([](const CLI::App* sub) { return !sub->get_name().empty(); });
}

const CLI::App* FindVerb(const CLI::App& app, const std::string& name) {
  for (const CLI::App* sub : Verbs(app)) {
    if (sub->get_name() == name) return sub;
  }
  return nullptr;
}

bool TakesPositionals(const CLI::App& app) {
  return !app.get_options([](const CLI::Option* o) { return o->get_positional(); }).empty();
}

// Whether `arg` is an option of `app` (or of a verb above it) that takes a value in the next word.
bool TakesNextWord(const std::vector<const CLI::App*>& levels, const std::string& arg) {
  if (arg.find('=') != std::string::npos) return false;
  for (const CLI::App* level : levels) {
    const CLI::Option* option = level->get_option_no_throw(arg);
    if (option != nullptr) return option->get_type_size_max() > 0 && option->get_expected_min() > 0;
  }
  return false;
}

// Letters without the separators, so "read_word" and "readword" are as near "read-word" as can be.
std::string Folded(const std::string& text) {
  std::string folded;
  for (char c : text) {
    if (c != '-' && c != '_') folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return folded;
}

// Edits between the two: a letter added, dropped or changed, or two neighbours swapped.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

struct Candidate {
  std::string name;
  size_t distance;
  bool under_path;
};

void Collect(const CLI::App& app, const std::string& prefix, const std::string& word, bool under_path,
             std::vector<Candidate>& out) {
  for (const CLI::App* sub : Verbs(app)) {
    const std::string name = prefix.empty() ? sub->get_name() : prefix + " " + sub->get_name();
    const size_t distance = std::min(EditDistance(Folded(word), Folded(sub->get_name())),
                                     EditDistance(Folded(word), Folded(name)));
    out.push_back({name, distance, under_path});
    Collect(*sub, name, word, under_path, out);
  }
}

}  // namespace

std::vector<std::string> VerbPath(const CLI::App& app, const std::vector<std::string>& args, std::string& unknown) {
  unknown.clear();
  std::vector<std::string> path;
  std::vector<const CLI::App*> levels = {&app};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") break;
    if (arg.starts_with("-") && arg.size() > 1) {
      if (TakesNextWord(levels, arg)) ++i;
      continue;
    }
    const CLI::App* level = levels.back();
    if (const CLI::App* verb = FindVerb(*level, arg)) {
      path.push_back(arg);
      levels.push_back(verb);
      if (verb->get_name() == "call") break;  // the rest is a method and its arguments
      continue;
    }
    if (!Verbs(*level).empty() && !TakesPositionals(*level)) unknown = arg;
    break;
  }
  return path;
}

std::vector<std::string> NearestVerbs(const CLI::App& app, const std::vector<std::string>& path, const std::string& word) {
  std::vector<Candidate> candidates;
  Collect(app, "", word, false, candidates);
  std::string prefix;
  for (const std::string& verb : path) prefix += (prefix.empty() ? "" : " ") + verb;
  for (Candidate& c : candidates) c.under_path = !prefix.empty() && c.name.starts_with(prefix + " ");
  const size_t allowed = std::max(kMinAllowedEdits, Folded(word).size() / kLettersPerEdit);
  std::erase_if(candidates, [allowed](const Candidate& c) { return c.distance > allowed; });
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.distance != b.distance) return a.distance < b.distance;
    return a.under_path && !b.under_path;
  });
  std::vector<std::string> names;
  for (const Candidate& c : candidates) {
    // A verb under the ones typed is named as it is typed there.
    const std::string name = c.under_path ? c.name.substr(prefix.size() + 1) : c.name;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    if (names.size() == kMaxSuggestions) break;
  }
  return names;
}

std::string UnknownVerbMessage(const CLI::App& app, const std::vector<std::string>& path, const std::string& word) {
  std::string where = "veltorw";
  for (const std::string& verb : path) where += " " + verb;
  std::string message = "unknown verb '" + word + "'";
  const std::vector<std::string> near = NearestVerbs(app, path, word);
  if (near.empty()) return message + "; `" + where + " --help` lists the verbs";
  message += "; did you mean ";
  for (size_t i = 0; i < near.size(); ++i) {
    if (i > 0) message += i + 1 == near.size() ? " or " : ", ";
    message += "'" + near[i] + "'";
  }
  return message + "?";
}

}  // namespace velto::cli
