// `veltorw completion bash|zsh`: a completion script made from the command line itself: the verbs
// and options of the CLI11 tree, the method names of the dispatch table for `call`, and the board
// names for --board, which the script asks `veltorw -q boards` for as it completes (the serial
// adapters plugged in change).
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/verbs/verbs.h"
#include "control/dispatch_table.h"

namespace velto::cli {
namespace {

constexpr const char* kCallVerb = "call";
constexpr const char kCallMark[] = "@CALL@";  // where the script names the call verb

// The verb path of `app` below the root ("", "smbus", "smbus dump").
struct Node {
  std::string path;
  const CLI::App* app;
};

void Collect(const CLI::App* app, const std::string& path, std::vector<Node>& nodes) {
  nodes.push_back({path, app});
  for (const CLI::App* sub : app->get_subcommands([](const CLI::App*) { return true; })) {
    Collect(sub, path.empty() ? sub->get_name() : path + " " + sub->get_name(), nodes);
  }
}

std::string Words(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

std::vector<std::string> Verbs(const CLI::App* app) {
  std::vector<std::string> names;
  for (const CLI::App* sub : app->get_subcommands([](const CLI::App*) { return true; })) names.push_back(sub->get_name());
  return names;
}

// The option names of `app`; with `valued`, only those that take a value.
std::vector<std::string> Options(const CLI::App* app, bool valued) {
  std::vector<std::string> names;
  for (const CLI::Option* opt : app->get_options()) {
    if (!opt->nonpositional() || (valued && opt->get_type_size() == 0)) continue;
    if (opt->get_group().empty()) continue;  // hidden: a production line's parent gives them to its children
    for (const std::string& s : opt->get_snames()) names.push_back("-" + s);
    for (const std::string& l : opt->get_lnames()) names.push_back("--" + l);
  }
  return names;
}

std::vector<std::string> MethodNames() {
  std::vector<std::string> names;
  for (const control::MethodInfo& m : control::DispatchTable()) {
    names.emplace_back(m.name);
    if (m.dispatch_name) names.emplace_back(m.dispatch_name);
  }
  return names;
}

// One shell `case` over the verb paths, each giving `words` of its node.
template <typename Of>
std::string CaseTable(const std::string& function, const std::vector<Node>& nodes, Of words_of) {
  std::string text = function + "() {\n  case \"$1\" in\n";
  for (const Node& n : nodes) {
    const std::string words = Words(words_of(n.app));
    if (!words.empty()) text += "    \"" + n.path + "\") echo \"" + words + "\" ;;\n";
  }
  return text + "  esac\n}\n";
}

std::string BashScript(const CLI::App& root) {
  std::vector<Node> nodes;
  Collect(&root, "", nodes);
  std::string text = "# bash completion for veltorw (made by `veltorw completion bash`)\n";
  text += CaseTable("_veltorw_verbs", nodes, Verbs);
  text += CaseTable("_veltorw_options", nodes, [](const CLI::App* a) { return Options(a, false); });
  text += CaseTable("_veltorw_valued", nodes, [](const CLI::App* a) { return Options(a, true); });
  text += "_veltorw_methods=\"" + Words(MethodNames()) + "\"\n";
  std::string function = R"SH(_veltorw() {
  # Under zsh's bash-completion layer the words are a zsh array: count them from 0, as bash does.
  [ -n "${ZSH_VERSION:-}" ] && setopt local_options ksh_arrays
  local cur="${COMP_WORDS[COMP_CWORD]}" prev="" path="" i w
  [ "$COMP_CWORD" -gt 0 ] && prev="${COMP_WORDS[COMP_CWORD-1]}"
  # The verb path so far: each word that names a verb of the path before it. After the method of
  # `@CALL@` come its arguments: files, numbers, anything.
  for ((i = 1; i < COMP_CWORD; i++)); do
    w="${COMP_WORDS[i]}"
    if [ "$path" = "@CALL@" ] && [[ "$w" != -* ]]; then COMPREPLY=($(compgen -f -- "$cur")); return; fi
    case " $(_veltorw_verbs "$path") " in *" $w "*) path="${path:+$path }$w" ;; esac
  done
  if [ "$prev" = "--board" ]; then
    COMPREPLY=($(compgen -W "$("${COMP_WORDS[0]}" -q boards 2>/dev/null)" -- "$cur"))
    return
  fi
  if [ -n "$prev" ]; then
    case " $(_veltorw_valued "$path") $(_veltorw_valued "") " in
      *" $prev "*) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    esac
  fi
  if [[ "$cur" == -* ]]; then
    # The global options are taken before or after the verb.
    COMPREPLY=($(compgen -W "$(_veltorw_options "$path") $([ -n "$path" ] && _veltorw_options "")" -- "$cur"))
  elif [ "$path" = "@CALL@" ]; then
    COMPREPLY=($(compgen -W "$_veltorw_methods" -- "$cur"))
  else
    local verbs
    verbs="$(_veltorw_verbs "$path")"
    if [ -n "$verbs" ]; then COMPREPLY=($(compgen -W "$verbs" -- "$cur")); else COMPREPLY=($(compgen -f -- "$cur")); fi
  fi
}
complete -F _veltorw veltorw
)SH";
  for (size_t at; (at = function.find(kCallMark)) != std::string::npos;) {
    function.replace(at, std::string_view(kCallMark).size(), kCallVerb);
  }
  text += function;
  return text;
}

// zsh runs the bash script through its bash-completion layer.
std::string ZshScript(const CLI::App& root) {
  return "#compdef veltorw\n# zsh completion for veltorw (made by `veltorw completion zsh`)\n"
         "autoload -U +X bashcompinit && bashcompinit\n" +
         BashScript(root);
}

}  // namespace

void AddCompletionVerb(CLI::App& app, Selected& selected) {
  CLI::App* completion =
      app.add_subcommand("completion", "Print a shell completion script: source <(veltorw completion bash)");
  auto shell = std::make_shared<std::string>();
  completion->add_option("SHELL", *shell, "bash or zsh")->required()->check(CLI::IsMember({"bash", "zsh"}));
  completion->callback([&app, shell, &selected] {
    selected.needs_board = false;
    selected.body = [&app, shell](Session&) {
      const std::string script = *shell == "zsh" ? ZshScript(app) : BashScript(app);
      std::fputs(script.c_str(), stdout);
      return kExitOk;
    };
  });
}

}  // namespace velto::cli
