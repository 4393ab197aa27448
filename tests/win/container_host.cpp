// Container test of VELTORW.OCX under Wine: a host window that sites the control in the system's
// ATL control container (atl100.dll: a window of class "AtlAxWin100" whose text is the ProgID) and,
// beside it, a second instance in a design-mode site of its own (design_site.h). It checks the
// interfaces a container uses, in-place activation, the verbs and the property page list, the
// type library's enumerations, calls methods through the container's IDispatch against the
// emulated board, and runs a programming run with its progress dialog beside the host window.
// While that run's dialog shows, wine_suite.sh photographs the screen.
//
// Usage: velto_container_host BOARD SLOW_BOARD LONG_SREC_FILE   (exit 0 when every check passed)
// SLOW_BOARD (real timing) and LONG_SREC_FILE make a run long enough to be photographed.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <ocidl.h>
#include <oleauto.h>
#include <olectl.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/win/com_client.h"
#include "tests/win/design_site.h"

namespace velto::wintest {
namespace {

constexpr wchar_t kProgId[] = L"VELTORW.VeltoRWCtrl.1";
constexpr wchar_t kPageProgId[] = L"VELTORW.VeltoRWPropPage.1";
constexpr wchar_t kHostTitle[] = L"VeltoRW in a container";
constexpr wchar_t kProgressTitle[] = L"Programming from Srec file";
constexpr short kNormal = 0x16;  // the emulated target's normal-mode address
constexpr short kOk = 0;
constexpr COLORREF kHostBackground = RGB(0x40, 0x60, 0x80);
// The panes, in the host window's client coordinates: the ATL container's and the design site's.
constexpr RECT kAtlPane{20, 40, 220, 160};
constexpr RECT kDesignPane{260, 40, 460, 160};

using AtlAxWinInitFn = BOOL(WINAPI*)();
using AtlAxGetControlFn = HRESULT(WINAPI*)(HWND, IUnknown**);
using AtlAxGetHostFn = HRESULT(WINAPI*)(HWND, IUnknown**);
// IAxWinAmbientDispatch, through which an ATL host's ambient properties (UserMode) are set.
constexpr IID kIidAxWinAmbientDispatch = {0xB6EA2051, 0x048A, 0x11D1, {0x82, 0xB9, 0x00, 0xC0, 0x4F, 0xB9, 0x94, 0x2E}};

// An export of a module loaded at run time (MinGW has no import library for atl100.dll).
template <typename Function>
Function Export(HMODULE module, const char* name) {
  return module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

template <typename Interface>
Interface* Query(IUnknown* object, REFIID iid) {
  Interface* out = nullptr;
  if (object && FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&out)))) out = nullptr;
  return out;
}

template <typename Interface>
void Drop(Interface*& pointer) {
  if (pointer) pointer->Release();
  pointer = nullptr;
}

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_ERASEBKGND) {
    RECT rect;
    GetClientRect(window, &rect);
    HBRUSH brush = CreateSolidBrush(kHostBackground);
    FillRect(reinterpret_cast<HDC>(wparam), &rect, brush);
    DeleteObject(brush);
    return 1;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// The design site's pane paints the control it holds, as a form designer paints its controls.
LRESULT CALLBACK DesignPaneProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (auto* site = reinterpret_cast<DesignSite*>(GetWindowLongPtrW(window, GWLP_USERDATA))) site->Paint(dc);
    EndPaint(window, &paint);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

HWND MakeWindow(const wchar_t* class_name, const wchar_t* text, DWORD style, const RECT& rect, HWND parent) {
  return CreateWindowExW(0, class_name, text, style, rect.left, rect.top, rect.right - rect.left,
                         rect.bottom - rect.top, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
}

void RegisterClasses() {
  WNDCLASSW host{};
  host.lpfnWndProc = HostProc;
  host.hInstance = GetModuleHandleW(nullptr);
  host.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  host.lpszClassName = L"VeltoHost";
  RegisterClassW(&host);
  WNDCLASSW pane = host;
  pane.lpfnWndProc = DesignPaneProc;
  pane.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
  pane.lpszClassName = L"VeltoDesignPane";
  RegisterClassW(&pane);
}

void PumpFor(DWORD ms) {
  const DWORD end = GetTickCount() + ms;
  while (static_cast<LONG>(end - GetTickCount()) > 0) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(10);
  }
}

// The corner (1, 1) and the centre (20, 10) of the control drawn with a black brush and pen.
std::vector<COLORREF> CornerAndCentre(IViewObject* view) {
  return DrawAndSample(view, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)), {{1, 1}, {20, 10}});
}

const std::vector<COLORREF> kPlaceholder = {RGB(255, 255, 255), RGB(0, 0, 0)};
const std::vector<COLORREF> kUntouched = {RGB(128, 128, 128), RGB(128, 128, 128)};

// The interfaces a container asks a control for.
void InterfaceChecks(IUnknown* control, Tally& tally) {
  const std::pair<const IID*, const char*> wanted[] = {
      {&IID_IDispatch, "IDispatch"},
      {&IID_IOleObject, "IOleObject"},
      {&IID_IOleControl, "IOleControl"},
      {&IID_IOleInPlaceObject, "IOleInPlaceObject"},
      {&IID_IOleInPlaceObjectWindowless, "IOleInPlaceObjectWindowless"},
      {&IID_IOleInPlaceActiveObject, "IOleInPlaceActiveObject"},
      {&IID_ISpecifyPropertyPages, "ISpecifyPropertyPages"},
      {&IID_IQuickActivate, "IQuickActivate"},
      {&IID_IViewObject, "IViewObject"},
      {&IID_IViewObject2, "IViewObject2"},
      {&IID_IPersistStreamInit, "IPersistStreamInit"},
      {&IID_IProvideClassInfo2, "IProvideClassInfo2"},
  };
  for (const auto& [iid, name] : wanted) {
    IUnknown* got = Query<IUnknown>(control, *iid);
    tally.Check(got != nullptr, std::string("the sited control offers ") + name);
    Drop(got);
  }
  IOleInPlaceObject* in_place = Query<IOleInPlaceObject>(control, IID_IOleInPlaceObject);
  HWND window = reinterpret_cast<HWND>(1);
  tally.Check(in_place && in_place->GetWindow(&window) == E_FAIL && window == nullptr,
              "IOleInPlaceObject::GetWindow: no window of its own (windowless)");
  Drop(in_place);
  IOleObject* ole = Query<IOleObject>(control, IID_IOleObject);
  DWORD misc = 0;
  tally.Check(ole && SUCCEEDED(ole->GetMiscStatus(DVASPECT_CONTENT, &misc)) && misc == 0x20491,
              "misc status 0x20491 (invisible at run time, inside-out, no activate-when-visible)");
  IOleClientSite* site = nullptr;
  tally.Check(ole && SUCCEEDED(ole->GetClientSite(&site)) && site, "the container gave the control its site");
  IOleInPlaceSiteWindowless* windowless = Query<IOleInPlaceSiteWindowless>(site, IID_IOleInPlaceSiteWindowless);
  tally.Check(windowless != nullptr, "the ATL container's site is windowless-capable");
  Drop(windowless);
  Drop(site);
  Drop(ole);
}

// The verb list: Edit (0) and Properties (1), on the container's menu; an unknown verb refused.
void VerbChecks(IUnknown* control, Tally& tally) {
  IOleObject* ole = Query<IOleObject>(control, IID_IOleObject);
  IEnumOLEVERB* verbs = nullptr;
  std::vector<std::pair<LONG, std::wstring>> found;
  bool attributes = true;
  if (ole && SUCCEEDED(ole->EnumVerbs(&verbs)) && verbs) {
    OLEVERB verb;
    while (verbs->Next(1, &verb, nullptr) == S_OK) {
      found.emplace_back(verb.lVerb, verb.lpszVerbName ? verb.lpszVerbName : L"");
      attributes = attributes && verb.fuFlags == MF_STRING && verb.grfAttribs == OLEVERBATTRIB_ONCONTAINERMENU;
      CoTaskMemFree(verb.lpszVerbName);
    }
    verbs->Release();
  }
  const std::vector<std::pair<LONG, std::wstring>> expected = {{0, L"&Edit"}, {1, L"&Properties..."}};
  tally.Check(found == expected && attributes,
              "EnumVerbs: 0 \"&Edit\" and 1 \"&Properties...\", on the container's menu");
  tally.Check(ole && ole->DoVerb(7, nullptr, nullptr, 0, nullptr, nullptr) == OLEOBJ_S_INVALIDVERB,
              "DoVerb(7): not a verb of the control");
  Drop(ole);
}

void PageListChecks(IUnknown* control, Tally& tally) {
  CLSID page{};
  CLSIDFromProgID(kPageProgId, &page);
  ISpecifyPropertyPages* pages = Query<ISpecifyPropertyPages>(control, IID_ISpecifyPropertyPages);
  CAUUID list{0, nullptr};
  tally.Check(pages && SUCCEEDED(pages->GetPages(&list)) && list.cElems == 1 && IsEqualGUID(list.pElems[0], page),
              "ISpecifyPropertyPages: one page, CVeltoRWPropPage");
  CoTaskMemFree(list.pElems);
  Drop(pages);
}

// Waits on another thread for a visible top-level window of this process other than `host`, titled
// `title` (any title when null), and notes whether `host` owns it; with `close`, cancels it once seen.
class WindowWatcher {
 public:
  // `inspect`, when given, looks at the window once it is found (on the watching thread).
  WindowWatcher(HWND host, const wchar_t* title, bool close, std::function<void(HWND)> inspect = nullptr)
      : host_(host), title_(title ? title : L""), close_(close), inspect_(std::move(inspect)), thread_([this] {
          Watch();
        }) {}
  ~WindowWatcher() { Join(); }
  WindowWatcher(const WindowWatcher&) = delete;
  WindowWatcher& operator=(const WindowWatcher&) = delete;
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  bool seen() const { return seen_; }
  bool owned_by_host() const { return owned_; }

 private:
  struct Search {
    const WindowWatcher* self;
    HWND found;
  };
  static BOOL CALLBACK Candidate(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (window == search->self->host_ || process != GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
    wchar_t text[128] = {};
    GetWindowTextW(window, text, 128);
    if (!search->self->title_.empty() && search->self->title_ != text) return TRUE;
    search->found = window;
    return FALSE;
  }
  void Watch() {
    for (int i = 0; i < 1500 && !seen_; ++i) {
      Search search{this, nullptr};
      EnumWindows(Candidate, reinterpret_cast<LPARAM>(&search));
      if (search.found) {
        seen_ = true;
        HWND owner = GetWindow(search.found, GW_OWNER);
        owned_ = owner && GetAncestor(owner, GA_ROOT) == host_;
        if (inspect_) inspect_(search.found);
        if (close_) PostMessageW(search.found, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      }
      Sleep(10);
    }
  }

  HWND host_;
  std::wstring title_;
  bool close_;
  std::function<void(HWND)> inspect_;
  std::atomic<bool> seen_{false};
  std::atomic<bool> owned_{false};
  std::thread thread_;
};

// The caption of the first tab of a property frame ("" when it has none).
std::wstring FirstTab(HWND frame) {
  HWND tabs = FindWindowExW(frame, nullptr, WC_TABCONTROLW, nullptr);
  wchar_t text[64] = {};
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = text;
  item.cchTextMax = 64;
  if (!tabs || !SendMessageW(tabs, TCM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return L"";
  return text;
}

// Properties (verb 1) opens the system's property frame with the control's one page. The control
// hands the frame the container's window; Wine's frame takes no owner, so that is not checked.
void PropertiesVerb(IUnknown* control, HWND host, Tally& tally) {
  IOleObject* ole = Query<IOleObject>(control, IID_IOleObject);
  if (!ole) return tally.Check(false, "IOleObject for the Properties verb");
  std::wstring tab;
  WindowWatcher frame(host, nullptr, true, [&tab](HWND window) { tab = FirstTab(window); });
  HRESULT hr = ole->DoVerb(1, nullptr, nullptr, 0, host, nullptr);
  frame.Join();
  tally.Check(SUCCEEDED(hr) && frame.seen() && tab == L"General",
              "DoVerb(1) Properties: the property frame opens with the page \"General\"");
  Drop(ole);
}

// In the ATL container, which answers no ambient properties, the control is in run mode: it
// draws nothing. In the design site it is activated windowless and draws its placeholder.
void DrawingChecks(IUnknown* sited, IUnknown* designed, const DesignSite& site, Tally& tally) {
  IViewObject* view = Query<IViewObject>(sited, IID_IViewObject);
  tally.Check(view && CornerAndCentre(view) == kUntouched, "run mode (ATL container): the control draws nothing");
  Drop(view);
  view = Query<IViewObject>(designed, IID_IViewObject);
  tally.Check(view && CornerAndCentre(view) == kPlaceholder,
              "design mode: a white fill and an ellipse with the DC's pen and brush");
  Drop(view);
  tally.Check(site.log().activations == 1 && site.log().windowless, "design site: in-place activated once, windowless");
  tally.Check(site.log().ambient_user_mode_asks > 0, "design site: the control asked for the ambient UserMode");
}

// A windowless activation's own steps: UI activation, deactivation through the site.
void ActivationSteps(IUnknown* designed, DesignSite& site, HWND pane, Tally& tally) {
  IOleObject* ole = Query<IOleObject>(designed, IID_IOleObject);
  IOleInPlaceObject* in_place = Query<IOleInPlaceObject>(designed, IID_IOleInPlaceObject);
  RECT rect;
  GetClientRect(pane, &rect);
  bool ui = ole && SUCCEEDED(ole->DoVerb(OLEIVERB_UIACTIVATE, nullptr, &site, 0, pane, &rect)) &&
            site.log().ui_activations == 1 && site.log().activations == 1;
  tally.Check(ui, "UIACTIVATE: UI-activated through the site, not activated twice");
  bool edit =
      ole && SUCCEEDED(ole->DoVerb(OLEIVERB_PRIMARY, nullptr, &site, 0, pane, &rect)) && site.log().ui_activations == 1;
  tally.Check(edit, "Edit (the primary verb) on an active control: nothing more to do");
  bool down = in_place && SUCCEEDED(in_place->InPlaceDeactivate()) && site.log().deactivations == 1 &&
              SUCCEEDED(in_place->InPlaceDeactivate()) && site.log().deactivations == 1;
  tally.Check(down, "InPlaceDeactivate: the site hears it once");
  bool again = ole && SUCCEEDED(ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site, 0, pane, &rect)) &&
               site.log().activations == 2 && site.log().windowless;
  tally.Check(again, "INPLACEACTIVATE after a deactivation activates again, windowless");
  IOleControl* control = Query<IOleControl>(designed, IID_IOleControl);
  const int before = site.log().invalidations;
  tally.Check(control && SUCCEEDED(control->OnAmbientPropertyChange(DISPID_AMBIENT_USERMODE)) &&
                  site.log().invalidations == before + 1,
              "a change of the ambient UserMode redraws the control through the windowless site");
  Drop(control);
  Drop(in_place);
  Drop(ole);
}

// A site that refuses windowless activation: the control is activated the plain way, still without
// a window, and deactivated the same way.
void WindowedSiteActivation(HWND pane, Tally& tally) {
  CLSID clsid{};
  CLSIDFromProgID(kProgId, &clsid);
  IOleObject* ole = nullptr;
  CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject, reinterpret_cast<void**>(&ole));
  if (!ole) return tally.Check(false, "a control for the windowed site");
  DesignSite site(pane, false);
  ole->SetClientSite(&site);
  RECT rect;
  GetClientRect(pane, &rect);
  bool active = SUCCEEDED(ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site, 0, pane, &rect)) &&
                site.log().activations == 1 && !site.log().windowless;
  tally.Check(active, "a site without windowless activation: OnInPlaceActivate");
  ole->Close(OLECLOSE_NOSAVE);
  tally.Check(site.log().deactivations == 1, "a site without windowless activation: Close deactivates once");
  ole->SetClientSite(nullptr);
  ole->Release();
}

// A container's start through IQuickActivate, with a design-mode site: the site and the event sink
// are taken, the misc status comes back, the extent goes both ways; a structure too short is refused.
void QuickActivateChecks(HWND pane, Tally& tally) {
  CLSID clsid{};
  CLSIDFromProgID(kProgId, &clsid);
  IQuickActivate* quick = nullptr;
  CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IQuickActivate, reinterpret_cast<void**>(&quick));
  if (!quick) return tally.Check(false, "IQuickActivate on a new control");
  DesignSite site(pane);
  QACONTAINER container{};
  container.cbSize = sizeof container;
  container.pClientSite = &site;
  container.pUnkEventSink = static_cast<IDispatch*>(&site);  // a plain IDispatch sink, as script hosts give
  QACONTROL control{};
  control.cbSize = sizeof control;
  QACONTAINER too_short = container;
  too_short.cbSize = sizeof(ULONG);
  tally.Check(quick->QuickActivate(&too_short, &control) == E_INVALIDARG,
              "QuickActivate: a short QACONTAINER is refused");
  tally.Check(SUCCEEDED(quick->QuickActivate(&container, &control)) && control.dwMiscStatus == 0x20491 &&
                  control.dwEventCookie != 0,
              "QuickActivate: misc status 0x20491 and an event cookie");
  IOleObject* ole = Query<IOleObject>(quick, IID_IOleObject);
  IOleClientSite* given = nullptr;
  tally.Check(ole && SUCCEEDED(ole->GetClientSite(&given)) && given == static_cast<IOleClientSite*>(&site),
              "QuickActivate: the container's client site is the control's");
  IViewObject* view = Query<IViewObject>(quick, IID_IViewObject);
  tally.Check(view && CornerAndCentre(view) == kPlaceholder,
              "QuickActivate: the site's design mode shows the placeholder");
  Drop(view);
  SIZEL extent{1234, 567};
  SIZEL content{};
  SIZEL object{};
  tally.Check(SUCCEEDED(quick->SetContentExtent(&extent)) && SUCCEEDED(quick->GetContentExtent(&content)) && ole &&
                  SUCCEEDED(ole->GetExtent(DVASPECT_CONTENT, &object)) && content.cx == 1234 && content.cy == 567 &&
                  object.cx == 1234 && object.cy == 567,
              "IQuickActivate: the content extent is the object's extent");
  IConnectionPointContainer* points = Query<IConnectionPointContainer>(quick, IID_IConnectionPointContainer);
  IEnumConnectionPoints* all = nullptr;
  IConnectionPoint* point = nullptr;
  bool unadvised = points && SUCCEEDED(points->EnumConnectionPoints(&all)) && all->Next(1, &point, nullptr) == S_OK &&
                   point->Unadvise(control.dwEventCookie) == S_OK;
  tally.Check(unadvised, "QuickActivate: the event sink is connected under its cookie");
  Drop(point);
  Drop(all);
  Drop(points);
  if (ole) {
    ole->Close(OLECLOSE_NOSAVE);
    ole->SetClientSite(nullptr);
  }
  Drop(ole);
  Drop(quick);
}

// The enumerations as an object browser reads them from the type library: their own names,
// TKIND_ENUM, 32-bit, their members; and the methods' parameters refer to them directly.
void TypeLibraryChecks(IUnknown* control, Tally& tally) {
  IProvideClassInfo* info = Query<IProvideClassInfo>(control, IID_IProvideClassInfo);
  ITypeInfo* coclass = nullptr;
  ITypeLib* library = nullptr;
  UINT index = 0;
  if (!info || FAILED(info->GetClassInfo(&coclass)) || FAILED(coclass->GetContainingTypeLib(&library, &index))) {
    Drop(coclass);
    Drop(info);
    return tally.Check(false, "the type library from IProvideClassInfo");
  }
  std::map<std::wstring, std::vector<std::pair<std::wstring, LONG>>> enums;
  bool generated_names = false;
  for (UINT i = 0; i < library->GetTypeInfoCount(); ++i) {
    BSTR name = nullptr;
    library->GetDocumentation(static_cast<INT>(i), &name, nullptr, nullptr, nullptr);
    std::wstring type_name = name ? name : L"";
    SysFreeString(name);
    if (type_name.rfind(L"__WIDL", 0) == 0) generated_names = true;
    ITypeInfo* type = nullptr;
    TYPEATTR* attr = nullptr;
    if (FAILED(library->GetTypeInfo(i, &type)) || FAILED(type->GetTypeAttr(&attr))) {
      Drop(type);
      continue;
    }
    if (attr->typekind == TKIND_ENUM && attr->cbSizeInstance == 4) {
      auto& members = enums[type_name];
      for (WORD v = 0; v < attr->cVars; ++v) {
        VARDESC* var = nullptr;
        if (FAILED(type->GetVarDesc(v, &var))) continue;
        BSTR member = nullptr;
        UINT got = 0;
        type->GetNames(var->memid, &member, 1, &got);
        VARIANT value;
        VariantInit(&value);
        if (var->varkind == VAR_CONST) VariantChangeType(&value, var->lpvarValue, 0, VT_I4);
        members.emplace_back(member ? member : L"", V_VT(&value) == VT_I4 ? V_I4(&value) : -1);
        SysFreeString(member);
        type->ReleaseVarDesc(var);
      }
    }
    type->ReleaseTypeAttr(attr);
    Drop(type);
  }
  const std::vector<std::pair<std::wstring, LONG>> i2c = {
      {L"vb_I2C_EE_POWER", 0}, {L"vb_I2C_EE_WR_BYTE", 1}, {L"vb_I2C_EE_RD_BYTE", 2}, {L"vb_I2C_EE_WIRE_CONTROL", 3}};
  const std::vector<std::pair<std::wstring, LONG>> one_wire = {
      {L"vb_DQ", 0}, {L"vb_HDQ8", 1}, {L"vb_HDQ16", 2},          {L"vb_DQ_Break", 3}, {L"vb_HDQ_Break", 4},
      {L"vb_Lo", 5}, {L"vb_Hi", 6},   {L"vb_HDQ8_WR_ASSERT", 7}, {L"vb_SDQ", 8}};
  tally.Check(enums.size() == 2 && enums[L"I2COperation"] == i2c && enums[L"OneWireType"] == one_wire,
              "type library: 32-bit enumerations I2COperation and OneWireType with their members");
  tally.Check(!generated_names, "type library: no generated type names");

  // I2CReadWrite's first parameter names the enumeration itself, not an alias of it.
  ITypeInfo* dispatch = nullptr;
  bool direct = false;
  IDispatch* object = Query<IDispatch>(control, IID_IDispatch);
  if (object && SUCCEEDED(object->GetTypeInfo(0, 0, &dispatch))) {
    MEMBERID id = 0;
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"I2CReadWrite")};
    UINT func_index = 0;
    TYPEATTR* attr = nullptr;
    if (SUCCEEDED(dispatch->GetIDsOfNames(names, 1, &id)) && SUCCEEDED(dispatch->GetTypeAttr(&attr))) {
      for (func_index = 0; func_index < attr->cFuncs && !direct; ++func_index) {
        FUNCDESC* func = nullptr;
        if (FAILED(dispatch->GetFuncDesc(func_index, &func))) continue;
        if (func->memid == id && func->cParams > 0 && func->lprgelemdescParam[0].tdesc.vt == VT_USERDEFINED) {
          ITypeInfo* param = nullptr;
          TYPEATTR* param_attr = nullptr;
          if (SUCCEEDED(dispatch->GetRefTypeInfo(func->lprgelemdescParam[0].tdesc.hreftype, &param)) &&
              SUCCEEDED(param->GetTypeAttr(&param_attr))) {
            BSTR name = nullptr;
            param->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
            direct = param_attr->typekind == TKIND_ENUM && name && std::wstring(name) == L"I2COperation";
            SysFreeString(name);
            param->ReleaseTypeAttr(param_attr);
          }
          Drop(param);
        }
        dispatch->ReleaseFuncDesc(func);
      }
      dispatch->ReleaseTypeAttr(attr);
    }
  }
  tally.Check(direct, "type library: I2CReadWrite's nOperation is the enumeration I2COperation");
  Drop(dispatch);
  Drop(object);
  Drop(library);
  Drop(coclass);
  Drop(info);
}

// Methods through the IDispatch the container hands out, against the emulated board.
void MethodChecks(IUnknown* control, const std::wstring& board, Tally& tally) {
  IDispatch* object = Query<IDispatch>(control, IID_IDispatch);
  if (!object) return tally.Check(false, "IDispatch from the container's control");
  OutParam name(VT_BSTR, RefMode::kVariant);
  name.SetString(board.c_str());
  tally.Check(ShortResult(object, L"OpenDevice", {name.Arg()}) == kOk, "container: OpenDevice");
  tally.Check(ShortResult(object, L"WriteSMBusWord", {I2(0x20), I2(0x4321), I2(kNormal)}) == kOk,
              "container: WriteSMBusWord");
  OutParam word(VT_I2, RefMode::kVariant);
  tally.Check(
      ShortResult(object, L"ReadSMBusWord", {I2(0x20), word.Arg(), I2(kNormal)}) == kOk && word.AsLong() == 0x4321,
      "container: ReadSMBusWord reads back 0x4321, got " + std::to_string(word.AsLong()));
  OutParam version(VT_I2, RefMode::kTyped);
  OutParam revision(VT_I2, RefMode::kTyped);
  version.SetShort(-1);
  tally.Check(ShortResult(object, L"GetQD5140Version", {version.Arg(), revision.Arg()}) == kOk && version.AsLong() >= 0,
              "container: GetQD5140Version");
  tally.Check(ShortResult(object, L"CloseDevice", {}) == kOk, "container: CloseDevice");
  Drop(object);
}

// A programming run through the container. Its progress dialog runs on a thread of its own with
// no owner, so it neither disables nor waits for the host's windows while the host's thread is
// busy in the run.
void ProgrammingRun(IUnknown* control, HWND host, const std::wstring& board, const std::wstring& srec, Tally& tally) {
  IDispatch* object = Query<IDispatch>(control, IID_IDispatch);
  if (!object) return tally.Check(false, "IDispatch for the programming run");
  OutParam name(VT_BSTR, RefMode::kVariant);
  name.SetString(board.c_str());
  tally.Check(ShortResult(object, L"OpenDevice", {name.Arg()}) == kOk, "programming run: OpenDevice");
  std::atomic<bool> host_enabled{false};
  WindowWatcher dialog(host, kProgressTitle, false,
                       [&host_enabled, host](HWND) { host_enabled = IsWindowEnabled(host) != FALSE; });
  OutParam file(VT_BSTR, RefMode::kVariant);
  file.SetString(srec.c_str());
  long result = ShortResult(object, L"ProgramFromSrec", {file.Arg()});
  dialog.Join();
  tally.Check(result == kOk, "programming run: ProgramFromSrec returns 0, got " + std::to_string(result));
  tally.Check(dialog.seen() && !dialog.owned_by_host() && host_enabled,
              "programming run: the progress dialog shows on its own, the host window stays enabled");
  ShortResult(object, L"CloseDevice", {});
  Drop(object);
}

int Run(const std::wstring& board, const std::wstring& slow_board, const std::wstring& long_srec) {
  Tally tally;
  HMODULE atl = LoadLibraryW(L"atl100.dll");
  auto init = Export<AtlAxWinInitFn>(atl, "AtlAxWinInit");
  auto get_control = Export<AtlAxGetControlFn>(atl, "AtlAxGetControl");
  if (!init || !get_control || !init()) {
    std::printf("FAIL atl100.dll: AtlAxWinInit or AtlAxGetControl missing\n");
    return 1;
  }
  RegisterClasses();
  HWND host = MakeWindow(L"VeltoHost", kHostTitle, WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{40, 40, 520, 260}, nullptr);
  HWND atl_pane = MakeWindow(L"AtlAxWin100", kProgId, WS_CHILD | WS_VISIBLE, kAtlPane, host);
  HWND design_pane = MakeWindow(L"VeltoDesignPane", L"", WS_CHILD | WS_VISIBLE, kDesignPane, host);
  IUnknown* sited = nullptr;
  if (!host || !atl_pane || FAILED(get_control(atl_pane, &sited)) || !sited) {
    std::printf("FAIL the ATL container did not create %ls\n", kProgId);
    return 1;
  }
  // Whether this ATL host lets its ambient UserMode be set (Wine's does not): the design-mode
  // picture comes from the design site either way.
  IUnknown* ax_host = nullptr;
  auto get_host = Export<AtlAxGetHostFn>(atl, "AtlAxGetHost");
  IUnknown* ambient = get_host && SUCCEEDED(get_host(atl_pane, &ax_host))
                          ? Query<IUnknown>(ax_host, kIidAxWinAmbientDispatch)
                          : nullptr;
  std::printf("NOTE the ATL host %s IAxWinAmbientDispatch\n", ambient ? "offers" : "does not offer");
  Drop(ambient);
  Drop(ax_host);

  // The second instance, sited first (SETCLIENTSITEFIRST), then activated in the design pane.
  DesignSite site(design_pane);
  CLSID clsid{};
  CLSIDFromProgID(kProgId, &clsid);
  IOleObject* designed = nullptr;
  CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject, reinterpret_cast<void**>(&designed));
  if (!designed) {
    std::printf("FAIL cannot create a second %ls\n", kProgId);
    return 1;
  }
  designed->SetClientSite(&site);
  if (IPersistStreamInit* persist = Query<IPersistStreamInit>(designed, IID_IPersistStreamInit)) {
    persist->InitNew();
    persist->Release();
  }
  RECT pane_rect;
  GetClientRect(design_pane, &pane_rect);
  tally.Check(SUCCEEDED(designed->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site, 0, design_pane, &pane_rect)),
              "design site: DoVerb(INPLACEACTIVATE)");
  if (IViewObject* view = Query<IViewObject>(designed, IID_IViewObject)) {
    site.SetView(view);
    view->Release();
  }
  SetWindowLongPtrW(design_pane, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&site));
  InvalidateRect(host, nullptr, TRUE);
  PumpFor(200);

  InterfaceChecks(sited, tally);
  DrawingChecks(sited, designed, site, tally);
  VerbChecks(sited, tally);
  PageListChecks(sited, tally);
  TypeLibraryChecks(sited, tally);
  MethodChecks(sited, board, tally);
  PropertiesVerb(sited, host, tally);
  ActivationSteps(designed, site, design_pane, tally);
  QuickActivateChecks(design_pane, tally);
  WindowedSiteActivation(design_pane, tally);
  // The host repaints where the property frame was before the run keeps its thread busy.
  RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  PumpFor(300);
  ProgrammingRun(sited, host, slow_board, long_srec, tally);

  SetWindowLongPtrW(design_pane, GWLP_USERDATA, 0);
  site.SetView(nullptr);
  designed->Close(OLECLOSE_NOSAVE);
  designed->SetClientSite(nullptr);
  tally.Check(site.log().deactivations == 2, "design site: Close deactivates the active control");
  designed->Release();
  sited->Release();
  DestroyWindow(host);  // the ATL container closes its control
  std::printf("container host: %d checks passed, %d failed\n", tally.passed(), tally.failed());
  return tally.failed() == 0 ? 0 : 1;
}

}  // namespace
}  // namespace velto::wintest

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s BOARD SLOW_BOARD LONG_SREC_FILE\n", argv[0]);
    return 2;
  }
  OleInitialize(nullptr);
  using velto::wintest::Widen;
  int status = velto::wintest::Run(Widen(argv[1]), Widen(argv[2]), Widen(argv[3]));
  OleUninitialize();
  return status;
}
