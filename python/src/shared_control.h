// The one control instance that every veltorw.Control of the process shares, and so the one
// board connection. The instance is made when the first member joins and destroyed, which closes
// the board as destroying a COM instance does, when the last member leaves; a member that leaves
// while others remain leaves the board open for them. An explicit close by any member closes the
// board for all (as CloseDevice does); the remaining members may open one again.
#pragma once

#include <pybind11/pybind11.h>

#include <mutex>

namespace velto::control {
class CVeltoRWCtrl;
}

namespace velto::python {

namespace py = pybind11;

// One member: a veltorw.Control's hold on the shared control, from its construction until it
// leaves (Close, or its end). Every wait for a lock here happens with the GIL released, so a
// thread holding a lock can always take the GIL (a streamed run's progress callback does).
// REQUIRES (every function): the GIL is held.
class ControlShare {
 public:
  ControlShare();   // joins; the first member makes the shared instance
  ~ControlShare();  // leaves; the last member destroys it, closing the board
  ControlShare(const ControlShare&) = delete;
  ControlShare& operator=(const ControlShare&) = delete;

  // Leaves and closes the board for every member, whether or not others remain. Waits for a call
  // in progress on another thread. Later calls do nothing.
  void Close();

  // The right to call the control: one call at a time across the process (the apartment model of
  // the COM control). `control` is null when this member has left.
  class Call {
   public:
    control::CVeltoRWCtrl* control() const { return control_; }

   private:
    friend class ControlShare;
    std::unique_lock<std::mutex> lock_;
    control::CVeltoRWCtrl* control_ = nullptr;
  };
  // Raises RuntimeError in a process forked from the one that made the shared instance: the
  // instance is the parent's, and a child that used it would read another process's answers.
  Call BeginCall();

  // True in a process forked from the one that made the shared instance (while it exists). There a
  // new member joins that instance, and Close and the end of a member leave it alone: all return at
  // once without a lock, and the parent's board stays open.
  static bool InForkedChild();

 private:
  // Set at construction; cleared by Close under both locks of the shared state (BeginCall reads it
  // under one), or at the end, when no other thread holds the object.
  bool joined_ = false;
};

}  // namespace velto::python
