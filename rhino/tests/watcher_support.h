// Helpers of the event watcher's tests.
#pragma once
#include "rhino/sdk.h"

namespace watcher_support {

// A command known only by its English name, for driving a watcher's command
// events directly.
class NamedCommand : public CRhinoCommand {
 public:
  explicit NamedCommand(const wchar_t *name) : m_name(name) {}
  ON_UUID CommandUUID() override { return ON_nil_uuid; }
  const wchar_t *EnglishCommandName() override { return m_name; }
  result RunCommand(const CRhinoCommandContext &) override { return success; }

 private:
  const wchar_t *m_name;
};

}  // namespace watcher_support
