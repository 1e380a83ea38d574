// The light pass of the scene build: the host's default light, and every
// host light by its renderer light data or else by its host kind.
#include <memory>

#include "core/light.h"
#include "core/plugman.h"
#include "core/transformutils.h"
#include "lumoforrhino/conversions.h"
#include "lumoforrhino/lights.h"
#include "lumoforrhino/plugin.h"
#include "lumoforrhino/render.h"
#include "scenecache.h"

namespace LumoForRhino {

namespace {

// The light's record of that kind: the user data when it carries the kind's
// identifier and is of the kind's class, else null.
template <class Record>
Record *RecordOf(ON_UserData *data) {
  return dynamic_cast<Record *>(data);
}

// A fallback record: the kind's defaults (its photometric units among
// them), the document's unit index and custom unit scale and the host
// light's colour.
template <class Record>
void PrepareFallback(Record &record, const ON_Light &light) {
  SetRecordDocumentUnits(record);
  record.color = Fraction(light.Diffuse());
}

// A plain host light through its kind's export with a fallback record.
template <class Record>
int ExportFallback(const ON_Light &light, int (*exportRecord)(const ON_Light *, Record *)) {
  Record record;
  PrepareFallback(record, light);
  return exportRecord(&light, &record);
}

}  // namespace

void exportDefaultLight() {
  ON_Light light = RhinoApp().AppSettings().DefaultLight();
  CRhinoView *view = RhinoApp().ActiveView();
  if (!view) return;
  ON_Xform xform;
  if (!light.GetLightXform(view->ActiveViewport().VP(), ON::world_cs, xform)) return;
  if (!light.Transform(xform) || !light.IsDirectionalLight()) return;

  const ON_3dVector d = -light.Direction();
  const LmUtils::Transform frame =
      TavLumoCore::makeDirectionTransform(LmUtils::Vector(float(d.x), float(d.y), float(d.z)));
  TavLumoCore::getDefaultSun()->transform.setKey(frame, 0.0);

  TavLumoCore::LumoPlugman *renderer = GetPlugInRenderer();
  if (!renderer) return;
  auto direct = std::make_shared<TavLumoCore::MayaDirectLight>();
  direct->transform.setKey(frame, 0.0);
  renderer->setDefaultLight(direct);
}

int exportLight(const ON_Light &light) {
  if (ON_UserData *data = light.GetUserData(LumoForRhinoSunLight::m_userdata_id)) {
    ExportSunLight(&light, RecordOf<LumoForRhinoSunLight>(data));
    return 1;
  }
  if (ON_UserData *data = light.GetUserData(LumoForRhinoMayaDirectLight::m_userdata_id)) {
    ExportMayaDirectLight(&light, RecordOf<LumoForRhinoMayaDirectLight>(data));
    return 1;
  }
  if (ON_UserData *data = light.GetUserData(LumoForRhinoOmniLight::m_userdata_id)) {
    ExportOmniLight(&light, RecordOf<LumoForRhinoOmniLight>(data));
    return 1;
  }
  if (ON_UserData *data = light.GetUserData(LumoForRhinoSpotLight::m_userdata_id)) {
    ExportSpotLight(&light, LumoForRhinoSpotLight::Cast(data));
    return 1;
  }
  if (ON_UserData *data = light.GetUserData(LumoForRhinoRectangleLight::m_userdata_id)) {
    ExportRectangleLight(&light, LumoForRhinoRectangleLight::Cast(data));
    return 1;
  }
  if (ON_UserData *data = light.GetUserData(LumoForRhinoSphereLight::m_userdata_id)) {
    ExportSphereLight(&light, LumoForRhinoSphereLight::Cast(data));
    return 1;
  }
  if (ON_UserData *data = light.GetUserData(LumoForRhinoIESLight::m_userdata_id)) {
    ExportIESLight(&light, LumoForRhinoIESLight::Cast(data));
    return 1;
  }

  int (*fallback)(const ON_Light &) = nullptr;
  if (light.IsDirectionalLight())
    fallback = exportHostDirectionalLight;
  else if (light.IsPointLight())
    fallback = exportHostPointLight;
  else if (light.IsLinearLight())
    fallback = exportHostLinearLight;
  else if (light.IsRectangularLight())
    fallback = exportHostRectangularLight;
  else if (light.IsSpotLight())
    fallback = exportHostSpotLight;
  if (!fallback) return 1;
  return fallback(light) == 0 ? 0 : 1;
}

int exportHostDirectionalLight(const ON_Light &light) {
  return ExportFallback<LumoForRhinoMayaDirectLight>(light, ExportMayaDirectLight);
}
int exportHostPointLight(const ON_Light &light) {
  return ExportFallback<LumoForRhinoOmniLight>(light, ExportOmniLight);
}
int exportHostRectangularLight(const ON_Light &light) {
  return ExportFallback<LumoForRhinoRectangleLight>(light, ExportRectangleLight);
}
int exportHostSpotLight(const ON_Light &light) { return ExportFallback<LumoForRhinoSpotLight>(light, ExportSpotLight); }

int exportHostLinearLight(const ON_Light &light) {
  TavLumoCore::LumoPlugman *renderer = GetPlugInRenderer();
  if (!renderer) return 0;
  const ON_3dVector length = light.Length();
  const double h = 0.5 * length.Length();
  // The strip is a metre wide whatever the document's units, so that its
  // light does not change with them (a document without a usable unit
  // length counts in metres).
  double metresPerUnit = 1.0;
  GetDocumentMetersPerUnit(metresPerUnit);
  const double halfWidth = 0.5 / metresPerUnit;
  const ON_Plane target(light.Location(), length * 0.5, ON_3dVector(0.5, 0.5, 0.5));
  const ON_Plane source(ON_3dPoint(-h, -halfWidth, 0), ON_3dPoint(h, -halfWidth, 0), ON_3dPoint(h, halfWidth, 0));
  ON_Xform rotation;
  rotation.Rotation(source, target);

  auto rectangle = std::make_shared<TavLumoCore::RectangleLight>();
  OnXformToTransform(rectangle->transform, rotation);
  const LmUtils::Color color = Fraction(light.Diffuse());
  rectangle->color = LmUtils::Color(color.r * 30.0f, color.g * 30.0f, color.b * 30.0f);
  rectangle->u_size = float(h);
  rectangle->v_size = float(halfWidth);
  return renderer->exportLight(rectangle) ? 1 : 0;
}

}  // namespace LumoForRhino
