// The sections of veltorw(1) that come from the verbs themselves: each verb's synopsis line, its
// help and its examples, one example a line, written as roff for help2man's --include, so the man
// page and every `veltorw VERB --help` say the same.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace velto::cli {

// The [VERBS] section: a subsection per verb, in the order --help lists them.
std::string ManSections(const CLI::App& app);

// The hidden option that prints them (the build runs `veltorw --man-sections`).
inline constexpr char kManSectionsOption[] = "--man-sections";

}  // namespace velto::cli
