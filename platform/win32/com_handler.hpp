#pragma once

#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <functional>
#include <utility>

namespace tesk::platform::win32 {

// IUnknown for an object of our own that implements one interface: MinGW has no WRL, so it is
// supplied by hand. The object starts with one reference, which its maker owns, and goes at
// its last Release.
template <class Interface>
class ComObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *out = static_cast<Interface*>(this);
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
  explicit ComObject(const IID& iid) : iid_(iid) {}
  virtual ~ComObject() = default;

 private:
  IID iid_;
  std::atomic<ULONG> references_{1};
};

// A WebView2 completion or event handler around a callable. The SDK's handler interfaces each
// have one Invoke method. The callable must not throw; a throw is answered with E_FAIL rather
// than crossing into the engine.
template <class Interface, class... Args>
class ComHandler final : public ComObject<Interface> {
 public:
  using Function = std::function<HRESULT(Args...)>;

  // Returns the handler with one reference, which the caller owns.
  static Interface* make(const IID& iid, Function function) { return new ComHandler(iid, std::move(function)); }

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    try {
      return function_(args...);
    } catch (...) {
      return E_FAIL;
    }
  }

 private:
  ComHandler(const IID& iid, Function function) : ComObject<Interface>(iid), function_(std::move(function)) {}

  Function function_;
};

// Owns one COM reference.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() { reset(); }
  ComPtr(const ComPtr& other) : ptr_(other.ptr_) {
    if (ptr_ != nullptr) ptr_->AddRef();
  }
  ComPtr& operator=(ComPtr other) {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  static ComPtr adopt(T* ptr) {
    ComPtr p;
    p.ptr_ = ptr;
    return p;
  }
  static ComPtr retain(T* ptr) {
    if (ptr != nullptr) ptr->AddRef();
    return adopt(ptr);
  }
  void reset() {
    if (ptr_ != nullptr) ptr_->Release();
    ptr_ = nullptr;
  }
  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  T** out() {
    reset();
    return &ptr_;
  }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  T* ptr_ = nullptr;
};

}  // namespace tesk::platform::win32
