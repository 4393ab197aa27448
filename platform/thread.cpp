// Thread start and priority on POSIX and Windows.
#include "platform/thread.h"

#include <system_error>

#ifdef _WIN32
#include <pthread.h>
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#endif

namespace velto::platform {

bool StartThread(std::thread& thread, std::function<void()> body) {
  try {
    thread = std::thread(std::move(body));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void SetThreadPriority(std::thread& thread, ThreadPriority priority) {
  if (!thread.joinable()) return;
#ifdef _WIN32
  // MinGW's std::thread runs on winpthreads: its native handle is a pthread_t, not a HANDLE.
  ::SetThreadPriority(pthread_gethandle(thread.native_handle()),
                      priority == ThreadPriority::kHighest ? THREAD_PRIORITY_HIGHEST : THREAD_PRIORITY_NORMAL);
#else
  // Under SCHED_OTHER the only portable lever is the scheduling policy; an unprivileged process
  // gets EPERM for a real-time policy and the thread simply keeps its normal priority.
  if (priority == ThreadPriority::kHighest) {
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_RR);
    pthread_setschedparam(thread.native_handle(), SCHED_RR, &param);
  }
#endif
}

}  // namespace velto::platform
