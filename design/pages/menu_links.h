// menu_links.h — the menu link assistant's model: the menu lines of one page with their
// destinations, picking a destination page for a line (with the "<DestName>" or old-name
// replacement in the menu text) and writing the links back as g"Name" or c"Name".
// Rules a caller must know:
// - The model works on a copy of the page; Apply(true) writes it into the page table.
// - A '"' or '\' in a page name is written as \" and \\ so that the reaction keeps one string.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "terminal/core/app_data.h"

constexpr uint32_t MLF_OLD_UNKNOWN = 1, MLF_NEW_UNKNOWN = 2, MLF_DUMMY = 4, MLF_SPECIAL = 8;
constexpr int MENU_LINK_MAX_NAME = 61;

struct MenuLinkRow {
  int line = -1;
  std::string menuText;          // the format text as shown
  std::string destOld, destNew;
  uint32_t flags = 0;
};

class MenuLinkModel {
public:
  // Loads the page's menu lines; false for a page outside the page count.
  bool SetPage(int page);
  // Another page from the window ("prev", "next"): with changed links "Apply changes on current
  // page ?" comes first; Yes writes them, No and Cancel drop them.
  void SwitchPage(int page, const char* caption);
  bool PrevEnabled() const { return editPage_ > 0; }
  bool NextEnabled() const;
  std::string Caption() const;
  int EditPage() const { return editPage_; }
  std::vector<std::string> destPages;   // the names that may be picked, in page order
  std::vector<MenuLinkRow> rows;
  std::string error, info;
  bool linksChanged = false;
  bool adjustMenuText = true;           // "replace name in menu"
  // The destination's index in destPages, or -1; writes error for dummy, special and unknown rows.
  int CheckRow(int row, bool report);
  int CheckAllRows(bool clearError);    // the first bad row, -1 none
  // Picks destPages[index] for a row.
  void Pick(int row, int index);
  // The window's side: the selected row, its destination's index in destPages (-1 none), and a pick
  // from the list for the selected row followed by the walk to the next row or the first bad one.
  int currentRow = -1;
  int selectedDest = -1;
  bool autoSwitchLine = true;   // "select new line autom."
  bool SelectRow(int row, bool report);
  void PickForCurrentRow(int index);
  // Writes the links into the working copy (and with commit into the page table); false when a
  // name was too long.
  bool Apply(bool commit);
  void Undo();
  const EEP_PageDef& WorkPage() const { return work_; }

  // The reaction that links to a page: g"Name" (or c"Name" when keep is 'c').
  static std::string LinkReaction(char keep, const std::string& name);
  // The page name of a g"..." / c"..." / g("...") reaction; false when it is none.
  static bool ParseLink(const char* reaction, std::string* name);

private:
  void Load();
  int editPage_ = -1;
  EEP_PageDef original_{}, work_{};
};
