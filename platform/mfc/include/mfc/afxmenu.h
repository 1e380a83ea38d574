// MFC menus over the host's menus: a menu resource of the library is an
// ordered list of (command id, text) items (id 0: a separator), registered
// with AfxSetMenuResource; CMenu::LoadMenu makes the host menu of one.
#pragma once
#include <string>
#include <vector>

#include "mfc/afxwin.h"

struct AFX_MENU_ITEM {
  UINT nID;
  const wchar_t* lpszText;
};

// Registers (replaces) the library's menu resource nID.
void AfxSetMenuResource(UINT nID, const std::vector<AFX_MENU_ITEM>& items);

class CMenu : public CObject {
 public:
  CMenu() = default;
  ~CMenu() override;
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;

  // Makes the host menu of the library's menu resource; FALSE when the
  // resource does not exist or a menu is attached already.
  BOOL LoadMenu(UINT nIDResource);
  // Destroys the attached host menu; FALSE when there is none.
  BOOL DestroyMenu();
  HMENU GetSafeHmenu() const { return m_hMenu; }
  operator HMENU() const { return m_hMenu; }

  HMENU m_hMenu = nullptr;
};
