// GUID values from control/guids.h, so each identity is written down once.
#include "control/win/com_ids.h"

#include "control/guids.h"

namespace velto::win {
namespace {

// Copies field by field, because the two structs are distinct types; the eight bytes of data4 are
// listed singly since an array cannot initialise another array.
constexpr GUID ToGuid(const control::FixedGuid& fixed) {
  const control::GuidValue& v = fixed.value;
  return GUID{v.data1,
              v.data2,
              v.data3,
              {v.data4[0], v.data4[1], v.data4[2], v.data4[3], v.data4[4], v.data4[5], v.data4[6], v.data4[7]}};
}

}  // namespace

// The extern declarations in the header give these constants external linkage; without that
// include, const would keep them private to this file.
const GUID kLibId = ToGuid(control::kLibidVeltoRW);
const CLSID kClsidControl = ToGuid(control::kClsidVeltoRW);
const CLSID kClsidPropPage = ToGuid(control::kClsidVeltoRWPropPage);
const IID kDiidDispatch = ToGuid(control::kDiidDVeltoRW);
const IID kDiidEvents = ToGuid(control::kDiidDVeltoRWEvents);

}  // namespace velto::win
