// element_insert_tools.h — the graphic page editor's insert tool buttons, the "Insert other" popup
// menu, the insert and polygon items of its context menu, and the element dialogs it opens.
#pragma once

class QMenu;
class TPageEditorFrame;

void InstallInsertTools(TPageEditorFrame* frame);   // once, from the frame's constructor
void SyncInsertTools(TPageEditorFrame* frame);      // the marked tool button
void InsertToolsMenuPopup(TPageEditorFrame* frame); // the context menu's insert and polygon items
QMenu* InsertOtherMenu(TPageEditorFrame* frame);
