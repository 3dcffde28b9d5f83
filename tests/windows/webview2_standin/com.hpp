#pragma once

// IUnknown for the stand-in's objects, and the lists of event handlers an object raises.

#include <windows.h>

#include <atomic>
#include <utility>
#include <vector>

#include "com_handler.hpp"  // ComPtr
#include "stubs.hpp"

namespace wv2 {

using tesk::platform::win32::ComPtr;

// Base is a generated stub: its interface and every interface it extends are answered.
// Objects are made with one reference, which the maker owns.
template <class Base>
class Com : public Base {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || Base::has_interface(riid)) {
      *out = static_cast<Base*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~Com() = default;

 private:
  std::atomic<ULONG> references_{1};
};

// Writes a getter's answer.
template <class T, class U>
HRESULT give_value(const T& from, U* to) {
  if (to == nullptr) return E_POINTER;
  *to = static_cast<U>(from);
  return S_OK;
}

// Hands out a new reference to an object the caller then owns (nullptr if there is none).
template <class T, class U>
HRESULT give_object(const ComPtr<T>& object, U** out) {
  if (out == nullptr) return E_POINTER;
  *out = object.get();
  if (*out != nullptr) (*out)->AddRef();
  return S_OK;
}

template <class T>
ComPtr<T> make_com(T* fresh) {
  return ComPtr<T>::adopt(fresh);
}

// The handlers of one event, called in the order they were added.
template <class Handler>
class EventList {
 public:
  HRESULT add(Handler* handler, EventRegistrationToken* token) {
    if (handler == nullptr || token == nullptr) return E_POINTER;
    token->value = next_++;
    handlers_.emplace_back(token->value, ComPtr<Handler>::retain(handler));
    return S_OK;
  }
  HRESULT remove(EventRegistrationToken token) {
    std::erase_if(handlers_, [&](const auto& entry) { return entry.first == token.value; });
    return S_OK;
  }
  template <class Sender, class Args>
  void raise(Sender* sender, Args* args) {
    const auto handlers = handlers_;  // a handler may remove itself
    for (const auto& entry : handlers) entry.second->Invoke(sender, args);
  }

 private:
  INT64 next_ = 1;
  std::vector<std::pair<INT64, ComPtr<Handler>>> handlers_;
};

}  // namespace wv2
