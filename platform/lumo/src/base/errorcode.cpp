/*
 * Keeps errors as linked records with reference counts, which several ErrorCode values can share.
 * Copying a code only takes another reference on the first record, while append works on private
 * copies so that other holders see no change. A record is freed, with its texts, when its last
 * reference goes.
 */
#include "lumo/errorcode.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace LmUtils {
namespace {

char *dupText(const char *s) {
  if (!s) return nullptr;
  size_t n = std::strlen(s);
  char *p = static_cast<char *>(std::malloc(n + 1));
  if (p) std::memcpy(p, s, n + 1);
  return p;
}

void addRef(ErrorRecord *r) {
  if (r) __atomic_add_fetch(&r->refCount, 1, __ATOMIC_RELAXED);
}

// A record holds one reference on its successor, so the walk goes on only after freeing a record
// and stops at the first one still in use.
void releaseChain(ErrorRecord *r) {
  while (r && __atomic_sub_fetch(&r->refCount, 1, __ATOMIC_ACQ_REL) == 0) {
    ErrorRecord *next = r->next;
    std::free(r->module);
    std::free(r->message);
    delete r;
    r = next;
  }
}

ErrorRecord *copyChain(const ErrorRecord *r) {
  ErrorRecord *head = nullptr, **tail = &head;
  for (; r; r = r->next) {
    auto *c = new ErrorRecord;
    c->module = dupText(r->module);
    c->message = dupText(r->message);
    c->code = r->code;
    c->extra = r->extra;
    *tail = c;
    tail = &c->next;
  }
  return head;
}

}  // namespace

ErrorCode::ErrorCode(const ErrorCode &other) : first_(other.first_) { addRef(first_); }

ErrorCode &ErrorCode::operator=(const ErrorCode &other) {
  if (this != &other) {
    // Taken before the release, so that a chain both sides share cannot drop to zero in between.
    addRef(other.first_);
    releaseChain(first_);
    first_ = other.first_;
  }
  return *this;
}

ErrorCode::~ErrorCode() { releaseChain(first_); }

void ErrorCode::release() {
  releaseChain(first_);
  first_ = nullptr;
}

ErrorCode ErrorCode::make(const char *module, const char *message, int code, int extra) {
  ErrorCode e;
  auto *r = new ErrorRecord;
  r->module = dupText(module);
  r->message = dupText(message ? message : "");
  r->code = code;
  r->extra = extra;
  e.first_ = r;
  return e;
}

void ErrorCode::append(const ErrorCode &next) {
  if (!next.first_) return;
  // Records may be shared with other chains, so the appended part is copied
  // and this chain is made private before it is changed.
  ErrorRecord *tailCopy = copyChain(next.first_);
  if (!first_) {
    first_ = tailCopy;
    return;
  }
  ErrorRecord *mine = copyChain(first_);
  // The tail was copied earlier, so a code may be appended to itself: A, B becomes A, B, A, B.
  releaseChain(first_);
  first_ = mine;
  ErrorRecord *last = first_;
  while (last->next) last = last->next;
  last->next = tailCopy;
}

}  // namespace LmUtils
