// Private temporaries in the system's temporary folder ($TMPDIR or /tmp; on Windows the folder
// GetTempPath names): created exclusively under a fresh name, for the owner only, never one that
// was already there.
#pragma once

#include <string>

namespace velto::platform {

// Creates an empty file named `stem` plus a unique suffix; its path in `path`. False with the
// system's reason in `error`.
bool MakePrivateFile(const std::string& stem, std::string& path, std::string* error);
// Creates a folder named `stem` plus a unique suffix, that only its owner can enter.
bool MakePrivateFolder(const std::string& stem, std::string& path, std::string* error);

}  // namespace velto::platform
