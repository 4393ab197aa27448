// The automation subset in one include: the types and the BSTR, SAFEARRAY and VARIANT functions
// (the platform's own on Windows).
#pragma once

#include "automation/bstr.h"
#include "automation/safearray.h"
#include "automation/types.h"
#include "automation/variant.h"
