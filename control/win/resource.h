// Resource identifiers of the Windows module, shared by veltorw.rc and the code.
#pragma once

#include "platform/version.h"  // VELTO_VERSION_NUMBERS, _TEXT and _DOTTED of the version resource

// Strings.
#define IDS_VELTORW 1           // the control's user type name
#define IDS_VELTORW_PPG 2       // the property page's type name
#define IDS_VELTORW_PPG_CAPTION 200
#define IDS_VERB_EDIT 0xFE40        // the system's standard verb strings
#define IDS_VERB_PROPERTIES 0xFE41

// Pictures.
#define IDB_VELTORW 1  // toolbox bitmap
#define IDI_ABOUTDLL 1

// Dialogs and their controls.
#define IDD_ABOUTBOX_VELTORW 1
#define IDC_ABOUT_SPARE 210
#define IDD_PROPPAGE_VELTORW 200
#define IDD_PROGRAM_PROGRESS 202
#define IDD_READ_PROGRESS 203
#define IDC_PROGRESS 203
#define IDC_SREC_FILENAME 207

// The type library is resource 1 of type TYPELIB.
#define IDR_TYPELIB 1
#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
