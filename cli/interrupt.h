// Ctrl-C during a streamed run: the signal asks the run's view to Cancel, so that the run ends
// through its own clean-up, and is remembered so that the command exits with the shell's status
// for an interrupt once the run has returned. A single transfer stops waiting for its answer.
#pragma once

namespace velto::cli {

// The exit status of a command whose run Ctrl-C cancelled (128 + SIGINT, as a shell reports it).
inline constexpr int kExitInterrupted = 130;

// The SIGINT handler of a run (CancelOnInterrupt installs it): async-signal-safe.
void OnInterrupt(int);

// True once a SIGINT has come during this process's runs.
bool Interrupted();

// The command's exit status: kExitInterrupted for a failed command (a cancelled run) after a
// Ctrl-C, else `exit` (a run that finished before the Ctrl-C could stop it keeps its status).
int ExitAfterInterrupt(int exit);

}  // namespace velto::cli
