// The control's property page CVeltoRWPropPage: dialog 200 with its placeholder text and the
// caption "General". The control has no properties, so the page binds none.
#pragma once

#include <windows.h>
#include <ocidl.h>

namespace velto::win {

// Creates a property page object and queries it for `iid` (the page's class factory).
HRESULT CreatePropertyPage(REFIID iid, void** out);

// Shows the system's property frame with the control's page for `object` (OLEIVERB_PROPERTIES).
HRESULT ShowPropertyFrame(HWND parent, IUnknown* object);

}  // namespace velto::win
