// The stages of a render thread's pipeline. The per-thread scheduler
// (rtengine/scheduler.h) drives them level by level: a stage works on its
// current level, and whatever a producer hands to a stage goes to that
// stage's next level, which becomes current one scheduler depth further
// down. Everything here belongs to one render thread and takes no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

namespace LmUtils {

// A growable array with a fixed growth step: to hold n elements when the
// capacity is smaller, the capacity becomes n + step - (n mod step), the
// smallest multiple of the step that exceeds n, and the elements move over
// in order. `reset` only sets the count to 0: the elements stay (and keep
// whatever they hold) until an append overwrites them or the array goes.
template <class T>
class GrowArray {
 public:
  explicit GrowArray(int step) : step_(step > 0 ? step : 1) {}
  GrowArray(const GrowArray &) = delete;
  GrowArray &operator=(const GrowArray &) = delete;

  int size() const { return count_; }
  int capacity() const { return capacity_; }
  int step() const { return step_; }
  T *data() { return storage_.get(); }
  const T *data() const { return storage_.get(); }
  T &operator[](int i) { return storage_[i]; }
  const T &operator[](int i) const { return storage_[i]; }

  // Makes room for n elements (the growth rule above).
  void reserve(int n) {
    if (n <= capacity_) return;
    const int newCapacity = n + step_ - n % step_;
    std::unique_ptr<T[]> grown(new T[newCapacity]);
    for (int i = 0; i < count_; ++i) grown[i] = std::move(storage_[i]);
    storage_ = std::move(grown);
    capacity_ = newCapacity;
  }
  // Appends a copy of `value` (assigned over whatever the slot held) and
  // answers the slot.
  T &append(const T &value) {
    reserve(count_ + 1);
    storage_[count_] = value;
    return storage_[count_++];
  }
  void reset() { count_ = 0; }

 private:
  std::unique_ptr<T[]> storage_;
  int count_ = 0;
  int capacity_ = 0;
  int step_;
};

// A pipeline stage. The scheduler calls these in the order it describes;
// `isIdle` may do work itself (the refill stage does all of its work there).
class Task {
 public:
  // One slice of work at the current level; firstPass is 1 on the first
  // scheduler pass of a level and 0 on later passes.
  virtual void process(int firstPass) = 0;
  // Enter the next (deeper) level.
  virtual void pushLevel() = 0;
  // True when there is no work at the current level nor at the next.
  virtual bool isIdle() = 0;
  // Leave the current level.
  virtual int popLevel() = 0;

 protected:
  Task() = default;
  ~Task() = default;
};

// The work of one level of a stage: its pending count and its records.
template <class T>
struct TaskLevel {
  static constexpr int kRecordStep = 2000;
  int32_t pending = 0;
  GrowArray<T> records{kRecordStep};
};

// A stage with a stack of work levels of records T. Level `top` is the next
// level (where producers append), `top - 1` the current one.
template <class T>
class SimpleTask : public Task {
 public:
  static constexpr int kLevelStep = 100;

  SimpleTask() : levels_(kLevelStep) {
    for (int i = 0; i < kLevelStep; ++i) levels_.append(nullptr);
    levels_.reserve(2 * kLevelStep - 1);  // capacity 200
    levels_[0] = new TaskLevel<T>();
  }
  SimpleTask(const SimpleTask &) = delete;
  SimpleTask &operator=(const SimpleTask &) = delete;
  virtual ~SimpleTask() {
    for (int i = 0; i < levels_.size(); ++i) delete levels_[i];
  }

  // Hands a record to the stage: it goes to the next level.
  void appendNext(const T &record) { appendNextSlot(record); }
  // The same, answering the slot the record went to (valid until the next
  // append to this level).
  T &appendNextSlot(const T &record) {
    TaskLevel<T> &next = *levels_[top_];
    next.pending += 1;
    return next.records.append(record);
  }

  void process(int firstPass) override {
    TaskLevel<T> &current = *levels_[top_ - 1];
    current.pending = step(firstPass, current.records.data(), current.records.size());
  }
  void pushLevel() override {
    top_ += 1;
    while (levels_.size() <= top_) levels_.append(nullptr);
    if (!levels_[top_]) levels_[top_] = new TaskLevel<T>();
  }
  bool isIdle() override {
    return (top_ < 1 || levels_[top_ - 1]->pending == 0) && levels_[top_]->pending == 0;
  }
  int popLevel() override {
    top_ -= 1;
    TaskLevel<T> &left = *levels_[top_];
    left.records.reset();
    left.pending = 0;
    return 0;
  }

  int top() const { return top_; }
  // The level at index i (0 .. top()), for the stage's owner and tests.
  TaskLevel<T> &level(int i) { return *levels_[i]; }
  TaskLevel<T> &nextLevel() { return *levels_[top_]; }

 protected:
  // Works on the records of the current level; answers its new pending
  // count.
  virtual int step(int firstPass, T *records, int count) = 0;

 private:
  GrowArray<TaskLevel<T> *> levels_;
  int top_ = 0;
};

}  // namespace LmUtils
