// What a command line that did not parse was reaching for: the verb it named (for "see `veltorw
// VERB --help`") and, for a word that is no verb, the verbs nearest to it in spelling.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace velto::cli {

// The verbs the command line names, in order ("smbus", "read-word"), as far as they are verbs;
// `unknown` receives the first word where a verb belongs that names none ("" when there is none).
std::vector<std::string> VerbPath(const CLI::App& app, const std::vector<std::string>& args, std::string& unknown);

// The verbs spelled nearest to `word` (at most a few edits away), by their full names ("smbus
// read-word"), those under `path` first; empty when none is near.
std::vector<std::string> NearestVerbs(const CLI::App& app, const std::vector<std::string>& path, const std::string& word);

// "unknown verb 'readword'; did you mean 'read-word'?" (or "... 'smbus read-word' or 'smbus
// read-block'?"); without a near verb, where the verbs are listed.
std::string UnknownVerbMessage(const CLI::App& app, const std::vector<std::string>& path, const std::string& word);

}  // namespace velto::cli
