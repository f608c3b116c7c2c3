// RAII handles for GLib-style C objects.
//
// Two ownership operations are kept apart on purpose, and every call site names
// the one it means:
//   * adopt(p)  – take over a reference (or an allocation) the caller already owns;
//   * retain(p) – take a new reference of an object somebody else owns.
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace shell {

// An owned C allocation freed by `Free`, e.g. Owned<gchar, g_free>.
template <typename T, auto Free>
class Owned {
 public:
  Owned() = default;
  static Owned adopt(T* p) { return Owned(p); }

  T* get() const { return ptr_.get(); }
  T* release() { return ptr_.release(); }
  explicit operator bool() const { return static_cast<bool>(ptr_); }

 private:
  struct Deleter {
    void operator()(T* p) const { Free(p); }
  };
  explicit Owned(T* p) : ptr_(p) {}
  std::unique_ptr<T, Deleter> ptr_;
};

// A counted reference of a GObject (or any type with ref/unref functions).
template <typename T, auto Ref = g_object_ref, auto Unref = g_object_unref>
class RefPtr {
 public:
  RefPtr() = default;
  static RefPtr adopt(T* p) { return RefPtr(p); }
  static RefPtr retain(T* p) {
    if (p) Ref(p);
    return RefPtr(p);
  }

  RefPtr(const RefPtr& other) : ptr_(other.ptr_) {
    if (ptr_) Ref(ptr_);
  }
  RefPtr(RefPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  RefPtr& operator=(RefPtr other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~RefPtr() {
    if (ptr_) Unref(ptr_);
  }

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  void reset() { RefPtr().swap(*this); }
  void swap(RefPtr& other) noexcept { std::swap(ptr_, other.ptr_); }

 private:
  explicit RefPtr(T* p) : ptr_(p) {}
  T* ptr_ = nullptr;
};

// A weak reference of a GObject, safe to keep on any thread.
template <typename T>
class WeakRef {
 public:
  explicit WeakRef(T* object = nullptr) : state_(std::make_shared<State>(object)) {}
  // A new reference, or an empty one when the object is gone.
  RefPtr<T> lock() const { return RefPtr<T>::adopt(static_cast<T*>(g_weak_ref_get(&state_->ref))); }

 private:
  struct State {
    explicit State(T* object) { g_weak_ref_init(&ref, object); }
    ~State() { g_weak_ref_clear(&ref); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    GWeakRef ref;
  };
  std::shared_ptr<State> state_;
};

using OwnedString = Owned<gchar, g_free>;

// A GError out-parameter that frees itself.
class ErrorSlot {
 public:
  ErrorSlot() = default;
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;
  ~ErrorSlot() {
    if (error_) g_error_free(error_);
  }
  GError** out() { return &error_; }
  explicit operator bool() const { return error_ != nullptr; }
  const char* message() const { return error_ ? error_->message : ""; }
  const GError* get() const { return error_; }

 private:
  GError* error_ = nullptr;
};

// One signal connection, disconnected when its owner lets go of it.
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, gulong id) : instance_(instance), id_(id) {
    g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
  }
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;
  SignalConnection(SignalConnection&& other) noexcept { *this = std::move(other); }
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    if (this != &other) {
      disconnect();
      instance_ = other.instance_;
      id_ = other.id_;
      if (instance_) {
        g_object_remove_weak_pointer(G_OBJECT(instance_), &other.instance_);
        g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
      }
      other.instance_ = nullptr;
      other.id_ = 0;
    }
    return *this;
  }
  ~SignalConnection() { disconnect(); }

  void disconnect() {
    if (instance_) {
      g_signal_handler_disconnect(instance_, id_);
      g_object_remove_weak_pointer(G_OBJECT(instance_), &instance_);
    }
    instance_ = nullptr;
    id_ = 0;
  }

 private:
  gpointer instance_ = nullptr;
  gulong id_ = 0;
};

}  // namespace shell
