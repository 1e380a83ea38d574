// Placing the light records from their host lights and handing copies of
// their core lights to the renderer; the document's unit index.
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>

#include "core/light.h"
#include "core/plugman.h"
#include "core/transformutils.h"
#include "lumoforrhino/conversions.h"
#include "lumoforrhino/lights.h"
#include "lumoforrhino/plugin.h"
#include "mfc/afxwin.h"

namespace LumoForRhino {

namespace {

LmUtils::Vector ToVector(const ON_3dVector& v) {
  return LmUtils::Vector(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
}
LmUtils::Vector ToVector(const ON_3dPoint& p) {
  return LmUtils::Vector(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
}

// The frame of a light that shines along the host direction: z the direction
// reversed (unit), x = Y x z, y = z x x (unit), at `origin`. A direction
// along world Y takes world X as its x axis.
LmUtils::Transform DirectionFrame(const ON_3dVector& direction, const LmUtils::Vector& origin) {
  LmUtils::Transform frame = TavLumoCore::makeDirectionTransform(ToVector(-direction));
  frame.offs = origin;
  return frame;
}

// The road of every export: answer 0 without a renderer, a host light or a
// record, 1 for a disabled record; else let `place` set the record's
// placement from the host light (false: answer 0, export nothing), copy the
// record's core light, let `adjust` change the copy, and hand the copy to the
// renderer: 1 when it made the light.
template <class Core, class R, class Place>
int ExportRecord(const ON_Light* light, R* record, Place place,
                 const std::function<void(Core&)>& adjust = nullptr) {
  TavLumoCore::LumoPlugman* renderer = GetPlugInRenderer();
  if (!renderer || !light || !record) return 0;
  if (!record->enabled) return 1;
  if (!place(*light, *record)) return 0;
  auto copy = std::make_shared<Core>(static_cast<const Core&>(*record));
  if (adjust) adjust(*copy);
  return renderer->exportLight(copy) != nullptr ? 1 : 0;
}

// A point or spot light whose intensity is in the default units (`units` 0,
// or a value the renderer takes as 0) has it applied as it stands, and its
// distance decay counts in scene units: in a millimetre document an inverse
// square made the same light 10^6 times darker. The copy's intensity is
// taken per metre instead, times (metres per unit)^-decay, so the document's
// units do not change the light; a metre document's light is the record's
// as it is. The photometric units (1 to 4) are left alone: the renderer
// scales them by the scene's units itself.
template <class Core>
void DecayInMetres(Core& copy) {
  if ((copy.units >= 1 && copy.units <= 4) || copy.decay == 0.0f) return;
  double metres = 1.0;
  if (!GetDocumentMetersPerUnit(metres) || metres == 1.0) return;
  const float intensity = static_cast<float>(copy.intensity * std::pow(metres, -static_cast<double>(copy.decay)));
  if (std::isfinite(intensity)) copy.intensity = intensity;
}

}  // namespace

// ---------------------------------------------------------------------------
// Placement

LmUtils::Transform LumoForRhinoIESLight::GetCurrentTM(const ON_Light* pParentLight) const {
  if (!pParentLight) throw std::invalid_argument("Invalid pParentLight LumoForRhinoIESLight::GetCurrentTM");
  return DirectionFrame(pParentLight->Direction(), ToVector(pParentLight->Location()));
}

LmUtils::Vector LumoForRhinoMayaDirectLight::GetCurrentDirection(const ON_Light* pParentLight) const {
  if (!pParentLight) throw std::invalid_argument("0 == pParentLight LumoForRhinoMayaDirectLight::GetCurrentDirection");
  return ToVector(-pParentLight->Direction());
}

LmUtils::Transform LumoForRhinoOmniLight::GetCurrentTM(const ON_Light* pParentLight) const {
  if (!pParentLight) throw std::invalid_argument("Invalid pParentLight in GetCurrentTM");
  return LmUtils::Transform(LmUtils::Matrix::identity(), ToVector(pParentLight->Location()));
}

LmUtils::Transform LumoForRhinoRectangleLight::GetCurrentTM(const ON_Light* pParentLight) const {
  if (!pParentLight) throw std::invalid_argument("pParentLight == 0 in CRectangleLight::GetCurrentTM");
  const double halfLength = pParentLight->Length().Length() * 0.5;
  const double halfWidth = pParentLight->Width().Length() * 0.5;
  // The rectangle in the world XY plane with its centre at the origin, moved
  // onto the light's plane (origin at its corner, x along its length, y along
  // its width).
  const ON_Plane source(ON_3dPoint(-halfLength, -halfWidth, 0), ON_3dPoint(halfLength, -halfWidth, 0),
                        ON_3dPoint(halfLength, halfWidth, 0));
  const ON_Plane target(pParentLight->Location(), pParentLight->Length(), pParentLight->Width());
  ON_Xform rotation;
  rotation.Rotation(source, target);
  LmUtils::Transform tm;
  OnXformToTransform(tm, rotation);
  tm.m.f[2] = ToVector(-pParentLight->Direction());
  return tm;
}

float LumoForRhinoRectangleLight::GetCurrentWidth(const ON_Light* pParentLight) const {
  if (!pParentLight) throw std::invalid_argument("pParentLight == 0 in CRectangleLight::GetCurrentWidth");
  return static_cast<float>(pParentLight->Width().Length() * 0.5);
}

float LumoForRhinoRectangleLight::GetCurrentLength(const ON_Light* pParentLight) const {
  if (!pParentLight) throw std::invalid_argument("pParentLight == 0 in CRectangleLight::GetCurrentLength");
  return static_cast<float>(pParentLight->Length().Length() * 0.5);
}

bool LumoForRhinoSphereLight::GetCurrentTM(const ON_Light* pParentLight, LmUtils::Transform& transform) const {
  if (!pParentLight) throw std::invalid_argument("Invalid pParentLight CSphereLight::GetCurrentTM");
  CRhinoView* view = RhinoApp().ActiveView();
  ON_Xform xform;
  if (!view || !pParentLight->GetLightXform(view->ActiveViewport().VP(), ON::world_cs, xform)) return false;
  OnXformToTransform(transform, xform);
  // The viewport's transform maps the light's coordinate system to the
  // world: it holds no location for a world light, so the sphere is centred
  // on the light's location carried into the world by it.
  transform.offs = ToVector(xform * pParentLight->Location());
  return true;
}

LmUtils::Transform LumoForRhinoSpotLight::GetCurrentTM(const ON_Light* pParentLight) const {
  if (!pParentLight) throw std::invalid_argument("Invalid pParentLight CSpotLight::GetCurrentTM");
  return DirectionFrame(pParentLight->Direction(), ToVector(pParentLight->Location()));
}

LmUtils::Transform LumoForRhinoSunLight::GetCurrentTM(const ON_Light* pParentLight) const {
  if (!pParentLight) throw std::invalid_argument("0 == pParentLight LumoForRhinoSunLight::GetCurrentTM");
  return DirectionFrame(pParentLight->Direction(), LmUtils::Vector(0, 0, 0));
}

// ---------------------------------------------------------------------------
// Exports

int ExportIESLight(const ON_Light* light, LumoForRhinoIESLight* record) {
  return ExportRecord<TavLumoCore::IESLight>(light, record, [](const ON_Light& l, LumoForRhinoIESLight& r) {
    r.transform = r.GetCurrentTM(&l);
    return true;
  });
}

int ExportMayaDirectLight(const ON_Light* light, LumoForRhinoMayaDirectLight* record) {
  return ExportRecord<TavLumoCore::MayaDirectLight>(
      light, record,
      [](const ON_Light& l, LumoForRhinoMayaDirectLight& r) {
        r.transform.setKey(TavLumoCore::makeDirectionTransform(r.GetCurrentDirection(&l)), 0.0);
        return true;
      },
      [record](TavLumoCore::MayaDirectLight& copy) { copy.color = copy.color * record->Intensity(); });
}

int ExportOmniLight(const ON_Light* light, LumoForRhinoOmniLight* record) {
  return ExportRecord<TavLumoCore::OmniLight>(
      light, record,
      [](const ON_Light& l, LumoForRhinoOmniLight& r) {
        r.transform = r.GetCurrentTM(&l);
        return true;
      },
      DecayInMetres<TavLumoCore::OmniLight>);
}

int ExportRectangleLight(const ON_Light* light, LumoForRhinoRectangleLight* record) {
  return ExportRecord<TavLumoCore::RectangleLight>(light, record,
                                                   [](const ON_Light& l, LumoForRhinoRectangleLight& r) {
                                                     r.transform = r.GetCurrentTM(&l);
                                                     r.u_size = r.GetCurrentLength(&l);
                                                     r.v_size = r.GetCurrentWidth(&l);
                                                     return true;
                                                   });
}

int ExportSphereLight(const ON_Light* light, LumoForRhinoSphereLight* record) {
  return ExportRecord<TavLumoCore::SphereLight>(light, record, [](const ON_Light& l, LumoForRhinoSphereLight& r) {
    // The radius from the sphere surface: a sphere's own radius, else from
    // the surface's size; kept when the surface is gone. (The size of a
    // sphere is 2 pi r by pi r, from which the size formula made a light
    // 3.9 times the sphere drawn.)
    if (const CRhinoSurfaceObject* surface = CRhinoSurfaceObject::Cast(r.SphereObject().Object())) {
      const ON_Surface* s = surface->Surface();
      ON_Sphere sphere;
      const auto* rev = dynamic_cast<const ON_RevSurface*>(s);
      if (rev && rev->IsSphere(&sphere)) {
        r.radius = static_cast<float>(sphere.radius);
      } else {
        double width = 0.0, height = 0.0;
        if (!s || !s->GetSurfaceSize(&width, &height)) return false;
        const double pi = static_cast<double>(3.1415927f);
        r.radius = static_cast<float>(std::sqrt(width * height * 0.25 * pi));
      }
    }
    r.GetCurrentTM(&l, r.transform);
    return true;
  });
}

int ExportSpotLight(const ON_Light* light, LumoForRhinoSpotLight* record) {
  return ExportRecord<TavLumoCore::SpotLight>(light, record, [](const ON_Light& l, LumoForRhinoSpotLight& r) {
    r.transform = r.GetCurrentTM(&l);
    r.m_hotSpot = static_cast<float>(l.HotSpot());
    r.coneAngle = static_cast<float>(l.HotSpot() * l.SpotAngleRadians());
    r.penumbraAngle = static_cast<float>((l.SpotAngleRadians() - r.coneAngle) * 0.5);
    return true;
  }, DecayInMetres<TavLumoCore::SpotLight>);
}

int ExportSunLight(const ON_Light* light, LumoForRhinoSunLight* record) {
  return ExportRecord<TavLumoCore::SunLight>(light, record, [](const ON_Light& l, LumoForRhinoSunLight& r) {
    r.transform.setKey(r.GetCurrentTM(&l), 0.0);
    return true;
  });
}

// ---------------------------------------------------------------------------
// Units

bool GetDocumentUnitIndex(int& unitIndex, float& customScale) {
  CRhinoDoc* doc = RhinoApp().ActiveDoc();
  if (!doc) return true;
  ON_3dmSettings settings;
  doc->Properties().GetCurrentSettings(settings);
  const ON_3dmUnitsAndTolerances& units = settings.m_ModelUnitsAndTolerances;
  switch (static_cast<int>(units.m_unit_system)) {
    case ON::no_unit_system: unitIndex = 3; break;
    case ON::microns: unitIndex = 0; break;
    case ON::millimeters: unitIndex = 1; break;
    case ON::centimeters: unitIndex = 2; break;
    case ON::meters: unitIndex = 3; break;
    case ON::kilometers: unitIndex = 4; break;
    case ON::microinches: unitIndex = 5; break;
    case ON::mils: unitIndex = 6; break;
    case ON::inches: unitIndex = 7; break;
    case ON::feet: unitIndex = 8; break;
    case ON::miles: unitIndex = 9; break;
    case ON::custom_unit_system:
      unitIndex = -1;
      customScale = static_cast<float>(units.m_custom_unit_scale);
      return false;
    default: break;
  }
  return true;
}

bool GetDocumentMetersPerUnit(double& metres) {
  int unitIndex = -2;
  float customScale = 0.0f;
  const double length =
      GetDocumentUnitIndex(unitIndex, customScale)
          ? (unitIndex >= 0 ? static_cast<double>(TavLumoCore::unitScaleToMeters(unitIndex)) : 0.0)
          : static_cast<double>(customScale);
  if (!(length > 0.0) || !std::isfinite(length)) return false;
  metres = length;
  return true;
}

}  // namespace LumoForRhino
