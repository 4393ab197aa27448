// The event connection point and the enumerators over points and connections.
#include "control/win/connection_point.h"

#include <olectl.h>

#include "control/win/com_ids.h"
#include "control/win/com_object.h"
#include "control/win/enumerator.h"

namespace velto::win {
namespace {

// These four are template arguments of the enumerators below, which know nothing of how an element
// holds its reference: a point is the pointer itself, a connection keeps it in pUnk.
void AddRefPoint(IConnectionPoint* const& point) { point->AddRef(); }
void ReleasePoint(IConnectionPoint* const& point) { point->Release(); }
void AddRefConnection(const CONNECTDATA& data) { data.pUnk->AddRef(); }
void ReleaseConnection(const CONNECTDATA& data) { data.pUnk->Release(); }

using PointEnum = Enumerator<IEnumConnectionPoints, IConnectionPoint*, IID_IEnumConnectionPoints, &AddRefPoint,
                             &ReleasePoint>;
using ConnectionEnum =
    Enumerator<IEnumConnections, CONNECTDATA, IID_IEnumConnections, &AddRefConnection, &ReleaseConnection>;

}  // namespace

// Releases the sinks that were never unadvised. The owner is not released, as the point takes no
// lasting reference on it.
EventConnectionPoint::~EventConnectionPoint() {
  for (CONNECTDATA& data : sinks_) data.pUnk->Release();
}

HRESULT EventConnectionPoint::QueryInterface(REFIID iid, void** out) {
  return QuerySingleInterface(static_cast<IConnectionPoint*>(this), iid, IID_IConnectionPoint, out);
}

HRESULT EventConnectionPoint::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = kDiidEvents;
  return S_OK;
}

HRESULT EventConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
  if (!container) return E_POINTER;
  *container = owner_;
  // This reference belongs to the caller, who must release it.
  owner_->AddRef();
  return S_OK;
}

HRESULT EventConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (!sink || !cookie) return E_POINTER;
  *cookie = 0;
  // A sink must speak the event interface (or plain IDispatch, as script hosts' sinks do).
  IUnknown* events = nullptr;
  // The second query runs only if the first fails, so exactly one reference is obtained. It is the
  // one kept in sinks_ until Unadvise or the destructor releases it.
  if (FAILED(sink->QueryInterface(kDiidEvents, reinterpret_cast<void**>(&events))) &&
      FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&events)))) {
    return CONNECT_E_CANNOTCONNECT;
  }
  // Cookies count up from 1 and are not reused after Unadvise: with 1 and 2 given out and 1
  // removed, the next sink gets 3. Zero, set above, therefore marks a failed call.
  sinks_.push_back(CONNECTDATA{events, next_cookie_});
  *cookie = next_cookie_++;
  return S_OK;
}

HRESULT EventConnectionPoint::Unadvise(DWORD cookie) {
  for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
    if (it->dwCookie == cookie) {
      // The pointer is saved first because erasing invalidates the iterator. The entry leaves the
      // list before Release, which may run the sink's own code and call back into this point.
      IUnknown* sink = it->pUnk;
      sinks_.erase(it);
      sink->Release();
      return S_OK;
    }
  }
  return CONNECT_E_NOCONNECTION;
}

// An empty list still gives a valid enumerator, not an error.
HRESULT EventConnectionPoint::EnumConnections(IEnumConnections** connections) {
  if (!connections) return E_POINTER;
  *connections = new ConnectionEnum(sinks_);
  return S_OK;
}

HRESULT MakeConnectionPointEnum(IConnectionPoint* point, IEnumConnectionPoints** out) {
  if (!out) return E_POINTER;
  *out = new PointEnum({point});
  return S_OK;
}

}  // namespace velto::win
