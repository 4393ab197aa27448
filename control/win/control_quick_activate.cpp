// IQuickActivate: a container's start in one call. The container hands over its client site, its
// view sink and its event sink together and gets back the misc status and the event cookie; what
// follows (in-place activation, drawing) is as after SetClientSite.
#include <cstddef>
#include <cstring>

#include "control/win/com_ids.h"
#include "control/win/control_object.h"

namespace velto::win {
namespace {

// The part of QACONTAINER the control reads; older containers pass shorter structures.
constexpr ULONG kQaContainerUsed = offsetof(QACONTAINER, dwAmbientFlags);

}  // namespace

HRESULT ControlObject::QuickActivate(QACONTAINER* container, QACONTROL* control) {
  if (!container || !control) return E_POINTER;
  if (container->cbSize < kQaContainerUsed || control->cbSize < sizeof(ULONG)) return E_INVALIDARG;
  HRESULT hr = SetClientSite(container->pClientSite);
  if (FAILED(hr)) return hr;
  if (container->pAdviseSink) SetAdvise(DVASPECT_CONTENT, 0, container->pAdviseSink);
  QACONTROL answer{};
  answer.cbSize = control->cbSize < sizeof(QACONTROL) ? control->cbSize : sizeof(QACONTROL);
  answer.dwMiscStatus = kMiscStatus;
  answer.dwViewStatus = 0;  // transparent while the host program runs: it draws nothing then
  // The event interface is empty, but a container that asks is connected as by Advise.
  if (container->pUnkEventSink) events_.Advise(container->pUnkEventSink, &answer.dwEventCookie);
  answer.dwPropNotifyCookie = 0;  // no properties
  answer.dwPointerActivationPolicy = 0;
  std::memcpy(control, &answer, answer.cbSize);
  return S_OK;
}

HRESULT ControlObject::SetContentExtent(LPSIZEL size) {
  return static_cast<IOleObject*>(this)->SetExtent(DVASPECT_CONTENT, size);
}

HRESULT ControlObject::GetContentExtent(LPSIZEL size) {
  return static_cast<IOleObject*>(this)->GetExtent(DVASPECT_CONTENT, size);
}

}  // namespace velto::win
