// A COM enumerator over a snapshot of items (IEnumConnectionPoints, IEnumConnections): the same
// Next/Skip/Reset/Clone for every item type, with the item's own reference taking.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <vector>

#include "control/win/com_object.h"
#include "control/win/module.h"

namespace velto::win {

// Traits give the interface's IID and how an item takes and drops its reference.
template <typename Interface, typename Item, const IID& kIid, void (*kAddRef)(const Item&),
          void (*kRelease)(const Item&)>
class Enumerator final
    : public SingleInterfaceObject<Enumerator<Interface, Item, kIid, kAddRef, kRelease>, Interface, kIid> {
 public:
  explicit Enumerator(std::vector<Item> items, size_t position = 0) : items_(std::move(items)), next_(position) {
    for (const Item& item : items_) kAddRef(item);
    AddModuleRef();
  }
  ~Enumerator() {
    for (const Item& item : items_) kRelease(item);
    ReleaseModuleRef();
  }

  HRESULT STDMETHODCALLTYPE Next(ULONG count, Item* out, ULONG* fetched) override {
    if (!out || (count > 1 && !fetched)) return E_POINTER;
    ULONG done = 0;
    while (done < count && next_ < items_.size()) {
      out[done] = items_[next_++];
      kAddRef(out[done]);  // the caller owns what it fetched
      ++done;
    }
    if (fetched) *fetched = done;
    return done == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    size_t left = items_.size() - next_;
    next_ += count < left ? count : left;
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(Interface** out) override {
    if (!out) return E_POINTER;
    *out = new Enumerator(items_, next_);
    return S_OK;
  }

 private:
  std::vector<Item> items_;
  size_t next_;
};

}  // namespace velto::win
