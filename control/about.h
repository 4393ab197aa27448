// The About box's content and who shows it. The Windows module shows dialog 1; a console host
// prints the text. The version is the one of the version resource (platform/version.h).
#pragma once

#include <string>

#include "platform/version.h"

namespace velto::control {

inline constexpr char kProductVersion[] = VELTO_VERSION_DOTTED;

// The box's lines, top to bottom.
struct AboutContent {
  const char* caption;       // "About VeltoRW Control"
  std::string version_line;  // the control's name, two spaces, "Version 1.0.0.58"
  const char* legal;
  const char* distribution;
  const char* contact;
};
const AboutContent& About();
// The lines joined with line feeds, ending in one.
std::string AboutText();

// Shows the About box; returns once it is closed. The default writes AboutText() to stdout.
using AboutPresenter = void (*)();
// Process-wide; nullptr restores the default. REQUIRES: no AboutBox call is in progress.
void SetAboutPresenter(AboutPresenter presenter);
void ShowAbout();

}  // namespace velto::control
