// The per-render slots of a GI engine whose cache several renders may use
// at once on one manager: each render has its own state (its map, settings
// and prepass state) in a slot from its renderBegin to its renderEnd.
//
// The render threads find their render's slot by its renderer without a
// lock (find, get); a slot's state is written by its render's control
// thread only while it is hidden from them (claimed and not yet published,
// or hidden again at the end) or while no render thread of that render
// runs. Claims and releases take the slots' mutex, which the engine also
// uses for its cache (between the control threads and the UI thread).
#pragma once
#include <atomic>
#include <mutex>

namespace LmUtils {

class LumoRenderer;

template <class State, int N = 8>
class GIRenderSlots {
 public:
  static constexpr int kSlots = N;

  GIRenderSlots() {
    for (int i = 0; i < N; ++i) {
      owner_[i].store(nullptr);
      used_[i].store(0);
    }
  }
  GIRenderSlots(const GIRenderSlots &) = delete;
  GIRenderSlots &operator=(const GIRenderSlots &) = delete;

  // A slot for the render (the one it holds when it begins again, its last
  // sequence never having ended), hidden from the render threads and its
  // state reset; -1 when every slot is taken.
  int claim(LumoRenderer *key) {
    int slot = -1;
    {
      std::lock_guard<std::mutex> hold(lock_);
      for (int i = 0; i < N && slot < 0; ++i)
        if (claimed_[i] && owner_[i].load(std::memory_order_relaxed) == key) slot = i;
      for (int i = 0; i < N && slot < 0; ++i)
        if (!claimed_[i]) slot = i;
      if (slot < 0) return -1;
      claimed_[slot] = true;
      used_[slot].store(0, std::memory_order_release);
      owner_[slot].store(key, std::memory_order_relaxed);
    }
    states_[slot] = State();
    return slot;
  }
  // The render threads may read the slot from here on.
  void publish(int slot) { used_[slot].store(1, std::memory_order_release); }
  // Ends the slot's render: hides the slot from the render threads, runs
  // `atEnd(state)` under the mutex (where the engine keeps the render's map
  // as its cache), resets the state and frees the slot.
  template <class F>
  void release(int slot, F &&atEnd) {
    used_[slot].store(0, std::memory_order_release);
    std::lock_guard<std::mutex> hold(lock_);
    atEnd(states_[slot]);
    states_[slot] = State();
    owner_[slot].store(nullptr, std::memory_order_relaxed);
    claimed_[slot] = false;
  }
  void release(int slot) {
    release(slot, [](State &) {});
  }

  // The published slot of a render, or -1 (any thread, no lock).
  int find(const LumoRenderer *key) const {
    for (int i = 0; i < N; ++i)
      if (used_[i].load(std::memory_order_acquire) && owner_[i].load(std::memory_order_relaxed) == key) return i;
    return -1;
  }
  State *get(const LumoRenderer *key) {
    const int i = find(key);
    return i >= 0 ? &states_[i] : nullptr;
  }
  const State *get(const LumoRenderer *key) const {
    const int i = find(key);
    return i >= 0 ? &states_[i] : nullptr;
  }
  State &operator[](int slot) { return states_[slot]; }

  // The mutex of the claims and releases, for the engine's cache too.
  std::mutex &mutex() { return lock_; }

 private:
  std::mutex lock_;
  std::atomic<LumoRenderer *> owner_[N];
  std::atomic<int> used_[N];  // the slot's state may be read
  bool claimed_[N] = {};      // the slot belongs to a render (under lock_)
  State states_[N];
};

}  // namespace LmUtils
