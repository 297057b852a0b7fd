// search_hit_jumps.h — where a click on an entry of the global search's hit list lands in the main
// window: the CANdb table cell, the variable's row, the icon's row, the global event's cell, the
// column of a local event or display line of the current page, and the page header tab. The jump
// itself (which hit, which row and column) is GoToSearchHit of design/project/global_search.h.
#pragma once

class TMainForm;

// Fills GlobalSearchWindow's jump hooks with the tabs of this main window.
void InstallSearchHitJumps(TMainForm* form);
