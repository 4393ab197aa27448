// The module's GUIDs as Windows GUID values, made from the fixed identities of control/guids.h,
// and the class's misc status.
#pragma once

#include <windows.h>

namespace velto::win {

extern const GUID kLibId;          // type library VELTORWLib, version 1.0
extern const CLSID kClsidControl;  // coclass VeltoRW
extern const CLSID kClsidPropPage;
extern const IID kDiidDispatch;    // _DVeltoRW
extern const IID kDiidEvents;      // _DVeltoRWEvents

// The control's OLEMISC flags: RECOMPOSEONRESIZE | CANTLINKINSIDE | INSIDEOUT | INVISIBLEATRUNTIME |
// SETCLIENTSITEFIRST. Registered for the class and reported by IOleObject::GetMiscStatus.
inline constexpr DWORD kMiscStatus = 0x20491;

}  // namespace velto::win
