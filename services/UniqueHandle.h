// One move-only owner for every kind of handle: parameterised by the close function and
// the invalid value, each handle kind is a one-line alias.
#pragma once
#include <utility>

namespace keelhold {

template <typename T, auto Close, T Invalid = T{}> class UniqueHandle {
  public:
    UniqueHandle() = default;
    explicit UniqueHandle(T h) : h_(h) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& o) noexcept : h_(o.release()) {}
    UniqueHandle& operator=(UniqueHandle&& o) noexcept {
        if (this != &o)
            reset(o.release());
        return *this;
    }
    ~UniqueHandle() { reset(); }

    T get() const { return h_; }
    explicit operator bool() const { return h_ != Invalid; }
    // For out-parameters: closes what is held and hands out the slot.
    T* put() {
        reset();
        return &h_;
    }
    void reset(T h = Invalid) {
        if (h_ != Invalid)
            Close(h_);
        h_ = h;
    }
    T release() { return std::exchange(h_, Invalid); }

  private:
    T h_ = Invalid;
};

} // namespace keelhold
