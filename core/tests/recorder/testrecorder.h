// The test-only plug-in library lumo_TestRecorder: one plug-in type for every
// renderer type name the render bridge exports. Each instance records the
// parameters the bridge sets on it, and the library can be told to refuse a
// parameter name or a type. Instances of the "Tex..." types are colour
// textures (EXT_TEXTURE) of opaque white. Tests reach it only through the interfaces below
// (the library is loaded with its own copy of the framework).
#pragma once
#include <cstdint>

#include "sdk/plugin.h"

// Offered by every recorder instance.
constexpr InterfaceID EXT_TEST_RECORDER = 0x7E57C0DE00000001ull;
// Offered by the library descriptor.
constexpr InterfaceID EXT_TEST_RECORDER_CONTROL = 0x7E57C0DE00000002ull;

// One setParameter call: the parameter's name, its holder kind and its
// value as text.
//   kind: "int", "float", "color", "acolor", "vector", "matrix",
//         "transform", "string", "plugin", "none" for single values; a list
//         is "list<N>" (N its count) with its elements' values joined by
//         ";", an element that is itself a list in brackets.
//   value: numbers in %g, vectors and colours as "x,y,z", a plug-in as
//         "@<instance id>" of a recorder instance ("@?" for another object,
//         "@null" for none), with ":<output index>" when the holder has one.
class TestRecorderInterface : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_TEST_RECORDER; }
  const char *getInterfaceName() override { return "EXT_TEST_RECORDER"; }
  virtual const char *getTypeName() = 0;
  virtual uint64_t getRecordedInstanceID() = 0;
  virtual int getRecordCount() = 0;
  // Record `index` (0 = first call); false outside the list.
  virtual bool getRecord(int index, const char **name, const char **kind, const char **value) = 0;
};

class TestRecorderControl : public PluginInterface {
 public:
  InterfaceID getInterfaceID() override { return EXT_TEST_RECORDER_CONTROL; }
  const char *getInterfaceName() override { return "EXT_TEST_RECORDER_CONTROL"; }
  // setParameter answers 0 for parameters of this name (any type).
  virtual void refuseParameter(const char *name) = 0;
  // Instances of this type are not made (newPlugin answers null).
  virtual void refuseType(const char *typeName) = 0;
  virtual void clearRefusals() = 0;
  // Instances alive in the process (all managers).
  virtual int liveInstances() = 0;
  // Number of registered type names.
  virtual int typeCount() = 0;
};
