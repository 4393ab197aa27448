// BSTR off Windows: allocation, release and length, with the platform's layout.
#pragma once

#include "automation/types.h"

#ifndef _WIN32

// BSTR: a 4-byte byte-length prefix before the characters, and a NUL after them.
BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);  // text may be null: zeroed characters
BSTR SysAllocStringByteLen(const char* bytes, UINT byte_length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);      // characters, 0 for null
UINT SysStringByteLen(BSTR text);  // bytes, 0 for null

#endif  // !_WIN32
