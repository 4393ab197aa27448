// The dialog thread of the streamed runs: creates the view of the UI in force, keeps the view's
// contract (progress_view.h) against the run's state, and closes it.
//
// The engines do not wait for this thread. Its std::thread is kept process-wide and joined when
// the next view starts, by JoinProgressDialog, and at process exit, so no view thread outlives the
// run state it reads.
#pragma once

#include "flash/progress_view.h"
#include "flash/run_state.h"

namespace velto::flash {

// Starts the view thread for a run of `kind` at normal priority. False when the thread could not
// be started (the engine returns 11).
bool StartProgressDialog(RunKind kind);

// Waits for the last view thread to end (it ends within a poll of its run's stop flag).
void JoinProgressDialog();

// The body of the view thread, run on the calling thread (tests): returns when the view closes.
void RunProgressDialog(RunKind kind);

}  // namespace velto::flash
