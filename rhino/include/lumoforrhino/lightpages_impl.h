// The shared handlers of the light pages (included by lightpages.h).
#pragma once
#include <algorithm>
#include <cmath>
#include <type_traits>

namespace LumoForRhino {

// Holds the logic shared by the light pages: it turns the selected host lights into two lists and
// moves values between the attached records and the page's controls. Gather has to run before
// Fill, since Fill and the handlers work on the lists it leaves; entry i of the lights and entry i
// of the records belong together. The list pointers are not owned: the records hang on the
// document's lights, so an edit through them changes the document directly. A handler finds its
// field by control id, writes the value to every record and marks the lights changed. Where a
// light is written back through the table, Refresh renews its pointers.
template <class Record>
bool LightPageModel<Record>::Gather(const CRhinoObjectPropertiesDialogPage& page) {
  const int count = page.SelectedObjectCount();
  if (count <= 0) return false;
  m_lights.clear();
  m_records.clear();
  for (int i = 0; i < count; ++i) {
    // Objects that are not lights are skipped, so a light selected together with a curve still
    // gets its page. A light that breaks a rule below instead hides the page for the whole
    // selection.
    const CRhinoLight* light = CRhinoLight::Cast(page.GetSelectedObject(i));
    if (!light) continue;
    const ON_Light& hostLight = light->Light();
    if (m_rules.lightTest && !(hostLight.*m_rules.lightTest)()) return false;
    if (!ON_UuidIsNil(m_rules.hidingData) && hostLight.GetUserData(m_rules.hidingData)) return false;
    Record* record = dynamic_cast<Record*>(hostLight.GetUserData(Record::m_userdata_id));
    if (!record && m_rules.dataRequired) return false;
    // Pushed before its record is known, to keep the two lists in step; when a default record is
    // made, this entry is replaced by the table's light.
    m_lights.push_back(light);
    if (record) {
      m_records.push_back(record);
      continue;
    }
    // A default record on a copy of the light, written back through the
    // table; the table's light and its copy of the record are kept.
    ON_Light copy(hostLight);
    auto* fresh = new Record();
    SetRecordDocumentUnits(*fresh);
    // A successful attach hands the record to the copy, which then deletes it; only a refused one
    // is still ours to delete.
    if (!copy.AttachUserData(fresh)) {
      delete fresh;
      return false;
    }
    CRhinoDoc* doc = light->Document();
    if (!doc || !doc->m_light_table.ModifyLight(copy, light->LightIndex(), true, false)) return false;
    const CRhinoLight& stored = doc->m_light_table[light->LightIndex()];
    // The record is looked up again on the stored light because `fresh` belongs to the local copy
    // and dies with it.
    Record* kept = dynamic_cast<Record*>(stored.Light().GetUserData(Record::m_userdata_id));
    if (!kept) return false;
    m_lights.back() = &stored;
    m_records.push_back(kept);
  }
  return !m_records.empty();
}

// Comparing neighbours is enough, as equality carries along the list. No records counts as not
// shared, so callers may take the front record whenever this returns true.
template <class Record>
template <class Get>
bool LightPageModel<Record>::Shared(Get get) const {
  if (m_records.empty()) return false;
  for (size_t i = 1; i < m_records.size(); ++i)
    if (!(get(*m_records[i - 1]) == get(*m_records[i]))) return false;
  return true;
}

template <class Record>
void LightPageModel<Record>::ShowInt(const IntField& f) {
  if (!m_view) return;
  auto get = [&f](const Record& r) { return r.*f.value; };
  m_view->SetText(f.edit, Shared(get) ? LightPageIntText(get(*m_records.front())) : kVariesText);
}

template <class Record>
void LightPageModel<Record>::ShowFloat(const FloatField& f) {
  if (!m_view) return;
  auto get = [&f](const Record& r) { return r.*f.value; };
  m_view->SetText(f.edit, Shared(get) ? LightPageFloatText(get(*m_records.front())) : kVariesText);
}

// With no records the box is indeterminate too, because Shared fails on an empty list.
template <class Record>
void LightPageModel<Record>::ShowBox(int box, bool Record::*value) {
  if (!m_view) return;
  auto get = [value](const Record& r) { return r.*value; };
  m_view->SetCheck(box, Shared(get) ? (get(*m_records.front()) ? kChecked : kUnchecked) : kIndeterminate);
}

template <class Record>
void LightPageModel<Record>::ShowText(const TextField& f) {
  if (!m_view) return;
  // Returns a reference so that comparing the records does not copy their strings.
  auto get = [&f](const Record& r) -> const std::wstring& { return r.*f.value; };
  m_view->SetText(f.edit, Shared(get) ? get(*m_records.front()) : std::wstring(kVariesText));
}

template <class Record>
void LightPageModel<Record>::Fill() {
  if (!m_view) return;
  for (const ListField& f : m_fields.lists) {
    m_view->SetListItems(f.list, f.items);
    int index = -1;
    if (Shared(f.get)) {
      const double value = f.get(*m_records.front());
      // Tested before the cast, which truncates toward zero: with three items, -0.5 shows item 0,
      // 2.9 shows item 2, and 3.0 selects nothing.
      if (value > -1.0 && value < static_cast<double>(f.items.size())) index = static_cast<int>(value);
    }
    m_view->SetListSelection(f.list, index);
  }
  for (const TextField& f : m_fields.texts) ShowText(f);
  for (const FloatField& f : m_fields.floats) ShowFloat(f);
  for (const IntField& f : m_fields.ints) ShowInt(f);
  if (m_fields.enableBox) ShowBox(m_fields.enableBox, m_fields.enabled);
  for (const BoxField& f : m_fields.boxes) ShowBox(f.box, f.value);
  m_view->Repaint();
}

// Corrects only the text while the user types; the records wait for OnKillFocus. With a range of 1
// to 256, typing 300 turns the text into 256. If setting the text notifies again, the second pass
// finds a value in range and stops.
template <class Record>
void LightPageModel<Record>::OnTextChanged(int edit) {
  if (!m_view) return;
  for (const IntField& f : m_fields.ints) {
    if (f.edit != edit) continue;
    const std::wstring text = m_view->GetText(edit);
    // An emptied field is left alone so that the user can clear it and type a new number.
    if (text.empty()) return;
    const int32_t value = LightPageReadInt(text);
    if (value < f.minimum) m_view->SetText(edit, LightPageIntText(f.minimum));
    else if (value > f.maximum) m_view->SetText(edit, LightPageIntText(f.maximum));
    return;
  }
  for (const FloatField& f : m_fields.floats) {
    if (f.edit != edit) continue;
    float value = 0.0f;
    // Text that does not read as a number yet, such as a lone minus sign, stays as typed.
    if (!LightPageReadFloat(m_view->GetText(edit), value)) return;
    if (value < f.minimum) m_view->SetText(edit, LightPageFloatText(f.minimum));
    else if (value > f.maximum) m_view->SetText(edit, LightPageFloatText(f.maximum));
    return;
  }
}

template <class Record>
void LightPageModel<Record>::OnKillFocus(int edit) {
  if (!m_view) return;
  for (const IntField& f : m_fields.ints) {
    if (f.edit != edit) continue;
    const std::wstring text = m_view->GetText(edit);
    // Leaving an untouched "Varies" field must not write, or the differing values of the records
    // would all be overwritten by one.
    if (LightPageIsVaries(text)) return;
    // Nothing was entered, so the records' value is shown again and nothing is marked changed.
    if (text.empty()) return ShowInt(f);
    int32_t value = LightPageReadInt(text);
    if (f.clampCommit) value = std::clamp(value, f.minimum, f.maximum);
    for (Record* r : m_records) r->*f.value = value;
    MarkLightsChanged();
    return;
  }
  for (const FloatField& f : m_fields.floats) {
    if (f.edit != edit) continue;
    const std::wstring text = m_view->GetText(edit);
    if (LightPageIsVaries(text)) return;
    float value = 0.0f;
    if (!LightPageReadFloat(text, value)) return ShowFloat(f);
    if (f.clampCommit) value = std::clamp(value, f.minimum, f.maximum);
    for (Record* r : m_records) r->*f.value = value;
    MarkLightsChanged();
    return;
  }
  for (const TextField& f : m_fields.texts) {
    if (f.edit != edit) continue;
    const std::wstring text = m_view->GetText(edit);
    if (LightPageIsVaries(text)) return;
    if (text.empty()) return ShowText(f);
    for (Record* r : m_records) r->*f.value = text;
    MarkLightsChanged();
    return;
  }
}

template <class Record>
void LightPageModel<Record>::OnSpin(int spin, bool up) {
  if (!m_view) return;
  for (const IntField& f : m_fields.ints) {
    if (f.spin != spin) continue;
    // Summed in 64 bits so that a step up from INT32_MAX cannot overflow before the clamp.
    // "Varies" reads as 0, so a step of 1 up stores 1 in every record.
    int64_t value = static_cast<int64_t>(LightPageReadInt(m_view->GetText(f.edit))) + (up ? f.step : -f.step);
    value = std::clamp<int64_t>(value, 0, INT32_MAX);
    m_view->SetText(f.edit, LightPageIntText(static_cast<int32_t>(value)));
    for (Record* r : m_records) r->*f.value = static_cast<int32_t>(value);
    MarkLightsChanged();
    return;
  }
  for (const FloatField& f : m_fields.floats) {
    if (f.spin != spin) continue;
    // A field that holds no number ("Varies") starts from 0.
    float value = 0.0f;
    if (!LightPageReadFloat(m_view->GetText(f.edit), value)) value = 0.0f;
    // With a step of 1 and an up step of 5, up from 10 gives 15 while down gives 9.
    const float step = up && f.upStep != 0.0f ? f.upStep : f.step;
    value = static_cast<float>(value + (up ? step : -step));
    if (value < f.spinFloor) value = f.spinFloor;
    // The default ceiling is infinity, which leaves the value unlimited upwards.
    if (value > f.spinCeiling) value = f.spinCeiling;
    m_view->SetText(f.edit, LightPageFloatText(value));
    for (Record* r : m_records) r->*f.value = value;
    MarkLightsChanged();
    return;
  }
}

// Points entry i at what the table holds now, so that later edits reach the document's current
// record and not the one from before the write. A light without a document keeps its entry.
template <class Record>
void LightPageModel<Record>::Refresh(size_t i) {
  const CRhinoLight* light = m_lights[i];
  CRhinoDoc* doc = light->Document();
  if (!doc) return;
  const CRhinoLight& stored = doc->m_light_table[light->LightIndex()];
  m_lights[i] = &stored;
  if (Record* r = dynamic_cast<Record*>(stored.Light().GetUserData(Record::m_userdata_id))) m_records[i] = r;
}

template <class Record>
template <class Edit>
void LightPageModel<Record>::WriteHostLights(Edit edit) {
  CRhinoDoc* doc = nullptr;
  for (size_t i = 0; i < m_lights.size() && i < m_records.size(); ++i) {
    // The copy carries the light's record as it is now.
    ON_Light copy(m_lights[i]->Light());
    // The edit is made on the copy because the listed lights are const; the change reaches the
    // document only through ModifyLight.
    edit(copy);
    doc = m_lights[i]->Document();
    if (!doc) continue;
    doc->m_light_table.ModifyLight(copy, m_lights[i]->LightIndex(), true, false);
    Refresh(i);
  }
  MarkLightsChanged();
  // Redraws once after the loop rather than once for each light.
  if (doc) doc->Redraw();
}

template <class Record>
void LightPageModel<Record>::SwitchHostLights(bool on) {
  // The records are set first because WriteHostLights copies each light with its record: the
  // copies then carry the new flag into the table.
  for (Record* r : m_records) r->*m_fields.enabled = on;
  WriteHostLights([on](ON_Light& light) { light.Enable(on); });
}

template <class Record>
void LightPageModel<Record>::OnBoxClicked(int box) {
  if (!m_view) return;
  // The box has moved by its own cycle: checked exactly when it reports so.
  const bool on = m_view->GetCheck(box) == kChecked;
  if (m_fields.enableBox && box == m_fields.enableBox) {
    // Settles a box whose cycle landed on indeterminate: that counts as off, so it is shown
    // unchecked to match what is stored.
    m_view->SetCheck(box, on ? kChecked : kUnchecked);
    SwitchHostLights(on);
    return;
  }
  for (const BoxField& f : m_fields.boxes) {
    if (f.box != box) continue;
    m_view->SetCheck(box, on ? kChecked : kUnchecked);
    for (Record* r : m_records) r->*f.value = on;
    MarkLightsChanged();
    return;
  }
}

template <class Record>
void LightPageModel<Record>::OnListSelected(int list) {
  if (!m_view) return;
  for (const ListField& f : m_fields.lists) {
    if (f.list != list) continue;
    const int index = m_view->GetListSelection(list);
    // An index of -1 means no item is selected, and the records keep their values.
    if (index < 0 || index >= static_cast<int>(f.items.size())) return;
    for (Record* r : m_records) f.set(*r, index);
    MarkLightsChanged();
    return;
  }
}

template <class Record>
SwatchLook LightPageModel<Record>::Swatch(int swatch) const {
  for (const SwatchField& f : m_fields.swatches) {
    if (f.swatch != swatch) continue;
    auto get = [&f](const Record& r) { return r.*f.value; };
    if (Shared(get)) return SolidSwatch(get(*m_records.front()));
    // Differing colours, or no records, fall through to the default look, the grey hatch, just as
    // an unknown id does.
    break;
  }
  return SwatchLook();
}

template <class Record>
void LightPageModel<Record>::OnSwatchClicked(int swatch) {
  for (const SwatchField& f : m_fields.swatches) {
    if (f.swatch != swatch) continue;
    auto get = [&f](const Record& r) { return r.*f.value; };
    // The dialog starts at the shared colour, or at white when the records differ. Cancelling
    // returns before any record is touched.
    const LmUtils::Color start = Shared(get) ? get(*m_records.front()) : LmUtils::Color(1.0f, 1.0f, 1.0f);
    LmUtils::Color picked = start;
    if (!PickLightPageColor(m_view ? m_view->DialogParent() : nullptr, picked, start)) return;
    for (Record* r : m_records) r->*f.value = picked;
    MarkLightsChanged();
    if (m_view) m_view->Repaint();
    return;
  }
}

// A button without a click function is passed over, since calling an empty std::function throws.
template <class Record>
void LightPageModel<Record>::OnButtonClicked(int button) {
  for (const ButtonField& f : m_fields.buttons)
    if (f.button == button && f.click) return f.click();
}

}  // namespace LumoForRhino
