// The control's verbs, from one table: Edit (the primary verb, which activates the control in
// place) and Properties (the property frame with the control's page). Registration writes them
// under the class's Verb key, where IOleObject::EnumVerbs reads them back.
#pragma once

#include <windows.h>
#include <oleidl.h>

#include <string>
#include <utility>
#include <vector>

namespace velto::win {

// The verb numbers of the table (positive numbers are the object's own; 0 is the primary verb).
inline constexpr LONG kVerbEdit = OLEIVERB_PRIMARY;
inline constexpr LONG kVerbProperties = 1;

struct VerbEntry {
  LONG verb;
  UINT name_id;   // string resource: the system's standard verb strings 0xFE40, 0xFE41
  DWORD flags;    // menu flags (MF_STRING)
  DWORD attribs;  // OLEVERBATTRIB_*
};

const std::vector<VerbEntry>& Verbs();

// The Verb subkeys and their texts ("&Edit,0,2"), as the system's verb enumeration reads them.
std::vector<std::pair<std::wstring, std::wstring>> VerbRegistryValues();

}  // namespace velto::win
