// In-place activation without a window of its own (IOleInPlaceObjectWindowless,
// IOleInPlaceActiveObject), the property page list (ISpecifyPropertyPages), and what the control
// asks its container: the ambient UserMode and the container's window. The control is invisible
// while the host program runs, so activation shows nothing then; at design time the container
// draws it through IViewObject in the site's rectangle.
#include <olectl.h>

#include "control/win/com_ids.h"
#include "control/win/control_object.h"

namespace velto::win {
namespace {

// Takes the pointer by reference so that the caller's own variable or member becomes null and a
// second call does nothing.
template <typename Interface>
void ReleaseAndClear(Interface*& pointer) {
  if (pointer) pointer->Release();
  pointer = nullptr;
}

}  // namespace

// Moves the control to in-place active and, if asked, on to UI active. Each stage is skipped when
// already reached, so repeated calls do not notify the site twice.
HRESULT ControlObject::ActivateInPlace(IOleClientSite* site, bool ui_activate) {
  if (!site) site = site_;
  if (!site) return E_UNEXPECTED;
  if (!in_place_site_) {
    IOleInPlaceSite* in_place = nullptr;
    if (FAILED(site->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&in_place)))) return E_NOINTERFACE;
    // Compared with S_OK rather than tested with SUCCEEDED, because a site refuses with S_FALSE,
    // which counts as success.
    if (in_place->CanInPlaceActivate() != S_OK) {
      in_place->Release();
      return E_FAIL;
    }
    IOleInPlaceSiteWindowless* windowless = nullptr;
    // A site without the windowless interface leaves the pointer null, and one that declines has
    // it released and cleared. Either way null selects the plain activation below.
    if (SUCCEEDED(site->QueryInterface(IID_IOleInPlaceSiteWindowless, reinterpret_cast<void**>(&windowless))) &&
        windowless->CanWindowlessActivate() != S_OK) {
      ReleaseAndClear(windowless);
    }
    BOOL no_redraw = FALSE;
    HRESULT hr =
        windowless ? windowless->OnInPlaceActivateEx(&no_redraw, ACTIVATE_WINDOWLESS) : in_place->OnInPlaceActivate();
    // Members are still untouched here, so releasing the two local references is enough and a
    // later attempt starts afresh.
    if (FAILED(hr)) {
      if (windowless) windowless->Release();
      in_place->Release();
      return hr;
    }
    // The references from QueryInterface pass to the members; from here in_place_site_ being set
    // is what marks the control as active.
    in_place_site_ = in_place;
    windowless_site_ = windowless;
    RECT clip{};
    OLEINPLACEFRAMEINFO frame_info{};
    // The structure's size must be filled in before the container is asked to write to it.
    frame_info.cb = sizeof frame_info;
    // Failure here does not undo the activation: the control goes on without frame and document,
    // and later uses test both for null. On success their references are held until
    // InPlaceDeactivate, even if UIDeactivate comes earlier.
    if (FAILED(in_place_site_->GetWindowContext(&frame_, &document_, &position_, &clip, &frame_info))) {
      frame_ = nullptr;
      document_ = nullptr;
    }
  }
  if (ui_activate && !ui_active_) {
    // Set before the container is called, so a nested activation request from it does not repeat
    // these notifications.
    ui_active_ = true;
    in_place_site_->OnUIActivate();
    auto* active = static_cast<IOleInPlaceActiveObject*>(this);
    if (frame_) frame_->SetActiveObject(active, nullptr);
    if (document_) document_->SetActiveObject(active, nullptr);
  }
  return S_OK;
}

bool ControlObject::AmbientUserMode() const {
  IDispatch* ambient = nullptr;
  if (!site_ || FAILED(site_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&ambient)))) return true;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT value;
  VariantInit(&value);
  HRESULT hr = ambient->Invoke(DISPID_AMBIENT_USERMODE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                               &value, nullptr, nullptr);
  ambient->Release();
  bool run_mode = true;
  // Converts in place, so a container that answers with a number works too: an integer 0 becomes
  // VARIANT_FALSE and gives design mode. A failed call or conversion leaves run mode.
  if (SUCCEEDED(hr) && SUCCEEDED(VariantChangeType(&value, &value, 0, VT_BOOL)))
    run_mode = V_BOOL(&value) != VARIANT_FALSE;
  VariantClear(&value);
  return run_mode;
}

HWND ControlObject::ContainerWindow(HWND fallback) const {
  HWND window = nullptr;
  if (in_place_site_ && SUCCEEDED(in_place_site_->GetWindow(&window)) && window) return window;
  return fallback;
}

// A windowless site is asked to repaint position_; otherwise the view sink, if set, is told that
// the content changed, with -1 for the whole of it. With neither, nothing happens.
void ControlObject::Redraw() {
  if (windowless_site_) {
    windowless_site_->InvalidateRect(&position_, TRUE);
  } else if (view_sink_) {
    view_sink_->OnViewChange(DVASPECT_CONTENT, -1);
  }
}

HRESULT ControlObject::GetWindow(HWND* window) {
  if (!window) return E_POINTER;
  *window = nullptr;
  return E_FAIL;  // windowless: the container's window is the only one
}

HRESULT ControlObject::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

// Also called by the destructor, so it must do nothing when the control is not active.
HRESULT ControlObject::InPlaceDeactivate() {
  if (!in_place_site_) return S_OK;
  // Must come first, since it still needs the frame, document and site that are released below.
  UIDeactivate();
  // Mirrors the choice made at activation, so the site hears the end through the same interface as
  // the start.
  if (windowless_site_) {
    windowless_site_->OnInPlaceDeactivateEx(TRUE);
  } else {
    in_place_site_->OnInPlaceDeactivate();
  }
  ReleaseAndClear(frame_);
  ReleaseAndClear(document_);
  ReleaseAndClear(windowless_site_);
  ReleaseAndClear(in_place_site_);
  return S_OK;
}

HRESULT ControlObject::UIDeactivate() {
  if (!ui_active_) return S_OK;
  // Cleared before the calls out, so a container that calls back into UIDeactivate gets an
  // immediate return.
  ui_active_ = false;
  if (frame_) frame_->SetActiveObject(nullptr, nullptr);
  if (document_) document_->SetActiveObject(nullptr, nullptr);
  if (in_place_site_) in_place_site_->OnUIDeactivate(FALSE);
  return S_OK;
}

HRESULT ControlObject::SetObjectRects(LPCRECT position, LPCRECT) {
  if (!position) return E_POINTER;
  // Redraw invalidates this rectangle, so it must follow each move. The clip rectangle is not
  // kept.
  position_ = *position;
  return S_OK;
}

HRESULT ControlObject::ReactivateAndUndo() { return INPLACE_E_NOTUNDOABLE; }

// The control takes no input: every message goes back to the container's default handling.
HRESULT ControlObject::OnWindowMessage(UINT, WPARAM, LPARAM, LRESULT* result) {
  if (result) *result = 0;
  return S_FALSE;
}

HRESULT ControlObject::GetDropTarget(IDropTarget** target) {
  if (target) *target = nullptr;
  return E_NOTIMPL;
}

HRESULT ControlObject::TranslateAccelerator(LPMSG) { return S_FALSE; }  // no accelerators

HRESULT ControlObject::OnFrameWindowActivate(BOOL) { return S_OK; }

HRESULT ControlObject::OnDocWindowActivate(BOOL) { return S_OK; }

HRESULT ControlObject::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) { return S_OK; }  // no tools

HRESULT ControlObject::EnableModeless(BOOL) { return S_OK; }

HRESULT ControlObject::GetPages(CAUUID* pages) {
  if (!pages) return E_POINTER;
  // The array passes to the caller, who frees it with CoTaskMemFree; it must therefore come from
  // the COM allocator, not from new.
  pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (!pages->pElems) {
    pages->cElems = 0;
    return E_OUTOFMEMORY;
  }
  pages->cElems = 1;
  pages->pElems[0] = kClsidPropPage;
  return S_OK;
}

}  // namespace velto::win
