// The About box: dialog 1, modal, with no parent window.
#pragma once

namespace velto::win {

// Returns once the user has closed the box (OK, Enter or Escape).
void ShowAboutBox();

}  // namespace velto::win
