// CVeltoRWPropPage: an IPropertyPage over dialog template 200.
#include "control/win/property_page.h"

#include <olectl.h>

#include <new>
#include <string>
#include <vector>

#include "control/win/com_ids.h"
#include "control/win/com_object.h"
#include "control/win/module.h"
#include "control/win/resource.h"

namespace velto::win {
namespace {

constexpr wchar_t kDocString[] = L"Names to appear in the control";
constexpr wchar_t kHelpFile[] = L"VELTORW.HLP";
constexpr DWORD kHelpContext = 0;

// Copies text into task memory, because a COM caller frees returned strings with CoTaskMemFree.
// The extra character holds the terminator: a seven-letter caption takes 8 characters, or 16
// bytes. Null when the allocation fails.
LPOLESTR TaskString(const std::wstring& text) {
  auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (out) lstrcpyW(out, text.c_str());
  return out;
}

// TRUE for WM_INITDIALOG lets the dialog manager set the default focus; FALSE for other messages
// leaves them to its default handling. The measuring dialog in DialogSize uses this procedure too.
INT_PTR CALLBACK PageProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

class PropertyPage final : public SingleInterfaceObject<PropertyPage, IPropertyPage, IID_IPropertyPage> {
 public:
  PropertyPage() { AddModuleRef(); }
  // The module count is dropped last, so the module still counts as in use while the window, the
  // objects and the site are being let go.
  ~PropertyPage() {
    Deactivate();
    SetObjects(0, nullptr);
    if (site_) site_->Release();
    ReleaseModuleRef();
  }
  PropertyPage(const PropertyPage&) = delete;
  PropertyPage& operator=(const PropertyPage&) = delete;

  HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* site) override {
    // Taking the new reference before dropping the old one keeps the site alive when the same
    // pointer is set again.
    if (site) site->AddRef();
    if (site_) site_->Release();
    site_ = site;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT rect, BOOL) override {
    // A page holds one window at a time; Deactivate clears the handle and makes the next Activate
    // possible.
    if (window_) return E_UNEXPECTED;
    window_ = CreateDialogParamW(ModuleInstance(), MAKEINTRESOURCEW(IDD_PROPPAGE_VELTORW), parent, PageProc, 0);
    if (!window_) return E_OUTOFMEMORY;
    if (rect) Move(rect);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Deactivate() override {
    if (window_) DestroyWindow(window_);
    window_ = nullptr;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) override {
    if (!info) return E_POINTER;
    info->cb = sizeof(PROPPAGEINFO);
    // The three strings are separate task allocations that pass to the caller, which is why even
    // the constant texts are copied.
    info->pszTitle = TaskString(ModuleString(IDS_VELTORW_PPG_CAPTION));
    info->size = DialogSize();
    info->pszDocString = TaskString(kDocString);
    info->pszHelpFile = TaskString(kHelpFile);
    info->dwHelpContext = kHelpContext;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown** objects) override {
    // A call replaces the whole set and does not add to it. A count of 0 just empties it, as the
    // destructor does, and null entries are skipped, so the list holds no null pointers.
    for (IUnknown* object : objects_) object->Release();
    objects_.clear();
    for (ULONG i = 0; i < count && objects; ++i) {
      if (objects[i]) {
        objects[i]->AddRef();
        objects_.push_back(objects[i]);
      }
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Show(UINT command) override {
    if (window_) ShowWindow(window_, command);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Move(LPCRECT rect) override {
    if (!rect) return E_POINTER;
    // MoveWindow wants a width and height, not edges: left 10 and right 210 give a width of 200.
    // Before activation there is no window and the call simply succeeds.
    if (window_) MoveWindow(window_, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE IsPageDirty() override { return S_FALSE; }  // nothing to edit
  HRESULT STDMETHODCALLTYPE Apply() override { return S_OK; }
  // The frame opens the help file of GetPageInfo itself.
  HRESULT STDMETHODCALLTYPE Help(LPCOLESTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG* msg) override {
    // S_OK tells the frame that the dialog used up the key; S_FALSE leaves the message for the
    // frame to handle.
    return window_ && msg && IsDialogMessageW(window_, msg) ? S_OK : S_FALSE;
  }

 private:
  // The template's size in pixels, measured from a hidden instance of the dialog.
  static SIZE DialogSize() {
    // Stays 0 by 0 if the measuring dialog cannot be created.
    SIZE size{0, 0};
    HWND probe = CreateDialogParamW(ModuleInstance(), MAKEINTRESOURCEW(IDD_PROPPAGE_VELTORW), GetDesktopWindow(),
                                    PageProc, 0);
    if (probe) {
      RECT rect;
      GetWindowRect(probe, &rect);
      size = SIZE{rect.right - rect.left, rect.bottom - rect.top};
      DestroyWindow(probe);
    }
    return size;
  }

  IPropertyPageSite* site_ = nullptr;
  HWND window_ = nullptr;
  std::vector<IUnknown*> objects_;
};

}  // namespace

HRESULT CreatePropertyPage(REFIID iid, void** out) {
  auto* page = new (std::nothrow) PropertyPage();
  if (!page) return E_OUTOFMEMORY;
  HRESULT hr = page->QueryInterface(iid, out);
  // Drops the creation reference. After a successful query the caller's reference keeps the page
  // alive; after a failed one this call destroys it.
  page->Release();
  return hr;
}

HRESULT ShowPropertyFrame(HWND parent, IUnknown* object) {
  CLSID page = kClsidPropPage;
  std::wstring caption = ModuleString(IDS_VELTORW);
  // One object and one page are passed, both by address of locals. That holds because the frame is
  // modal and the call returns after it closes.
  return OleCreatePropertyFrame(parent, 0, 0, caption.c_str(), 1, &object, 1, &page, LOCALE_USER_DEFAULT, 0,
                                nullptr);
}

}  // namespace velto::win
