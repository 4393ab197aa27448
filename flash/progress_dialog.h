// The dialog thread of the streamed runs: creates the view of the UI in force, keeps the view's
// contract (progress_view.h) against the run's state, and closes it.
//
// The engines wait for this thread only to start (its view made, the cancel flag cleared). Its std::thread is kept process-wide and joined when
// the next view starts, by JoinProgressDialog, and at process exit, so no view thread outlives the
// run state it reads.
#pragma once

#include <functional>

#include "flash/progress_view.h"
#include "flash/run_state.h"

namespace velto::flash {

// Starts the view thread for a run of `kind` at normal priority: a view of `ui` that follows the
// run through `link`. Returns once the view exists and has cleared the run's cancel flag (not
// waiting for the view to open), so that a cancel left from the last run cannot cancel this one.
// False when the thread could not be started (the engine returns rc::kThreadStart).
// REQUIRES: the run state behind `link` and `ui` outlive the thread (JoinProgressDialog).
bool StartProgressDialog(RunKind kind, ProgressLink link, ProgressUi& ui);

// Waits for the last view thread to end (it ends within a poll of its run's stop flag).
void JoinProgressDialog();

// After a streamed run of `kind` has returned, on the caller's thread: true when Cancel was asked
// for but the run did not act on it, because the view set the run's cancel flag after the engine's
// last look at it, or a RequestCancel found no view open (it came once the view had closed). Waits
// for the view to close first, and takes a pending request so that it cannot cancel the next run.
// The engines look at the flag until their last packet is sent and once more as the finisher
// starts, so a run that returned rc::kOk with this true finished although Cancel came after its last
// packet was sent.
bool TakeUnheededCancel(RunKind kind);

// The body of the view thread, run on the calling thread (tests): returns when the view closes.
// `on_ready` (may be empty) is called once the view exists and the cancel flag is cleared, before
// the view opens.
void RunProgressDialog(RunKind kind, ProgressLink link, ProgressUi& ui, const std::function<void()>& on_ready = {});

}  // namespace velto::flash
