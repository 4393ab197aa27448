// The module's GUIDs as Windows GUID values, made from the fixed identities of control/guids.h.
#pragma once

#include <windows.h>

namespace velto::win {

extern const GUID kLibId;          // type library VELTORWLib, version 1.0
extern const CLSID kClsidControl;  // coclass VeltoRW
extern const CLSID kClsidPropPage;
extern const IID kDiidDispatch;    // _DVeltoRW
extern const IID kDiidEvents;      // _DVeltoRWEvents

}  // namespace velto::win
