// Worker threads for the streamed runs: start one, and raise it to the highest normal priority.
#pragma once

#include <functional>
#include <thread>

namespace velto::platform {

enum class ThreadPriority { kNormal, kHighest };

// Starts `body` on a new thread held by `thread`. Returns false when the system refuses a thread
// (the caller reports it; nothing is started then).
bool StartThread(std::thread& thread, std::function<void()> body);

// Raises a started thread to the highest of the normal priority levels. Best effort: where the
// process may not raise priorities (an unprivileged Linux process), the thread keeps its priority.
void SetThreadPriority(std::thread& thread, ThreadPriority priority);

}  // namespace velto::platform
