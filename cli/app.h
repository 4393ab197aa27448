// The command-line host: global options, the verbs, and the exit status.
#pragma once

namespace velto::cli {

int Main(int argc, char** argv);

}  // namespace velto::cli
