// Late-bound COM client helpers for the Wine tests: arguments in the forms script hosts send
// (by value, VT_BYREF|VT_VARIANT to a caller's VARIANT, typed VT_BYREF|VT_I2 and friends), a call
// by name through IDispatch, and a small pass/fail tally.
#pragma once

#include <windows.h>
#include <oleauto.h>
#include <oleidl.h>

#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

namespace velto::wintest {

// How by-reference parameters travel: as VBScript sends a variable (a reference to the caller's
// VARIANT) or as a typed reference to the bare value (VT_BYREF|VT_I2, VT_BYREF|VT_BSTR, ...).
enum class RefMode { kVariant, kTyped };

// A command-line argument (the ANSI code page) as the wide text COM takes.
inline std::wstring Widen(const char* text) {
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  std::wstring out(n > 0 ? n - 1 : 0, L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), n);
  return out;
}

inline const char* ModeName(RefMode mode) { return mode == RefMode::kVariant ? "byref-variant" : "byref-typed"; }

class Tally {
 public:
  void Check(bool ok, const std::string& what) {
    if (ok) {
      ++passed_;
    } else {
      ++failed_;
      std::printf("FAIL %s\n", what.c_str());
    }
  }
  int failed() const { return failed_; }
  int passed() const { return passed_; }

 private:
  int passed_ = 0;
  int failed_ = 0;
};

inline VARIANT I2(short value) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_I2;
  V_I2(&v) = value;
  return v;
}

inline VARIANT I4(long value) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_I4;
  V_I4(&v) = value;
  return v;
}

// A by-value VARIANT that refers to another (VBScript's form for a variable passed by value).
inline VARIANT RefTo(VARIANT* target) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_BYREF | VT_VARIANT;
  V_VARIANTREF(&v) = target;
  return v;
}

// A one-dimensional array with lower bound `lower` holding `bytes` (VT_UI1 unless told).
inline SAFEARRAY* MakeArray(const std::vector<uint8_t>& bytes, LONG lower = 0, VARTYPE type = VT_UI1) {
  SAFEARRAYBOUND bound{static_cast<ULONG>(bytes.size()), lower};
  SAFEARRAY* array = SafeArrayCreate(type, 1, &bound);
  void* data = nullptr;
  SafeArrayAccessData(array, &data);
  std::copy(bytes.begin(), bytes.end(), static_cast<uint8_t*>(data));
  SafeArrayUnaccessData(array);
  return array;
}

inline SAFEARRAY* MakeLongArray(const std::vector<LONG>& words, VARTYPE type = VT_I4) {
  SAFEARRAYBOUND bound{static_cast<ULONG>(words.size()), 0};
  SAFEARRAY* array = SafeArrayCreate(type, 1, &bound);
  void* data = nullptr;
  SafeArrayAccessData(array, &data);
  std::copy(words.begin(), words.end(), static_cast<LONG*>(data));
  SafeArrayUnaccessData(array);
  return array;
}

// The first `count` elements of a VARIANT's array, from element 0, as 32-bit values.
inline std::vector<LONG> ArrayValues(const VARIANT& v, size_t count) {
  std::vector<LONG> out;
  if (!(V_VT(&v) & VT_ARRAY)) return out;
  SAFEARRAY* array = (V_VT(&v) & VT_BYREF) ? *V_ARRAYREF(&v) : V_ARRAY(&v);
  if (!array) return out;
  LONG lower = 0;
  LONG upper = -1;
  SafeArrayGetLBound(array, 1, &lower);
  SafeArrayGetUBound(array, 1, &upper);
  UINT size = SafeArrayGetElemsize(array);
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) return out;
  for (size_t i = 0; i < count && static_cast<LONG>(i) <= upper - lower; ++i) {
    if (size == 1) out.push_back(static_cast<uint8_t*>(data)[i]);
    if (size == 2) out.push_back(static_cast<int16_t*>(data)[i]);
    if (size == 4) out.push_back(static_cast<LONG*>(data)[i]);
  }
  SafeArrayUnaccessData(array);
  return out;
}

// A by-reference parameter of a simple type (short, long, BSTR), in either RefMode.
class OutParam {
 public:
  OutParam(VARTYPE type, RefMode mode) : type_(type), mode_(mode) {
    VariantInit(&box_);
    V_VT(&box_) = type;
  }
  ~OutParam() { VariantClear(&box_); }
  OutParam(const OutParam&) = delete;
  OutParam& operator=(const OutParam&) = delete;

  void SetShort(short value) { V_I2(&box_) = value; }
  void SetLong(long value) { V_I4(&box_) = value; }
  void SetString(const wchar_t* text) {
    VariantClear(&box_);
    V_VT(&box_) = VT_BSTR;
    V_BSTR(&box_) = SysAllocString(text);
  }

  // The argument to send: a reference to the box itself (typed) or to a VARIANT holding it.
  VARIANT Arg() {
    VARIANT v;
    VariantInit(&v);
    if (mode_ == RefMode::kVariant) {
      V_VT(&v) = VT_BYREF | VT_VARIANT;
      V_VARIANTREF(&v) = &box_;
    } else {
      V_VT(&v) = VT_BYREF | type_;
      V_BYREF(&v) = &V_I2(&box_);  // the value field, whatever its type
    }
    return v;
  }

  VARTYPE type() const { return V_VT(&box_); }
  long AsLong() const {
    VARIANT copy;
    VariantInit(&copy);
    long value = -99999;
    // The platform declares the source non-const; it is only read.
    if (SUCCEEDED(VariantChangeType(&copy, const_cast<VARIANT*>(&box_), 0, VT_I4))) value = V_I4(&copy);
    return value;
  }
  std::wstring AsString() const {
    return V_VT(&box_) == VT_BSTR && V_BSTR(&box_) ? std::wstring(V_BSTR(&box_)) : std::wstring();
  }

 private:
  VARTYPE type_;
  RefMode mode_;
  VARIANT box_;
};

// Calls `name` with `args` in their natural order; the result VARIANT goes to `result`.
inline HRESULT CallByName(IDispatch* object, const wchar_t* name, std::vector<VARIANT> args, VARIANT* result,
                          UINT* arg_error = nullptr) {
  DISPID id = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());  // DISPPARAMS hold the last argument first
  DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  UINT error_arg = 0;
  hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result, nullptr, &error_arg);
  if (arg_error) *arg_error = error_arg;
  return hr;
}

// The short result of a call, or -32768 when the call itself failed or returned no short.
inline long ShortResult(IDispatch* object, const wchar_t* name, std::vector<VARIANT> args) {
  VARIANT result;
  VariantInit(&result);
  HRESULT hr = CallByName(object, name, std::move(args), &result);
  long value = SUCCEEDED(hr) && V_VT(&result) == VT_I2 ? V_I2(&result) : -32768;
  VariantClear(&result);
  return value;
}

// The colours of `points` of a 40 x 20 bitmap filled grey, after the control drew itself into it
// with `brush` and a black pen; empty when Draw fails.
inline std::vector<COLORREF> DrawAndSample(IViewObject* view, HBRUSH brush, const std::vector<POINT>& points) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 40, 20);
  HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
  HGDIOBJ old_brush = SelectObject(dc, brush);
  HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
  RECT all{0, 0, 40, 20};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));  // so the white fill shows
  RECTL bounds{0, 0, 40, 20};
  std::vector<COLORREF> colours;
  if (SUCCEEDED(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0))) {
    for (const POINT& p : points) colours.push_back(GetPixel(dc, p.x, p.y));
  }
  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);
  SelectObject(dc, old_bitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return colours;
}

}  // namespace velto::wintest
