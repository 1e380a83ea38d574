// The connection of a fake render node in the distributed-render tests:
// whole messages read with a deadline and written in full. A fake node
// derives from it and keeps its socket in fd_.
#pragma once
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lumo/drprotocol.h"

namespace drtest {

class FakeNodeConnection {
 protected:
  // One message from the client (false: the connection ended, timed out
  // or sent a header the client may not send).
  bool receive(LmUtils::DRProtocol::Header &h, std::vector<uint8_t> &payload) {
    uint8_t head[LmUtils::DRProtocol::kHeaderSize];
    if (!readAll(head, sizeof head) ||
        !LmUtils::DRProtocol::decodeHeader(head, LmUtils::DRProtocol::kFromClient, h).empty())
      return false;
    payload.resize(size_t(h.length));
    return readAll(payload.data(), payload.size());
  }
  bool readAll(void *dest, size_t size) {
    auto *p = static_cast<uint8_t *>(dest);
    while (size > 0) {
      pollfd pf{fd_, POLLIN, 0};
      if (::poll(&pf, 1, 10000) <= 0) return false;
      const ssize_t n = ::recv(fd_, p, size, 0);
      if (n <= 0) return false;
      p += n;
      size -= size_t(n);
    }
    return true;
  }
  void send(uint16_t type, const std::vector<uint8_t> &payload) {
    sendRaw(LmUtils::DRProtocol::message(type, payload));
  }
  void sendRaw(const std::vector<uint8_t> &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += size_t(n);
    }
  }

  int fd_ = -1;
};

}  // namespace drtest
