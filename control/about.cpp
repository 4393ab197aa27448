// The About box's text and the process-wide presenter.
#include "control/about.h"

#include <atomic>
#include <cstdio>

namespace velto::control {
namespace {

void PrintAbout() {
  const std::string text = AboutText();
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Starts at PrintAbout and is never set to null, so ShowAbout can call what it loads without a
// check. Atomic, so a load sees either the old or the new pointer whole.
std::atomic<AboutPresenter> presenter{&PrintAbout};

}  // namespace

// Built on the first call and kept until the process ends, so callers may hold the reference.
const AboutContent& About() {
  static const AboutContent content{
      "About VeltoRW Control",
      std::string("VeltoRW Control  Version ") + kProductVersion,
      "Copyright (C) the VeltoRW developers",
      "Distributed with the QD5140 adapter board for use with it.",
      "Questions and reports:\n"
      "  the VeltoRW developers\n"
      "  see README.md for the project's address\n"
      "  include the output of `veltorw version`",
  };
  return content;
}

std::string AboutText() {
  const AboutContent& c = About();
  std::string text;
  // The plain char pointers are wrapped in std::string because the braced list needs one element
  // type.
  for (const std::string& line : {std::string(c.caption), c.version_line, std::string(c.legal),
                                  std::string(c.distribution), std::string(c.contact)}) {
    text += line;
    text += '\n';
  }
  return text;
}

// Null is turned into PrintAbout here, at the only place that stores.
void SetAboutPresenter(AboutPresenter p) { presenter.store(p ? p : &PrintAbout); }

void ShowAbout() { presenter.load()(); }

}  // namespace velto::control
