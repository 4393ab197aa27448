// CVeltoRWCtrl: closing the adapter at the end, and the About box.
#include "control/control.h"

#include "control/about.h"
#include "link/driver.h"

namespace velto::control {

CVeltoRWCtrl::~CVeltoRWCtrl() { (void)link::Drv().CloseDevice(); }

void CVeltoRWCtrl::AboutBox() { ShowAbout(); }

}  // namespace velto::control
