// Parameter descriptions and parameter lists of the renderer plug-in types.
//
// A type's LumoParameterListDesc (a static object of its library) lists the
// parameters the type accepts; each instance gets a LumoParameterList made
// from it, which receives the parameter objects the host hands over and binds
// them to the instance's fields.
//
// This header holds the operations the plug-in base calls (making and
// deleting lists, registration, setting and finding parameters, refreshing
// bound fields). The rows of a description and the field bindings of a list
// are kept behind a private record, so they can grow without changing the
// objects' layout.
#pragma once

namespace LmUtils {

class LumoPluginHost;
class LumoPluginDesc;
class LumoPluginParameter;
class LumoParameterList;

class LumoParameterListDesc {
 public:
  LumoParameterListDesc();
  LumoParameterListDesc(const LumoParameterListDesc &) = delete;
  LumoParameterListDesc &operator=(const LumoParameterListDesc &) = delete;
  ~LumoParameterListDesc();

  // A new, empty list for one instance; null when memory runs out.
  LumoParameterList *newParameterList();
  // Deletes a list made by newParameterList (null is ignored).
  void deleteParameterList(LumoParameterList *list);
  // Registers the description of the type `desc` with the host (nothing for
  // a null host).
  void registerParameters(LumoPluginHost *host, LumoPluginDesc *desc);

  // The number of parameter rows.
  int getNumRows() const;

 private:
  struct Rows;
  Rows *rows_;
};

class LumoParameterList {
 public:
  // Takes a parameter object (not owned) for the row of its name; 1 when the
  // description has such a row, 0 otherwise.
  int setParameter(LumoPluginParameter *param);
  // The parameter set for a name, or null.
  LumoPluginParameter *getParam(const char *name);
  // Writes the values at `time` into every bound field.
  void cacheParams(double time);

  const LumoParameterListDesc *getDesc() const { return desc_; }

 private:
  friend class LumoParameterListDesc;
  explicit LumoParameterList(LumoParameterListDesc *desc) : desc_(desc) {}
  LumoParameterList(const LumoParameterList &) = delete;
  LumoParameterList &operator=(const LumoParameterList &) = delete;
  ~LumoParameterList();

  struct Values;
  LumoParameterListDesc *desc_;
  Values *values_ = nullptr;
};

}  // namespace LmUtils
