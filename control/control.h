// CVeltoRWCtrl: what the control object is for beyond its methods. The methods themselves are
// the host functions of bus/, flash/, target/ and link/ that the dispatch table binds
// (control/dispatch_table.h); they hold what they remember (the adapter connection, the target
// configuration, a run's state) process-wide, shared by every instance. What is the object's
// own: destroying any instance closes the adapter connection for all of them, and it shows the
// About box. Its saved state is control/persistence.h's.
#pragma once

namespace velto::control {

class CVeltoRWCtrl {
 public:
  // Touches nothing: the adapter is reached only by the methods.
  CVeltoRWCtrl() = default;
  // Calls the driver's CloseDevice, whether or not a board is open, ignoring its result.
  ~CVeltoRWCtrl();
  CVeltoRWCtrl(const CVeltoRWCtrl&) = delete;
  CVeltoRWCtrl& operator=(const CVeltoRWCtrl&) = delete;

  // The About box (-552): shown by the presenter in force (control/about.h).
  void AboutBox();
};

}  // namespace velto::control
