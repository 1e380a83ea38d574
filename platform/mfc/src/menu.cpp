// MFC menus over the host's menus.
#include <map>

#include "mfc/afxmenu.h"
#include "rhino/host.h"

namespace {
// This library's menu resources (the static library is linked into each
// plug-in library, so each has its own table).
std::map<UINT, std::vector<RhinoHost::MenuItem>>& MenuTable() {
  static std::map<UINT, std::vector<RhinoHost::MenuItem>> table;
  return table;
}
}  // namespace

void AfxSetMenuResource(UINT nID, const std::vector<AFX_MENU_ITEM>& items) {
  std::vector<RhinoHost::MenuItem>& menu = MenuTable()[nID];
  menu.clear();
  for (const AFX_MENU_ITEM& item : items) menu.push_back({item.nID, item.lpszText ? item.lpszText : L""});
}

CMenu::~CMenu() { DestroyMenu(); }

BOOL CMenu::LoadMenu(UINT nIDResource) {
  if (m_hMenu) return 0;
  auto it = MenuTable().find(nIDResource);
  if (it == MenuTable().end()) return 0;
  m_hMenu = RhinoHost::CreateMenu(it->second);
  return m_hMenu ? 1 : 0;
}

BOOL CMenu::DestroyMenu() {
  if (!m_hMenu) return 0;
  RhinoHost::DestroyMenu(m_hMenu);
  m_hMenu = nullptr;
  return 1;
}
