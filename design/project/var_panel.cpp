/*
 * Turns the grid's current row into the state of a detail panel and carries the panel's edits
 * back. VarPanel_ShowRow reads the row's cells into VarPanel and lets ShowDetails choose the page
 * by the channel cell. On the way back, value and access edits go into the definition and then
 * refill grid and panel, a chosen type passes through its grid cell, and SDO, PDO and DAQ edits
 * stop at the cell. VarPanelSdoFields and VarPanelPdoFields keep the two numbers of one cell
 * between showing and editing, so a page must have been shown for the row before its edits are
 * stored.
 */
#include "design/project/var_panel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "design/pages/line_edit_fields.h"
#include "design/pages/page_design_state.h"
#include "design/project/project_services.h"
#include "design/project/var_defs_grid.h"
#include "terminal/host/sim_host.h"
#include "terminal/net/rozivoz.h"
#include "shell/main_timer.h"
#include "shell/main_window_state.h"
#include "shell/translation.h"
#include "terminal/core/app_data.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_text.h"
#include "terminal/script/script_daq.h"

VarPanelView VarPanel;
VarPanelFields VarPanelSdoFields;
VarPanelFields VarPanelPdoFields;

namespace {
// Lengths of the type and access lists: valid indexes are 0 to 14 and 0 to 3. VarPanel_ShowRow
// shows entry 0 for a number outside them, and the handlers ignore one.
constexpr int kTypeItems = 15, kAccessItems = 4;

// A box's text as the display language reads it; the interpreter's cursor and error stay as they were.
int32_t EvalInt(const char* text) {
  // CalcSum takes its text from the global IntpCursor, not from an argument. An error in the text
  // is dropped when the old code is put back, so callers get a number with no sign that the text
  // was faulty.
  const char* savedCursor = IntpCursor;
  uint8_t savedError = IntpErrorCode;
  IntpCursor = text ? text : "";
  int32_t i = CalcSum(0);
  IntpCursor = savedCursor;
  IntpErrorCode = savedError;
  return i;
}

// Index of the definition behind the grid's current row, or -1 when there is none or the Name cell
// is empty. The handlers do nothing on -1.
int CurrentVariable() {
  const int row = VarDefGrid.row;
  const int n = GetSelectedVarIndex(row);
  if (n < 0 || row >= VarDefGrid.RowCount() || VarDefGrid.Cell(VG_NAME, row).empty()) return -1;
  return n;
}

// Text that does not begin with a number, an empty cell included, reads as 0, which ShowDetails
// counts among the SDO channels.
int ChannelOfRow(int row) { return static_cast<int>(std::strtol(VarDefGrid.CellText(VG_CHANNEL, row), nullptr, 10)); }

// "0.0###": at least one decimal, at most four.
std::string Decimal(double v) {
  // Four decimals are printed, then zeros are dropped from the end until the one right after the
  // point: 2.5 goes from "2.5000" to "2.5", 3 from "3.0000" to "3.0". A value as small as 0.00001
  // shows as "0.0".
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  std::string s = buf;
  while (s.size() > 1 && s.back() == '0' && s[s.size() - 2] != '.') s.pop_back();
  return s;
}

// The simulated display shows the current page again at the main timer's next tick.
void RedrawSimPage() { MainTimer.pageSwitchRequest = CurrentPageNr; }

// The grid is refilled before the panel because VarPanel_ShowRow takes its values from the cells;
// in the other order the panel would show the text from before the change.
void Refresh() {
  UpdateVariableGrid(1);
  VarPanel_ShowRow(VarDefGrid.row);
}

// Both numbers are written together, as they share one cell. The page must be shown and its label
// must equal the row's name, because the numbers were parsed for the labelled variable; if the
// current row had moved on without the panel, they would land in another variable's cell.
void StoreFieldsInGrid(bool sdo) {
  const int row = VarDefGrid.row;
  if (row < 1 || row > 255 || row >= VarDefGrid.RowCount()) return;
  const bool shown = sdo ? VarPanel.sdoPageShown : VarPanel.pdoPageShown;
  const std::string& label = sdo ? VarPanel.sdoVarName : VarPanel.pdoVarName;
  if (!shown || label != VarDefGrid.Cell(VG_NAME, row)) return;
  ChangeSuppress_Enter();
  VarDefGrid.SetCell(VG_SIGDEF, row,
                     sdo ? FormatSdoChannelFields(VarPanelSdoFields.first, VarPanelSdoFields.second)
                         : FormatPdoChannelFields(VarPanelPdoFields.first, VarPanelPdoFields.second));
  ChangeSuppress_Leave();
}

// Flags and labels are cleared first, so that at most one of the SDO, PDO and description parts is
// on and StoreFieldsInGrid cannot match the label of a row shown earlier.
void ShowDetails(int n, int row) {
  VarPanelView& p = VarPanel;
  p.sdoVarName.clear();
  p.pdoVarName.clear();
  p.propertiesShown = p.sdoPageShown = p.pdoPageShown = p.descriptionShown = false;
  const std::string name = VarDefGrid.Cell(VG_NAME, row);
  const int channel = ChannelOfRow(row);
  // The panel's sentences in the user's language, the variable's name quoted as it is.
  auto said = [&name](const char* format) { return FillIn(TranslateString(format), {name}); };
  if (channel >= 0 && channel <= 4) {
    p.propertiesShown = p.sdoPageShown = true;
    p.sdoVarName = name;
    ParseSdoChannelFields(VarDefGrid.CellText(VG_SIGDEF, row), &VarPanelSdoFields.first, &VarPanelSdoFields.second);
    char buf[32];
    // Index 4120 with subindex 1 shows as "0x1018" and "0x01". The widths are minimums: a larger
    // number gets more digits.
    std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(VarPanelSdoFields.first));
    p.sdoIndex = buf;
    std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned>(VarPanelSdoFields.second));
    p.sdoSubindex = buf;
  } else if (channel >= 10 && channel <= 19) {
    p.propertiesShown = p.pdoPageShown = true;
    p.pdoVarName = name;
    ParsePdoChannelFields(VarDefGrid.CellText(VG_SIGDEF, row), &VarPanelPdoFields.first, &VarPanelPdoFields.second);
    p.pdoNrBits = std::to_string(VarPanelPdoFields.first);
    p.pdoFirstBit = std::to_string(VarPanelPdoFields.second);
  } else if (channel == VAR_CHANNEL_CAN_SIGNAL) {
    p.descriptionShown = true;
    p.description = CanSignalDescription(*VAR_GetDef(n));
    p.notConnected = said("\"%s\" is connected to a CANdb signal .");
    p.notConnected2 = TranslateString("It SHOULD not be modified on this page !");
  } else if (channel == 32 || channel == 33) {
    p.descriptionShown = true;
    p.description = RoziVozDescription(name.c_str());
    p.notConnected = said("\"%s\" : roziVOZ .");
    p.notConnected2 = TranslateString("Most parameters will be known at run-time only !");
  } else {
    p.propertiesShown = true;
    p.notConnected = said("\"%s\" is not connected to a channel .");
    p.notConnected2 = TranslateString("It may be any CANopen data type .");
  }
}
}  // namespace

std::vector<std::string> CanSignalDescription(const EEP_VarDef& v) {
  std::vector<std::string> lines;
  // ShowDetails comes here by the channel in the grid cell, while this tests the one in the
  // definition. As long as an edited channel cell is not applied the two can differ, and the list
  // stays empty.
  if (v.channel != VAR_CHANNEL_CAN_SIGNAL) return lines;
  char buf[160];
  // The lines read in the user's language: each is made from the dictionary's form of its format.
  auto add = [&](const char* f, auto... args) {
    // A translation must keep the conversions of its format in the same types and order, since the
    // arguments are passed as they are. Lines are cut at 159 characters.
    std::snprintf(buf, sizeof buf, TranslateString(f), args...);
    lines.emplace_back(buf);
  };
  lines.emplace_back(TranslateString("CANdb Signal definition:"));
  // A zero character would end the line inside the quotes, so a blank stands in for it.
  add(" Signal Type = \"%c\"", v.sig.type ? v.sig.type : ' ');
  add(" VarDataType = %s", INTP_DataTypeName(v.dataType));
  add(" Bus Number = %d", v.sig.bus);
  // Bit 29 marks an extended identifier and the low 29 bits hold the identifier itself: 0x20000123
  // gives "$00000123 (29 bit)", 0x123 gives "$123 (11 bit)".
  if (v.sig.idWord & (1u << 29)) add(" CAN ident  = $%08lX (29 bit)", static_cast<unsigned long>(v.sig.idWord & 0x1FFFFFFFu));
  else add(" CAN ident  = $%03lX (11 bit)", static_cast<unsigned long>(v.sig.idWord & 0x1FFFFFFFu));
  add(" Position of LSBit = %d", v.sig.firstBit);
  add(" Number of databits= %d", v.sig.nbits);
  add(" Motorola/Intel fmt= \"%c\"", v.sig.byteOrder ? v.sig.byteOrder : ' ');
  const CanSignalRef& m = v.sig.mux;
  // A multiplexer without bits means that the signal is not multiplexed.
  if (m.nbits > 0) {
    lines.emplace_back("");
    lines.emplace_back(TranslateString("MULTIPLEXER for this signal :"));
    add(" MUX value \"%s\" = %ld", v.name, static_cast<long>(m.id));
    add(" Position of LSBit = %d", m.firstBit);
    add(" Number of databits= %d", m.nbits);
    add(" Motorola/Intel fmt= \"%c\"", m.letter ? m.letter : ' ');
  }
  return lines;
}

std::vector<std::string> RoziVozDescription(const char* name) {
  std::vector<std::string> lines;
  const RvzVarDef* d = FindRvzVarDefByName(name);
  if (!d) d = FindLiveRvzVarDefByName(name);
  if (!d) return lines;
  auto text = [&](const char* head, const char* field, size_t size) {
    // The length is bounded by the array, so a field that fills it without a terminating zero is
    // still read correctly; an empty field gives no line.
    std::string s(field, strnlen(field, size));
    if (!s.empty()) lines.push_back(TranslateString(head) + s);
  };
  text("Comment : ", d->comment, sizeof d->comment);
  text("Unit    : ", d->unit, sizeof d->unit);
  text("Symbol  : ", d->symbol, sizeof d->symbol);
  text("Tags    : ", d->tags, sizeof d->tags);
  // Equal limits count as no range given. In the same way a factor of 0 or 1, an offset of 0 and a
  // threshold of 0 are left out below.
  if (d->rangeMin != d->rangeMax) {
    lines.push_back(TranslateString("RangeMin:") + Decimal(d->rangeMin));
    lines.push_back(TranslateString("RangeMax:") + Decimal(d->rangeMax));
  }
  if (d->factor != 1 && d->factor != 0) lines.push_back(TranslateString("Factor  : ") + Decimal(d->factor));
  if (d->offset != 0) lines.push_back(TranslateString("Offset  : ") + Decimal(d->offset));
  for (int i = 0; i < 5; ++i)
    if (d->thresholds[i] != 0)
      lines.push_back(FillIn(TranslateString("Threshold[%s] : "), {std::to_string(i)}) + Decimal(d->thresholds[i]));
  return lines;
}

// Fills VarPanel from the row's cells rather than from the definition, so edits not applied yet
// are shown too.
void VarPanel_ShowRow(int row) {
  VarPanelView& p = VarPanel;
  const int n = GetSelectedVarIndex(row);
  p.emptyRow = n < 0 || row >= VarDefGrid.RowCount() || VarDefGrid.Cell(VG_NAME, row).empty();
  if (p.emptyRow) {
    // A row without a variable shows no type or access of the row shown before it.
    p.typeIndex = p.accessIndex = -1;
    p.sdoPageShown = p.pdoPageShown = false;
    p.notConnected = " ";
    p.notConnected2.clear();
    for (std::string& v : p.values) v.clear();
    p.daqGrey = true;
    p.daqChecked = false;
    p.daqChannel.clear();
    return;
  }
  const char* savedCursor = IntpCursor;
  const int channel = ChannelOfRow(row);
  // Other channels leave type, access and values as they are.
  if ((channel >= 0 && channel <= 4) || (channel >= 10 && channel <= 19) || channel == 255) {
    const char* typeText = VarDefGrid.CellText(VG_DTYPE, row);
    int type = INTP_ParseDataTypeName(&typeText);
    // The cell may hold a number instead of a type name. It is fetched again because the parser
    // was given the address of typeText and may have moved it.
    if (type < 0) type = EvalInt(VarDefGrid.CellText(VG_DTYPE, row));
    p.typeIndex = type < 0 || type >= kTypeItems ? 0 : type;
    int access = EvalInt(VarDefGrid.CellText(VG_ACCESS, row));
    p.accessIndex = access < 0 || access >= kAccessItems ? 0 : access;
    for (int i = 0; i < 6; ++i) p.values[i] = VarDefGrid.Cell(VG_DEFAULT + i, row);
  }
  // While the page is built the count is raised, so a handler called by a control that changes
  // along with it returns at once.
  ChangeSuppress_Enter();
  ShowDetails(n, row);
  ChangeSuppress_Leave();
  p.daqGrey = false;
  const std::string daq = VarDefGrid.Cell(VG_DAQ, row);
  char* end = nullptr;
  long d = std::strtol(daq.c_str(), &end, 10);
  // strtol returns 0 both for "0" and for text without a number; only the end pointer tells them
  // apart. Channel 0 is therefore ticked, while an empty cell becomes -1 and is not.
  if (end == daq.c_str()) d = -1;
  if (d >= 0) {
    p.daqChecked = true;
    p.daqChannel = std::to_string(d);
  } else {
    p.daqChecked = false;
    // An unticked row is offered the next free channel as a suggestion, which is not written to
    // the cell. With none free the control is greyed.
    int free = DAQ_FindFreeChannel();
    p.daqGrey = free < 0;
    p.daqChannel = free < 0 ? std::string() : std::to_string(free);
  }
  IntpCursor = savedCursor;
}

// Checks the text first and writes only when it is accepted, so a refused edit leaves both the
// definition and the Undo copy untouched. The text must not be null, as it is compared with a
// std::string.
std::string VarPanel_ValueChanged(int which, const char* text) {
  if (ChangeSuppressCount > 0 || which < 0 || which > 5) return {};
  const int n = CurrentVariable();
  if (n < 0) return {};
  EEP_VarDef* v = VAR_GetDef(n);
  if (which == 0 && VarPanel.typeIndex == CDT_VISIBLE_STRING) return {};
  // An edit that ends with the text the panel shows changes nothing (and takes no Undo copy).
  if (VarPanel.values[which] == text) return {};
  static const char* const names[6] = {"Default", "Min", "Max", "Factor", "Divisor", "Offset"};
  float f = 0;
  int32_t i = 0;
  std::string refused;
  // Boxes 0 to 2 read into f and 3 to 5 into i; the second switch must store from the same one.
  switch (which) {
    case 0: refused = VarFloatFieldRefusal(names[which], text, v->defaultValue, &f); break;
    case 1: refused = VarFloatFieldRefusal(names[which], text, v->minimum, &f); break;
    case 2: refused = VarFloatFieldRefusal(names[which], text, v->maximum, &f); break;
    case 3: refused = VarScaleFieldRefusal(names[which], text, v->scaleFactor, &i); break;
    case 4: refused = VarScaleFieldRefusal(names[which], text, v->scaleDivisor, &i); break;
    case 5: refused = VarScaleFieldRefusal(names[which], text, v->scaleOffset, &i); break;
  }
  if (!refused.empty()) {
    Refresh();   // the field shows the value kept
    return std::string("Variable \"") + v->name + "\": " + refused;
  }
  // The panel writes into the definition at once: Undo of the tab brings back what it held before.
  SaveVarDefUndoCopy();
  VariablesUndoEnabled = 1;
  switch (which) {
    case 0: v->defaultValue = f; break;
    case 1: v->minimum = f; break;
    case 2: v->maximum = f; break;
    case 3: v->scaleFactor = i; break;
    case 4: v->scaleDivisor = i; break;
    case 5: v->scaleOffset = i; break;
  }
  Refresh();
  // Relies on the six value columns standing side by side in the order of the box numbers, as the
  // loop in VarPanel_ShowRow does.
  VarDefGrid.col = VG_DEFAULT + which;
  if (which > 0) RedrawSimPage();
  MarkProgramModified();
  return {};
}

std::string VarPanel_SdoFieldLeft(int subindex, const char* text) {
  if (ChangeSuppressCount > 0 || CurrentVariable() < 0) return {};
  if (subindex) {
    // The sub-index is a byte of the definition: one beyond it would be another sub-index.
    char kept[16];
    // The mask keeps the text for the present subindex within two digits, even if the parsed
    // number was larger.
    std::snprintf(kept, sizeof kept, "0x%02X", static_cast<unsigned>(VarPanelSdoFields.second) & 0xFF);
    int32_t v = 0;
    const std::string refused = FieldNumberRefusal("Subindex", text ? text : "", 0, 255, kept, &v);
    if (!refused.empty()) return FillIn(TranslateString("Variable \"%s\": %s"), {VarPanel.sdoVarName, refused});
    VarPanelSdoFields.second = v;
  } else {
    // Unlike the subindex, the index is taken without a range check.
    VarPanelSdoFields.first = EvalInt(text);
  }
  StoreFieldsInGrid(true);
  return {};
}

void VarPanel_PdoFieldChanged(int firstBit, const char* text) {
  if (ChangeSuppressCount > 0 || CurrentVariable() < 0) return;
  (firstBit ? VarPanelPdoFields.second : VarPanelPdoFields.first) = EvalInt(text);
  StoreFieldsInGrid(false);
}

// The type is set as text in the grid cell, and ApplyVariableGridRow then carries it into the
// definition. This must come before Refresh, which refills the grid and would overwrite the cell.
void VarPanel_TypeChosen(int index) {
  if (ChangeSuppressCount > 0 || index < 0 || index >= kTypeItems) return;
  const int n = CurrentVariable();
  if (n < 0) return;
  ChangeSuppress_Enter();
  VarDefGrid.SetCell(VG_DTYPE, VarDefGrid.row, INTP_DataTypeName(index));
  ApplyVariableGridRow(n);
  ChangeSuppress_Leave();
  Refresh();
  VarDefGrid.col = VG_DTYPE;
  RedrawSimPage();
  MarkProgramModified();
}

void VarPanel_AccessChosen(int index) {
  if (ChangeSuppressCount > 0 || index < 0 || index >= kAccessItems) return;
  const int n = CurrentVariable();
  if (n < 0) return;
  // Written straight into the definition; Refresh then brings the grid cell into line.
  VAR_GetDef(n)->access = static_cast<uint8_t>(index);
  Refresh();
  VarDefGrid.col = VG_ACCESS;
  RedrawSimPage();
  MarkProgramModified();
}

void VarPanel_DaqClicked(bool checked) {
  if (ChangeSuppressCount > 0 || CurrentVariable() < 0) return;
  ChangeSuppress_Enter();
  // Ticking takes a free channel; with none free the result is -1, the box falls back to unticked
  // and the cell is emptied, just as when it is unticked by hand.
  int free = checked ? DAQ_FindFreeChannel() : -1;
  VarPanel.daqChecked = free >= 0;
  VarPanel.daqChannel = free >= 0 ? std::to_string(free) : std::string();
  VarDefGrid.SetCell(VG_DAQ, VarDefGrid.row, VarPanel.daqChannel);
  ChangeSuppress_Leave();
}
