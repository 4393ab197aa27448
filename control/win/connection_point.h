// The control's one connection point, for the empty event interface _DVeltoRWEvents. The control
// fires no events, but containers connect their sinks before they use a control, so the point
// keeps its sinks and lists them like any other.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <vector>

namespace velto::win {

class EventConnectionPoint final : public IConnectionPoint {
 public:
  // `owner` is the control: it holds this point and keeps the object alive for it.
  explicit EventConnectionPoint(IConnectionPointContainer* owner) : owner_(owner) {}
  ~EventConnectionPoint();
  EventConnectionPoint(const EventConnectionPoint&) = delete;
  EventConnectionPoint& operator=(const EventConnectionPoint&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return owner_->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return owner_->Release(); }

  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override;
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** container) override;
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override;
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** connections) override;

 private:
  IConnectionPointContainer* owner_;
  std::vector<CONNECTDATA> sinks_;  // each holds a reference to its sink
  DWORD next_cookie_ = 1;
};

// Enumerator over the container's connection points (just the one).
HRESULT MakeConnectionPointEnum(IConnectionPoint* point, IEnumConnectionPoints** out);

}  // namespace velto::win
