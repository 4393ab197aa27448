// The verb table and its registry form.
#include "control/win/verbs.h"

#include "control/win/module.h"
#include "control/win/resource.h"

namespace velto::win {

// Serves the control's verbs from one static table, built on the first call and returned by
// reference. VerbRegistryValues turns each entry into a registry value, so what gets registered
// follows the table.
const std::vector<VerbEntry>& Verbs() {
  static const std::vector<VerbEntry> verbs = {
      {kVerbEdit, IDS_VERB_EDIT, MF_STRING, OLEVERBATTRIB_ONCONTAINERMENU},
      {kVerbProperties, IDS_VERB_PROPERTIES, MF_STRING, OLEVERBATTRIB_ONCONTAINERMENU},
  };
  return verbs;
}

std::vector<std::pair<std::wstring, std::wstring>> VerbRegistryValues() {
  std::vector<std::pair<std::wstring, std::wstring>> values;
  for (const VerbEntry& entry : Verbs()) {
    // The name is the verb number and the value is "text,flags,attribs": for Edit, "0" and its
    // text followed by ",0,2".
    values.emplace_back(std::to_wstring(entry.verb), ModuleString(entry.name_id) + L"," + std::to_wstring(entry.flags) +
                                                         L"," + std::to_wstring(entry.attribs));
  }
  return values;
}

}  // namespace velto::win
