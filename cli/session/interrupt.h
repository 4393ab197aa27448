// The stop signals (Ctrl-C as SIGINT, SIGTERM, SIGHUP; Ctrl-C and Ctrl-Break in a Windows console)
// for the life of the command. While something the command holds must end through its own
// clean-up (a streamed run, an open board whose state is saved at close, an output being
// replaced: CancelOnInterrupt in session.h), a stop signal asks the run's view to Cancel, makes a
// single transfer stop waiting for its answer, and is remembered, so that the command exits with
// the shell's status for that signal (128 + the signal) once the run has returned and the board is
// closed. With nothing held, it ends the process at once with that status, as the signal's default
// would. SIGPIPE and SIGXFSZ are ignored: a write to a closed pipe or past the file-size limit then
// fails as an error, reported, instead of killing the command halfway.
#pragma once

namespace velto::cli {

// The exit status after a signal: 128 + its number, as a shell reports it.
inline constexpr int kSignalExitBase = 128;
// The exit status of a command whose run Ctrl-C cancelled (128 + SIGINT).
inline constexpr int kExitInterrupted = 130;

// Installs the handling above for the rest of the process; Main calls it first.
void TakeStopSignals();

// The handler of a stop signal: async-signal-safe.
void OnInterrupt(int signal);

// True once a stop signal has come.
bool Interrupted();

// The command's exit status: 128 + the first stop signal for a failed command (a cancelled run)
// after one came, else `exit` (a run that finished before the signal could stop it keeps its
// status).
int ExitAfterInterrupt(int exit);

// While a count of holders is above 0, a stop signal cancels instead of ending the process
// (CancelOnInterrupt keeps the count).
void HoldStopSignals();
void ReleaseStopSignals();

}  // namespace velto::cli
