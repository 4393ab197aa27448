// A design-mode site for the container test: what a form designer offers a control it holds. It
// answers the ambient UserMode with FALSE, takes windowless in-place activation in a pane window
// of its own, records the activation calls it receives, and paints the control through
// IViewObject in the site's rectangle when the pane is painted.
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

namespace velto::wintest {

struct SiteLog {
  int activations = 0;      // OnInPlaceActivate(Ex)
  bool windowless = false;  // the last activation asked for ACTIVATE_WINDOWLESS
  int ui_activations = 0;   // OnUIActivate
  int deactivations = 0;    // OnInPlaceDeactivate(Ex)
  int ambient_user_mode_asks = 0;
  int invalidations = 0;  // InvalidateRect / InvalidateRgn through the windowless site
};

class DesignSite final : public IOleClientSite, public IOleInPlaceSiteWindowless, public IDispatch {
 public:
  // `windowless` false: the site refuses windowless activation, as a container of windowed
  // controls does.
  explicit DesignSite(HWND pane, bool windowless = true) : pane_(pane), windowless_(windowless) {}
  ~DesignSite() { SetView(nullptr); }
  DesignSite(const DesignSite&) = delete;
  DesignSite& operator=(const DesignSite&) = delete;

  const SiteLog& log() const { return log_; }
  // The control the pane paints (its IViewObject); null stops painting.
  void SetView(IViewObject* view) {
    if (view) view->AddRef();
    if (view_) view_->Release();
    view_ = view;
  }
  // Paints the control into `dc` over the pane's client rectangle, as the pane's WM_PAINT does.
  void Paint(HDC dc) {
    if (!view_) return;
    RECT rect;
    GetClientRect(pane_, &rect);
    RECTL bounds{rect.left, rect.top, rect.right, rect.bottom};
    view_->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0);
  }

  // IUnknown: the site lives on its creator's stack.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite)) {
      *out = static_cast<IOleClientSite*>(this);
    } else if (IsEqualIID(iid, IID_IOleWindow) || IsEqualIID(iid, IID_IOleInPlaceSite) ||
               IsEqualIID(iid, IID_IOleInPlaceSiteEx) || IsEqualIID(iid, IID_IOleInPlaceSiteWindowless)) {
      *out = static_cast<IOleInPlaceSiteWindowless*>(this);
    } else if (IsEqualIID(iid, IID_IDispatch)) {
      *out = static_cast<IDispatch*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  // IOleClientSite
  HRESULT STDMETHODCALLTYPE SaveObject() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** moniker) override {
    if (moniker) *moniker = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** container) override {
    if (container) *container = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

  // IOleWindow
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override {
    if (!window) return E_POINTER;
    *window = pane_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // IOleInPlaceSite
  HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override {
    ++log_.activations;
    log_.windowless = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnUIActivate() override {
    ++log_.ui_activations;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                             LPRECT clip, LPOLEINPLACEFRAMEINFO info) override {
    if (frame) *frame = nullptr;  // no menus or tools to share
    if (document) *document = nullptr;
    RECT rect;
    GetClientRect(pane_, &rect);
    if (position) *position = rect;
    if (clip) *clip = rect;
    if (info) {
      info->fMDIApp = FALSE;
      info->hwndFrame = pane_;
      info->haccel = nullptr;
      info->cAccelEntries = 0;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override {
    ++log_.deactivations;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT) override { return S_OK; }

  // IOleInPlaceSiteEx
  HRESULT STDMETHODCALLTYPE OnInPlaceActivateEx(BOOL* no_redraw, DWORD flags) override {
    if (no_redraw) *no_redraw = FALSE;
    ++log_.activations;
    log_.windowless = (flags & ACTIVATE_WINDOWLESS) != 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnInPlaceDeactivateEx(BOOL) override {
    ++log_.deactivations;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RequestUIActivate() override { return S_OK; }

  // IOleInPlaceSiteWindowless: drawing goes through the pane's own painting.
  HRESULT STDMETHODCALLTYPE CanWindowlessActivate() override { return windowless_ ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE GetCapture() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetCapture(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFocus() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetFocus(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetDC(LPCRECT, DWORD, HDC* dc) override {
    if (dc) *dc = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ReleaseDC(HDC) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InvalidateRect(LPCRECT rect, BOOL erase) override {
    ++log_.invalidations;
    ::InvalidateRect(pane_, rect, erase);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE InvalidateRgn(HRGN region, BOOL erase) override {
    ++log_.invalidations;
    ::InvalidateRgn(pane_, region, erase);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ScrollRect(INT, INT, LPCRECT, LPCRECT) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AdjustRect(LPRECT) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnDefWindowMessage(UINT, WPARAM, LPARAM, LRESULT* result) override {
    if (result) *result = 0;
    return S_OK;
  }

  // IDispatch: the ambient properties; UserMode FALSE (design mode), nothing else.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                                   UINT*) override {
    if (id != DISPID_AMBIENT_USERMODE || !(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
    ++log_.ambient_user_mode_asks;
    if (result) {
      VariantInit(result);
      V_VT(result) = VT_BOOL;
      V_BOOL(result) = VARIANT_FALSE;
    }
    return S_OK;
  }

 private:
  HWND pane_;
  bool windowless_;
  IViewObject* view_ = nullptr;
  SiteLog log_;
};

}  // namespace velto::wintest
