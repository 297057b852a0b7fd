// can_simulator_signals.cpp — the CAN simulator window's signals tab: the grid and its cells, the
// selected signal with its value slider and bit layout, adding and removing signals, and the More
// menu with the definition files.
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "can/can_simulator.h"
#include "candb/candb_signal_table.h"
#include "candb/gui/msg_layout_view.h"
#include "terminal/can/can_signals.h"
#include "design/pages/dialog_service.h"
#include "design/pages/gui/text_fit.h"
#include "design/pages/line_edit_fields.h"
#include "design/project/project_services.h"
#include "link/editor_helpers.h"
#include "link/page_checks.h"
#include "shell/gui/can_simulator_form.h"
#include "shell/gui/can_simulator_form_parts.h"
#include "shell/msg_box.h"
#include "shell/tool_settings.h"
#include "shell/translation.h"
#include "terminal/core/app_data.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/record_codec.h"

using namespace can_sim_form;

namespace {
// Strokes both diagonals of the cell, 4 pixels in from its edges. save and restore keep the pen
// and the render hint from carrying over into whatever the same painter draws next.
void DrawCross(QPainter* p, const QRect& r, const QColor& colour) {
  p->save();
  p->setRenderHint(QPainter::Antialiasing, false);
  p->setPen(QPen(colour, 3));
  QRect in = r.adjusted(4, 4, -4, -4);
  p->drawLine(in.topLeft(), in.bottomRight());
  p->drawLine(in.bottomLeft(), in.topRight());
  p->restore();
}

// The pen is 2 pixels wide, so the rectangle is pulled in by 1 pixel on each side to keep the
// stroke inside the cell. Without a brush the text already painted there stays visible.
void DrawFrame(QPainter* p, const QRect& r, const QColor& colour) {
  p->save();
  p->setPen(QPen(colour, 2));
  p->setBrush(Qt::NoBrush);
  p->drawRect(r.adjusted(1, 1, -1, -1));
  p->restore();
}
}  // namespace

namespace can_sim_form {

namespace {
// The identifier as the cell shows it: hex digits after "0x" or "$"; written with more than five
// characters (0x1234) it is an extended one, as the engine reads it.
std::string MessageIdRefusal(const std::string& text, uint32_t word) {
  // The identifier still held, written as the cell shows it, so that both refusals below can quote
  // what stays in force.
  char kept[32];
  CanSim_FormatMessageId(word, kept, sizeof kept);
  const char* p = text.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  // The prefix is optional: "0x12", "$12" and "12" all leave p on the 1.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  else if (*p == '$') ++p;
  // 64 bits give room for digits beyond the 32-bit range. Once v has passed 0xFFFFFFFF no further
  // digit is added, so a very long entry cannot wrap round to a small number that would pass the
  // range check; digits goes on counting.
  uint64_t v = 0;
  int digits = 0;
  // Setting bit 0x20 turns a capital into a small letter, so 'B' gives 'b' - 'a' + 10 = 11. "7FF"
  // runs through 7, 127 and 2047.
  for (; std::isxdigit(static_cast<unsigned char>(*p)); ++p, ++digits)
    if (v <= 0xFFFFFFFFull) v = v * 16 + uint64_t(std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : (*p | 0x20) - 'a' + 10);
  // Blanks behind the digits are accepted, anything else is not: for "12 34" rest stops at the 3
  // and the text is refused, as is a prefix without digits.
  const char* rest = p;
  while (*rest == ' ' || *rest == '\t') ++rest;
  const char* range = "0x000..0x7FF or 0x00000000..0x1FFFFFFF";
  if (!digits || *rest) return NumberRefusalText("Message ID", text, std::string("a hex number in ") + range, kept);
  // The kind of identifier is asked of the same parser that later fills idWord, so the check and
  // the stored word agree on it. It decides the limit: 11 bits (0x7FF) for a standard identifier,
  // 29 bits (0x1FFFFFFF) for an extended one.
  const bool extended = (CanSim_ParseMessageId(text.c_str()) & CANID_EXTENDED) != 0;
  if (v > (extended ? 0x1FFFFFFFull : 0x7FFull)) return RangeRefusalText("Message ID", text, range, kept);
  return {};
}
}  // namespace

// Judges one typed cell and stores nothing; the definition and the stimulus serve to quote the
// value kept. Columns without a case, such as the byte order, the type and the mux text, accept
// any text. SG_SignalTableSetEditText asks here before it writes to the definition, and an empty
// answer is what lets the edit through.
std::string SignalCellRefusal(int col, const std::string& text, const CANdbFileDef& d, const char* stimulus) {
  const std::string shownNumber[3] = {std::to_string(d.bus), std::to_string(d.startBit), std::to_string(d.nbits)};
  switch (col) {
    // 39 characters and the terminator fill the 40 bytes that the edit handler gives CopyText for
    // the name, so a 40th character is refused here and not cut off later.
    case 1:
      return text.size() <= 39 ? std::string() : LengthRefusalText("Name", text.size(), 39, d.varName);
    // Same reckoning as for the name: 79 characters and the terminator make the size of 80 used
    // when the stimulus is copied.
    case 3:
      return text.size() <= 79 ? std::string() : LengthRefusalText("Expression (Stimulus)", text.size(), 79, stimulus);
    case 4: {
      // The cell of a received signal shows " (RX)" behind its cycle.
      std::string t = text;
      const std::string rx = " (RX)";
      // Takes off one suffix at the very end, so "100 (RX)" is checked as "100". Without this an
      // untouched cycle of a received signal would count as no number.
      if (t.size() >= rx.size() && t.compare(t.size() - rx.size(), rx.size(), rx) == 0) t.erase(t.size() - rx.size());
      return FieldNumberRefusal("TX cycle(ms)", t, 0, INT32_MAX, std::to_string(d.cycle), nullptr);
    }
    case 5:
      return MessageIdRefusal(text, d.idWord);
    case 6: {
      const char* p = text.c_str();
      while (*p == ' ') ++p;
      // A text that starts with neither a digit nor a sign is looked up as a bus name, and so is
      // an empty one. A result of 0 counts as unknown in this branch; bus 0 itself has to be typed
      // as a digit and goes through the number check.
      if (!std::isdigit(static_cast<unsigned char>(*p)) && *p != '-' && *p != '+') {
        if (CdbBusFromName(p) != 0) return {};
        return NumberRefusalText("Bus", text, "a bus 0..5 or 255, CAN1..CAN4, FlexRay/Ethernet or Any/All", shownNumber[0]);
      }
      int32_t v = 0;
      std::string why = FieldNumberRefusal("Bus", text, 0, 255, shownNumber[0], &v);
      // 0..255 is just the outer range. The gap from 6 to 254 is closed here: 5 and 255 pass, 6
      // does not.
      if (why.empty() && v > 5 && v != 255) why = RangeRefusalText("Bus", text, "0..5 or 255", shownNumber[0]);
      return why;
    }
    case 7:   // a CAN FD frame holds 64 bytes
      // 64 bytes of 8 bits make 512 bits, numbered 0 to 511.
      return FieldNumberRefusal("LSBit", text, 0, 511, shownNumber[1], nullptr);
    case 8:
      return FieldNumberRefusal("nBits", text, 1, 64, shownNumber[2], nullptr);
    case 11: case 12: case 13: case 14: {
      // Both arrays are indexed by col - 11, so their order has to follow the grid's columns:
      // column 13 takes index 2, MinValue.
      static const char* const names[4] = {"Factor", "Offset", "MinValue", "MaxValue"};
      const float kept[4] = {d.factor, d.offset, d.minimum, d.maximum};
      // The whole text must be the number: a reader that stops early would take "1e39" as 1.
      return FloatFieldRefusal(names[col - 11], text, FormatFixed(kept[col - 11], 1, 4).toStdString(), nullptr);
    }
    default:
      return {};
  }
}

}  // namespace can_sim_form

// ---------------------------------------------------------------------------------------------
// Signals grid.

QString TCANSimulatorForm::FormatValue(int s) const {
  // Decimals appear for the floating types and whenever the factor or the offset has a fraction. A
  // factor of 0.5 differs from its floor of 0 and gives one to five decimals; factor 2 with offset
  // -40 gives none. The text can therefore be coarser than the value held, which is why the edit
  // handler does not read this column back unless it was the one edited.
  const CANdbFileDef& d = CanSim.signalDefs[s];
  bool decimals = d.type == 'F' || d.type == 'D' || d.type == 'f' || d.type == 'd' ||
                  d.factor != std::floor(d.factor) || d.offset != std::floor(d.offset);
  return decimals ? FormatFixed(CanSim.value[s], 1, 5) : FormatFixed(CanSim.value[s], 0, 0);
}

// Turns one field of signal s into its cell text, both for filling the grid and for putting the
// kept value back after a refusal. The column numbers must agree with SignalCellRefusal and
// SG_SignalTableSetEditText. s counts from 0 while the grid's first signal is in row 1.
QString TCANSimulatorForm::SignalCellText(int s, int col) const {
  const CANdbFileDef& d = CanSim.signalDefs[s];
  switch (col) {
    case 0: return QString::number(s + 1);
    case 1: return Latin(d.varName);
    case 2: return FormatValue(s);
    case 3: return Latin(CanSim.stimulus[s]);
    // Flag 4 marks a received signal; MI_CopyAllSignalsFromKLVVariablesClick sets it for variables
    // the terminal transmits itself. SignalCellRefusal removes the suffix again before it checks
    // the number.
    case 4: return QString::number(d.cycle) + ((d.flags & 4) ? " (RX)" : "");
    case 5: {
      char id[32];
      CanSim_FormatMessageId(d.idWord, id, sizeof id);
      return Latin(id);
    }
    case 6: return QString::number(d.bus);
    case 7: return QString::number(d.startBit);
    case 8: return QString::number(d.nbits);
    // An unset byte order or type is 0 and is shown as a blank, since a QChar of 0 would put a
    // null character into the text. The type column does the same.
    case 9: return QString(QChar(d.byteOrder ? d.byteOrder : ' '));
    case 10: return QString(QChar(d.type ? d.type : ' '));
    case 11: return FormatFixed(d.factor, 1, 4);
    case 12: return FormatFixed(d.offset, 1, 4);
    case 13: return FormatFixed(d.minimum, 1, 4);
    case 14: return FormatFixed(d.maximum, 1, 4);
    default: return Latin(d.mux);
  }
}

// Refreshes the current values alone, for a slider move that changes no definition. While Filling
// is above zero SG_SignalTableSetEditText returns at once, so these writes are not taken for
// typing; being a counter, it lets nested fills raise and lower it in turn. shownValue_ notes
// which value each row now displays.
void TCANSimulatorForm::FillValueColumn() {
  ++Filling;
  for (int s = 0; s < CanSim.signalCount && s + 1 < SG_SignalTable->RowCount(); ++s) {
    SG_SignalTable->SetCell(2, s + 1, FormatValue(s));
    shownValue_[s] = CanSim.value[s];
  }
  --Filling;
}

// Rewrites the signal rows from CanSim and works out the two warning flags that the cell painter
// reads. A nonzero resetRows fits the row count to the signals, which is needed after adding or
// removing some; with 0 the grid is resized only if it is too short.
void TCANSimulatorForm::FillSignalGrid(int resetRows) {
  ++Filling;
  TCanSimGrid* g = SG_SignalTable;
  // Holds the loops within the signal arrays even if the stored count lies outside them.
  int count = std::clamp(int(CanSim.signalCount), 0, CANSIM_MAX_SIGNALS);
  // The header counts as a row, so 3 signals need 4 rows. Without signals 2 rows remain, which
  // leaves one blank line to type into.
  if (resetRows || g->RowCount() < count + 1) g->SetRowCount(count > 0 ? count + 1 : 2);
  // The row with an open editor is passed over below, so that a refill does not overwrite what is
  // being typed. Its flags are still brought up to date.
  int editing = g->Editing() ? g->Row() : -1;
  for (int s = 0; s < count; ++s) {
    const CANdbFileDef& d = CanSim.signalDefs[s];
    // Equal limits count as an empty range too: 0 to 0 sets the flag, 0 to 1 clears it.
    if (d.minimum >= d.maximum) CanSim.flags[s] |= CANSIM_SIG_RANGE_EMPTY;
    else CanSim.flags[s] &= ~CANSIM_SIG_RANGE_EMPTY;
    if (d.factor == 0) CanSim.flags[s] |= CANSIM_SIG_FACTOR_ZERO;
    else CanSim.flags[s] &= ~CANSIM_SIG_FACTOR_ZERO;
    int row = s + 1;
    if (row == editing) continue;
    for (int c = 0; c < 16; ++c) g->SetCell(c, row, SignalCellText(s, c));
    shownValue_[s] = CanSim.value[s];
    // In state 4 the wide box repeats the selected cell, as SG_SignalTableSelectCell sets it up,
    // so it has to follow when that cell's row is rewritten.
    if (InfoState == 4 && g->Row() == row) Ed_InfoOrWideCellDuplicate->setText(g->Cell(g->Col(), row));
  }
  // No pass of the loop above touches the blank line, so it is emptied here; otherwise the text of
  // a signal just removed would stay in it.
  if (count == 0)
    for (int c = 0; c < 16; ++c) g->SetCell(c, 1, QString());
  --Filling;
  g->viewport()->update();
}

// Paints in layers: background, text, then frames and crosses, which have to come last because the
// fill would cover them. A row without a signal gets the first two layers only. The flags come
// from CanSim.flags and the layout colours from LayoutRow, so both must be current before the grid
// is repainted.
void TCANSimulatorForm::SG_SignalTableDrawCell(QPainter* p, const QRect& r, int row, int col, bool selected) {
  int s = row - 1;
  bool isSignal = s >= 0 && s < CanSim.signalCount;
  int32_t f = isSignal ? CanSim.flags[s] : 0;
  QColor bg = col == 0 ? palette().color(QPalette::Button) : palette().color(QPalette::Base);
  QColor fg = col == 0 ? palette().color(QPalette::ButtonText) : palette().color(QPalette::Text);
  bool cross = false;
  if (selected && col != 0) {
    bg = palette().color(QPalette::Highlight);
    fg = palette().color(QPalette::HighlightedText);
  }
  // Comes after the selection colours, so a multiplexer's stimulus cell stays grey even while it
  // is selected.
  if (isSignal && col == 3 && (f & (CANSIM_SIG_MULTIPLEXER | CANSIM_SIG_MUX_NO_MEMBERS))) bg = kGrey;
  p->fillRect(r, bg);
  DrawCellText(p, r, SG_SignalTable->Cell(col, row), fg);
  if (!isSignal) return;
  // LayoutRow is -1 for a signal that is not part of the message shown, and such a row gets no
  // colour frame. Otherwise the colour has red in bits 16 to 23, green in 8 to 15 and blue in 0 to
  // 7: 0xFF8000 gives 255, 128, 0.
  if (LayoutRow[s] >= 0) {
    uint32_t c = MsgLayout_SignalColour(LayoutRow[s]);
    DrawFrame(p, r, QColor(int(c >> 16) & 255, int(c >> 8) & 255, int(c) & 255));
  }
  // A multiplexer is crossed out in light red only if it has a stimulus. With an empty one cross
  // stays false, and the marks at the end of the method still apply.
  if (col == 3 && (f & CANSIM_SIG_MULTIPLEXER)) {
    if (CanSim.stimulus[s][0]) {
      DrawCross(p, r, QColor(255, 128, 128));
      cross = true;
    }
  } else if (col == 3 && (f & CANSIM_SIG_MUX_NO_MEMBERS)) {
    DrawCross(p, r, QColor(255, 208, 128));
    cross = true;
  }
  // Both warnings frame the number cell, and the later one covers the earlier: with an empty range
  // and a zero factor column 0 is orange. Columns 13 and 14 still show the first in red, columns
  // 11 and 12 the second in orange.
  if ((f & CANSIM_SIG_RANGE_EMPTY) && (col == 0 || col == 13 || col == 14)) DrawFrame(p, r, QColor(255, 0, 0));
  if ((f & CANSIM_SIG_FACTOR_ZERO) && (col == 0 || col == 11 || col == 12)) DrawFrame(p, r, QColor(255, 127, 0));
  // Blue stands for a stimulus that is not enabled. Green needs the stimulus enabled and the
  // transmit flag set, so the two never meet in one cell.
  if (col == 3 && !cross) {
    if (!(f & CANSIM_SIG_ENABLE_STIMULUS)) DrawCross(p, r, QColor(128, 128, 255));
    else if (f & CANSIM_SIG_TX_FLAG) DrawCross(p, r, QColor(128, 255, 128));
  }
}

// Keeps the details beside the grid in step with the selection. A message of kind 3, used here for
// refusals and failures, is left on display and not replaced by the cell's text.
void TCANSimulatorForm::SG_SignalTableSelectCell(int col, int row) {
  ShowSelectedSignal(row - 1);
  if (InfoState != 3) ShowInfo(SG_SignalTable->Cell(col, row), 4);
}

// Takes over an edited row in a fixed order: check the edited cell, copy the row's cells into the
// definition, store a typed value, then renew count and flags. The check has to come first,
// because the copying below leaves a field unchanged when its number cannot be read and gives no
// message.
void TCANSimulatorForm::SG_SignalTableSetEditText(int col, int row, const QString&) {
  if (Filling) return;
  int s = row - 1;
  if (s < 0 || s >= CANSIM_MAX_SIGNALS) return;
  TCanSimGrid* g = SG_SignalTable;
  CANdbFileDef& d = CanSim.signalDefs[s];
  // The edited cell is checked first: what its field cannot hold is refused, naming the range, and
  // the cell shows the value kept again.
  const std::string refused = SignalCellRefusal(col, Bytes(g->Cell(col, row)).toStdString(), d, CanSim.stimulus[s]);
  if (!refused.empty()) {
    ++Filling;
    // The blank row has no kept value to return to, so a refused entry there is simply emptied.
    g->SetCell(col, row, s < CanSim.signalCount ? SignalCellText(s, col) : QString());
    --Filling;
    ShowInfo(Latin(refused.c_str()), 3);
    return;
  }
  // Sum of the bytes before the edit, compared with the sum after it, so that leaving a cell with
  // the same contents does not mark the definitions as modified.
  int before = INTP_ByteSum(&d, int(sizeof d)) + INTP_ByteSum(CanSim.stimulus[s], CANSIM_STIMULUS_SIZE);
  CopyText(d.varName, 40, g->Cell(1, row).left(39));
  // The text is built in a zeroed buffer and copied at full size. No tail of a longer old stimulus
  // is left behind the terminator, where it would still count in the byte sum.
  char stimulus[CANSIM_STIMULUS_SIZE] = {};
  CopyText(stimulus, 80, g->Cell(3, row).left(79));
  std::memcpy(CanSim.stimulus[s], stimulus, sizeof stimulus);
  int v;
  // A cell that ReadInteger cannot read leaves its field as it was; the start bit and the length
  // below are handled alike.
  if (ReadInteger(g->Cell(4, row), &v)) d.cycle = v;
  d.idWord = CanSim_ParseMessageId(Bytes(g->Cell(5, row)).constData());
  d.bus = uint8_t(CdbBusFromName(Bytes(g->Cell(6, row)).constData()));
  if (ReadInteger(g->Cell(7, row), &v)) d.startBit = int16_t(v);
  if (ReadInteger(g->Cell(8, row), &v)) d.nbits = int16_t(v);
  QString order = g->Cell(9, row), type = g->Cell(10, row);
  // Only the first character is stored, so "Intel" becomes 'I'. An empty cell keeps the old byte
  // order.
  if (!order.isEmpty()) d.byteOrder = uint8_t(order[0].toLatin1());
  if (!type.isEmpty()) d.type = uint8_t(type[0].toLatin1());
  // A float cell is taken only as a whole number text (the edited one was checked above).
  auto floatCell = [&](int c, float& field) { FloatFieldRefusal("", Bytes(g->Cell(c, row)).toStdString(), "", &field); };
  floatCell(11, d.factor);
  floatCell(12, d.offset);
  floatCell(13, d.minimum);
  floatCell(14, d.maximum);
  // A value typed into "Current value" is the signal's value from now on (the next refill of the
  // grid shows it, the definitions file keeps it); a text that is no number leaves it. The cell is
  // read only when it was the one edited: its shown text is rounded.
  const double value = col == 2 ? ParseFloatOrDefault(Bytes(g->Cell(2, row)).constData(), CanSim.value[s])
                                : CanSim.value[s];
  if (value != CanSim.value[s]) {
    CanSim.value[s] = value;
    shownValue_[s] = value;
    CanSim.modified = 1;
    if (s == SelectedSignal) {   // the value box and the slider beside the grid show it too
      Ed_SelectedValue->setText(FormatFixed(value, 1, 5));
      SetSliderFromValue(s);
    }
  }
  // With 3 signals, an edit in row 4 gives s = 3 and raises the count to 4.
  if (s >= CanSim.signalCount) CanSim.signalCount = s + 1;   // a value typed into the empty row
  int after = INTP_ByteSum(&d, int(sizeof d)) + INTP_ByteSum(CanSim.stimulus[s], CANSIM_STIMULUS_SIZE);
  if (after != before) CanSim.modified = 1;
  // No refill follows an edit, so the flags are renewed here as FillSignalGrid does it; the
  // repaint below then shows the right frames.
  if (d.minimum >= d.maximum) CanSim.flags[s] |= CANSIM_SIG_RANGE_EMPTY;
  else CanSim.flags[s] &= ~CANSIM_SIG_RANGE_EMPTY;
  if (d.factor == 0) CanSim.flags[s] |= CANSIM_SIG_FACTOR_ZERO;
  else CanSim.flags[s] &= ~CANSIM_SIG_FACTOR_ZERO;
  g->viewport()->update();
}

// Switches the stimulus of an existing signal between empty and generated, and reacts in column 3
// only. Afterwards just that cell is rewritten, under Filling so that it does not come back as an
// edit.
void TCANSimulatorForm::SG_SignalTableDblClick(int col, int row) {
  int s = row - 1;
  if (col != 3 || s < 0 || s >= CanSim.signalCount) return;
  if (CanSim.stimulus[s][0]) {
    CanSim.stimulus[s][0] = 0;
    CanSim.modified = 1;
  } else {
    CanSim_GenerateStimulus(s);
  }
  ++Filling;
  SG_SignalTable->SetCell(3, row, Latin(CanSim.stimulus[s]));
  --Filling;
}

// Tells the gestures apart by where the button went down and came up. Pressed on one row number
// and released on another, the signal is moved; a left click on a number, or a right click in any
// column, opens the menu. Other left clicks end here without effect.
void TCANSimulatorForm::SG_SignalTableMouseUp(int col, int row, Qt::MouseButton button, const QPoint& pos) {
  if (row < 1) return;
  if (button == Qt::LeftButton && MouseDownCol == 0 && col == 0 && MouseDownRow >= 1 && MouseDownRow != row) {
    SG_SignalTableRowMoved(MouseDownRow, row);   // dragged by its number
    return;
  }
  if (!(button == Qt::RightButton || (button == Qt::LeftButton && col == 0 && MouseDownCol == 0 && MouseDownRow == row)))
    return;
  WordUnderMouse[0] = 0;
  QString text = SG_SignalTable->Cell(col, row);
  // The grid counts its header as row 0, the model does not, hence row - 1.
  QRect cell = SG_SignalTable->visualRect(SG_SignalTable->model()->index(row - 1, col));
  QByteArray bytes = Bytes(text);
  // The distance from the cell's left edge, less 2 pixels, is turned into the number of characters
  // that fit into it. That number is the place in the text where the word is looked up.
  int position = TextCharsFittingWidth(SG_SignalTable->font(), bytes.constData(), pos.x() - cell.left() - 2);
  ExtractExpressionAt(bytes.constData(), position, WordUnderMouse, sizeof WordUnderMouse);
  QString word = Latin(WordUnderMouse);
  MI_Signals_FindAll->setText(EnglishOrGerman("&Global search for '", "&Globale Suche nach '") + word + "'");
  MI_Signals_FindAll->setEnabled(WordUnderMouse[0] != 0);
  PM_Signals->popup(QCursor::pos());
}

// Rotates the signals between the two rows: the dragged one is set aside, those in between move
// one place towards the gap, and it goes into the place that is left. Dragging A to the third row
// turns A B C D into B C A D. A drop on the blank row, the header or the same row changes nothing.
void TCANSimulatorForm::SG_SignalTableRowMoved(int from, int to) {
  int a = from - 1, b = to - 1;
  if (a < 0 || b < 0 || a >= CanSim.signalCount || b >= CanSim.signalCount || a == b) return;
  CANdbFileDef def = CanSim.signalDefs[a];
  double value = CanSim.value[a];
  char stimulus[CANSIM_STIMULUS_SIZE];
  std::memcpy(stimulus, CanSim.stimulus[a], sizeof stimulus);
  int step = a < b ? 1 : -1;
  for (int i = a; i != b; i += step) {
    CanSim.signalDefs[i] = CanSim.signalDefs[i + step];
    CanSim.value[i] = CanSim.value[i + step];
    std::memcpy(CanSim.stimulus[i], CanSim.stimulus[i + step], CANSIM_STIMULUS_SIZE);
  }
  CanSim.signalDefs[b] = def;
  CanSim.value[b] = value;
  std::memcpy(CanSim.stimulus[b], stimulus, sizeof stimulus);
  FillSignalGrid(0);
  // Selects the first signal and thereby rebuilds LayoutRow, whose entries are tied to signal
  // positions that have just changed.
  ShowSelectedSignal(0);
}

// The slider runs downwards: its maximum stands for the signal's minimum. With a slider maximum of
// 100 and a signal from 0 to 200, the value 50 gives 100 - 50 * 100 / 200 = 75. ValueSlider1Change
// does the reverse.
void TCANSimulatorForm::SetSliderFromValue(int s) {
  const CANdbFileDef& d = CanSim.signalDefs[s];
  // Keeps the division below from a zero span. Written as a negated comparison, it also returns
  // when a limit is not a number.
  if (!(d.maximum > d.minimum)) return;
  double max = ValueSlider1->maximum();
  double position = max - (CanSim.value[s] - d.minimum) * max / (double(d.maximum) - d.minimum);
  // A value outside the signal's limits has no place on the slider, which then stays where it is.
  // A position that is not a number fails the comparison as well.
  if (!(position >= ValueSlider1->minimum() && position <= max)) return;
  // Setting the slider makes it report a change. Without Filling, ValueSlider1Change would write
  // the position, cut to an integer, back as the signal's value.
  ++Filling;
  ValueSlider1->setValue(int(position));
  --Filling;
}

// Makes s the selected signal and rebuilds what depends on it: name, value box, slider, the layout
// picture, and LayoutRow, from which the grid takes its coloured frames. A negative index is taken
// as 0. An index past the last signal, as from the blank row or an empty list, clears the display.
void TCANSimulatorForm::ShowSelectedSignal(int s) {
  if (s < 0) s = 0;
  SelectedSignal = s;
  // Cleared before anything else, so the signals of the message shown before lose their frames
  // even if nothing new is collected.
  for (int& r : LayoutRow) r = -1;
  if (s >= CanSim.signalCount) {
    Lab_SelectedName->clear();
    Ed_SelectedValue->clear();
    Layout.count = 0;
    Img_MsgLayout->clear();
    SG_SignalTable->viewport()->update();
    return;
  }
  const CANdbFileDef& d = CanSim.signalDefs[s];
  Lab_SelectedName->setText(Latin(d.varName));
  Ed_SelectedValue->setText(FormatFixed(CanSim.value[s], 1, 5));
  SetSliderFromValue(s);
  // Collects the signals that share this identifier and bus. LayoutRow then leads from a signal's
  // index to its row in the layout, and LayoutRow[s] tells the drawing which one is selected.
  MsgLayout_CollectSignals(CanSim.signalDefs, CanSim.signalCount, d.idWord, LayoutRow, &Layout, d.bus);
  char text[256];
  MsgLayout_Draw(text, sizeof text, LayoutRow[s], &Layout, &LayoutImage);
  Img_MsgLayout->setPixmap(QPixmap::fromImage(LayoutImage));
  // The label takes the picture's size, so positions in the label and in the picture correspond.
  Img_MsgLayout->resize(LayoutImage.size());
  Lab_MessageInfo->setText(Latin(text));
  ++Filling;
  // Moves the current cell only if the row differs, which ends the circle between this method and
  // the grid's selection handler. The column is kept but is at least 1, so the number column does
  // not become current when no cell was.
  if (SG_SignalTable->currentRow() != s) SG_SignalTable->setCurrentCell(s, std::max(1, SG_SignalTable->currentColumn()));
  --Filling;
  SG_SignalTable->viewport()->update();
}

// The layout numbers its signals on its own, so the one hit is searched for in CanSim by
// identifier, bus and name. If several agree in all three, the first is selected.
void TCANSimulatorForm::Img_MsgLayoutMouseDown(int x, int y) {
  if (!MsgLayout_HitTest(&Layout, x, y)) return;
  const CANdbFileDef& hit = Layout.signalDefs[Layout.selected];
  for (int s = 0; s < CanSim.signalCount; ++s) {
    const CANdbFileDef& d = CanSim.signalDefs[s];
    if (d.idWord == hit.idWord && d.bus == hit.bus && std::strcmp(d.varName, hit.varName) == 0) {
      ShowSelectedSignal(s);
      return;
    }
  }
}

// Turns the slider position into the selected signal's value. With a slider maximum of 100 and
// limits of -40 and 160, position 25 gives -40 + 75 * 0.01 * 200 = 110. Moves made by the program
// itself are ignored through Filling.
void TCANSimulatorForm::ValueSlider1Change() {
  if (Filling) return;
  int s = SelectedSignal;
  if (s < 0 || s >= CanSim.signalCount) return;
  // The hold-off starts anew at 2000 ms with every step of the slider, also when the value comes
  // out the same, and holdOffSignal names the signal it is for.
  SliderHoldOffMs = 2000;
  CanSim.holdOffSignal = s;
  const CANdbFileDef& d = CanSim.signalDefs[s];
  // The span is taken in double: for limits near the ends of the float range the difference would
  // overflow a float.
  double v = d.minimum + (ValueSlider1->maximum() - ValueSlider1->value()) * 0.01 * (double(d.maximum) - d.minimum);
  if (v != CanSim.value[s]) {
    CanSim.value[s] = v;
    FillValueColumn();
  }
  Lab_SelectedName->setText(Latin(d.varName));
  Ed_SelectedValue->setText(FormatFixed(v, 1, 5));
}

// ---------------------------------------------------------------------------------------------
// Adding and removing signals, the More menu.

void TCANSimulatorForm::Btn_AddSignalClick() {
  // The button serves two tabs: here it opens a menu, on the other tab it inserts a line into the
  // conditional actions. The list of variables is built afresh at each click, so it follows the
  // definitions of the moment.
  if (PageControl1->currentWidget() == TS_Signals) {
    PM_CopyFromVariable->clear();
    for (int v = 0; v < MAX_NR_OF_VARIABLES; ++v) {
      const EEP_VarDef* def = VAR_GetDef(v);
      if (!def || def->channel != VAR_CHANNEL_CAN_SIGNAL) continue;
      uint8_t first = uint8_t(def->name[0]);
      // A name that begins with a blank, a control character or 0xFF is treated as no name. The
      // cast matters where char is signed: 0xFF would otherwise be -1 and umlauts would count as
      // control characters.
      if (first <= ' ' || first == 0xFF) continue;
      QAction* a = PM_CopyFromVariable->addAction(Latin(def->name));
      // The variable's number is captured by value, because the menu is used long after the loop
      // has ended. CopySignalFromVariable looks the definition up again by that number.
      connect(a, &QAction::triggered, this, [this, v] { CopySignalFromVariable(v); });
    }
    PM_AddSignal->popup(QCursor::pos());
    return;
  }
  int row = SG_ConditionalActions->Row();
  if (row >= 1 && row <= CANSIM_ACTION_LINES && SG_ConditionalActions->RowCount() < 200) {
    // An open editor is closed before the lines shift, so that it does not end up over the text of
    // another line.
    SG_ConditionalActions->closePersistentEditor(SG_ConditionalActions->currentItem());
    CanSim_InsertActionLine(row - 1);
    FillActionGrid();
    CanSim.modified = 1;
  }
}

namespace {
// Fills slot s from the signal part of a variable. It starts from a blank definition, so nothing
// of what the slot held earlier survives in the fields not copied, such as the mux text and the
// flags; MI_CopyAllSignalsFromKLVVariablesClick adds those two afterwards. Callers claim the slot
// by raising signalCount.
void SignalFromVariable(int s, const EEP_VarDef& v) {
  CANdbFileDef& d = CanSim.signalDefs[s];
  d = CANdbFileDef{};
  std::snprintf(d.varName, sizeof d.varName, "%.39s", v.name);
  d.idWord = v.sig.idWord;
  d.bus = v.sig.bus;
  d.startBit = v.sig.firstBit;
  d.nbits = v.sig.nbits;
  d.byteOrder = v.sig.byteOrder;
  d.type = v.sig.type;
  d.factor = v.sig.factor;
  d.offset = v.sig.offset;
  d.minimum = v.sig.minimum;
  d.maximum = v.sig.maximum;
  d.cycle = v.sig.cycle;
  CanSim.stimulus[s][0] = 0;
  CanSim.value[s] = 0;
  CanSim.lastSent[s] = 0;
  CanSim_SetRangeFromType(s);
}
}  // namespace

// The definition is fetched anew, as the variable may be gone since the menu was built. In that
// case, or with a full table, nothing happens.
void TCANSimulatorForm::CopySignalFromVariable(int variable) {
  const EEP_VarDef* v = VAR_GetDef(variable);
  if (!v || CanSim.signalCount >= CANSIM_MAX_SIGNALS) return;
  SignalFromVariable(CanSim.signalCount++, *v);
  FillSignalGrid(1);
}

// Appends each named variable that is connected to a CAN signal until the table is full. It does
// not compare them with the signals already there, so a second run adds the same ones once more.
void TCANSimulatorForm::MI_CopyAllSignalsFromKLVVariablesClick() {
  int added = 0;
  for (int i = 0; i < MAX_NR_OF_VARIABLES && CanSim.signalCount < CANSIM_MAX_SIGNALS; ++i) {
    const EEP_VarDef* v = VAR_GetDef(i);
    if (!v || v->channel != VAR_CHANNEL_CAN_SIGNAL) continue;
    uint8_t first = uint8_t(v->name[0]);
    if (first <= ' ' || first == 0xFF) continue;
    int s = CanSim.signalCount++;
    SignalFromVariable(s, *v);
    CANdbFileDef& d = CanSim.signalDefs[s];
    d.flags = CanSig_VarTransmits(v) ? 4 : 0;   // the terminal sends it: the simulator only shows it
    // Without at least one multiplexer bit the signal is not multiplexed, and its mux text stays
    // as the blank definition has it.
    if (v->sig.mux.nbits >= 1) APPL_FormatCanSignalRef(&v->sig.mux, d.mux, int(sizeof d.mux));
    ++added;
  }
  // Nothing added has two possible causes, and the count tells them apart: a table that was full
  // from the start, or no variable that qualifies.
  if (!added) {
    ShowInfo(CanSim.signalCount >= CANSIM_MAX_SIGNALS
                 ? QString("No room for more signals")
                 : QString("No display variable is connected to a CAN signal (convert CAN database signals into "
                           "variables on the CANdb tab first)"),
             1);
    return;
  }
  CanSim_ClearMessageBuffers();
  FillSignalGrid(1);
  FillActionGrid();
  ShowSelectedSignal(0);
  CanSim.modified = 1;
}

// One signal of the CANdb tab's table, picked from a list of "message : signal" texts, becomes a
// new signal with the table row's definition.
void TCANSimulatorForm::MI_CopySignalFromDBCClick() {
  CanSim.modified = 1;
  if (CanSim.signalCount >= CANSIM_MAX_SIGNALS) {
    ShowInfo("No room for more signals", 1);
    return;
  }
  // Two lists in step: rows[i] is the table row behind items[i]. They are needed because rows
  // without a signal name are left out: if table rows 1 and 3 hold signals, the second item leads
  // to row 3.
  std::vector<std::string> items;
  std::vector<int> rows;
  for (int row = 1; row < CdbSignalTable.RowCount(); ++row) {
    const std::string signal = CdbSignalTable.Cell(CDB_COL_SIG, row);
    if (signal.empty() || static_cast<unsigned char>(signal[0]) <= ' ') continue;
    items.push_back(CdbSignalTable.Cell(CDB_COL_MSG, row) + " : " + signal);
    rows.push_back(row);
  }
  if (items.empty()) {
    ShowInfo("The CAN database holds no signal (import one on the CANdb tab first)", 1);
    return;
  }
  // The index is checked as well as the answer, so that a confirmed dialog without a valid choice
  // reads nothing outside the list.
  int index = 0;
  if (Dialogs().SelectFromList("Copy signal from CAN database", "Message : Signal", items, index) != IDOK ||
      index < 0 || index >= int(items.size()))
    return;
  CANdbFileDef def;
  if (!CdbRowToFileDef(&CdbSignalTable, rows[size_t(index)], &def)) return;
  // The simulator names its signals by the variable they stand for, else by the signal.
  if (!def.varName[0]) std::memcpy(def.varName, def.sigName, sizeof def.varName);
  // The slot is claimed only now, after the last early return, so a cancelled choice or a row that
  // cannot be converted leaves the signals as they were.
  const int s = CanSim.signalCount++;
  CanSim.signalDefs[s] = def;
  CanSim.stimulus[s][0] = 0;
  CanSim.value[s] = 0;
  CanSim.lastSent[s] = 0;
  CanSim_SetRangeFromType(s);
  CanSim_ClearMessageBuffers();
  FillSignalGrid(1);
  ShowSelectedSignal(s);
}

// Appends a signal that works without further entries. With 4 signals present s is 4, which gives
// the name NewSig5 and the identifier 4.
void TCANSimulatorForm::MI_CreateNewSignalClick() {
  if (CanSim.signalCount >= CANSIM_MAX_SIGNALS) return;
  int s = CanSim.signalCount++;
  CANdbFileDef& d = CanSim.signalDefs[s];
  d = CANdbFileDef{};
  std::snprintf(d.varName, sizeof d.varName, "NewSig%d", s + 1);
  d.idWord = uint32_t(s);
  // On the first bus and unsigned, as the signals copied from variables and databases are.
  d.bus = 1;
  d.nbits = 8;
  d.byteOrder = 'I';
  d.type = 'U';
  d.factor = 1;
  // The largest number that 8 unsigned bits hold at factor 1, 2^8 - 1.
  d.maximum = 255;
  CanSim.stimulus[s][0] = 0;
  CanSim.value[s] = 0;
  CanSim.lastSent[s] = 0;
  CanSim_ClearMessageBuffers();
  FillSignalGrid(1);
  CanSim.modified = 1;
}

// Removes the selected signal or, on the other tab, the selected action line, which is first saved
// for undo.
void TCANSimulatorForm::Btn_RemoveSignalClick() {
  if (PageControl1->currentWidget() == TS_Signals) {
    if (CanSim.signalCount <= 0) return;
    int s = std::max(0, SG_SignalTable->Row() - 1);
    if (s >= CanSim.signalCount) return;
    // Moves the later signals down one place, lowest first, so that no entry is overwritten before
    // it has been copied.
    for (int i = s; i + 1 < CanSim.signalCount; ++i) {
      CanSim.signalDefs[i] = CanSim.signalDefs[i + 1];
      std::memcpy(CanSim.stimulus[i], CanSim.stimulus[i + 1], CANSIM_STIMULUS_SIZE);
      CanSim.value[i] = CanSim.value[i + 1];
      CanSim.lastSent[i] = CanSim.lastSent[i + 1];
    }
    // Lowered before the clearing, so that the count is now the index of the slot that became free
    // at the end.
    --CanSim.signalCount;
    CanSim.signalDefs[CanSim.signalCount] = CANdbFileDef{};
    CanSim.stimulus[CanSim.signalCount][0] = 0;
    CanSim_ClearMessageBuffers();
    FillSignalGrid(1);
    // The position stays selected and now belongs to the next signal, or else the new last one is
    // chosen: removing index 4 of 5 leaves 4 signals and selects index 3. With none left index 0
    // is passed, which clears the display.
    ShowSelectedSignal(std::min(s, std::max(0, CanSim.signalCount - 1)));
    return;
  }
  int row = SG_ConditionalActions->Row();
  if (row < 1 || row > CANSIM_ACTION_LINES) return;
  int line = row - 1;
  // The line has to be saved before the shift below overwrites it. row is kept in grid counting
  // from 1, and wholeLine tells that both the condition and the action were taken.
  Undo.col = 1;
  Undo.row = row;
  Undo.wholeLine = 1;
  std::snprintf(Undo.line[0], sizeof Undo.line[0], "%s", CanSim.actions[line].ifText);
  std::snprintf(Undo.line[1], sizeof Undo.line[1], "%s", CanSim.actions[line].thenText);
  for (int i = line; i + 1 < CANSIM_ACTION_LINES; ++i) CanSim.actions[i] = CanSim.actions[i + 1];
  // The last line has nothing behind it to move up, so it is blanked; otherwise it would stand
  // there twice.
  CanSim.actions[CANSIM_ACTION_LINES - 1] = CanSim_ActionLine{};
  FillActionGrid();
  CanSim.modified = 1;
}

// The check marks are set from CanSim.options at each opening, so the menu shows the options in
// force wherever they were changed. It opens at the button's lower left corner.
void TCANSimulatorForm::Btn_MoreClick() {
  MI_SendFDwithBitrateSwitch->setChecked(CanSim.options & CANSIM_OPT_FD_BRS);
  MI_StartDisplaySimulationToo->setChecked(CanSim.options & CANSIM_OPT_RUN_DISPLAY);
  MI_StopDisplaySimulationToo->setChecked(CanSim.options & CANSIM_OPT_STOP_DISPLAY);
  MI_DisplaySimulationStopsCANSimulator->setChecked(CanSim.options & CANSIM_OPT_PAUSE_ON_DISPLAY_BP);
  PM_More->popup(Btn_More->mapToGlobal(QPoint(0, Btn_More->height())));
}

// Renews the four entries for recent files. An empty slot is hidden, and the entry that names the
// current file is ticked, ignoring upper and lower case.
void TCANSimulatorForm::PM_MorePopup() {
  bool any = false;
  for (int k = 0; k < 4; ++k) {
    const char* path = CanSim.recentFiles[k];
    // The ampersand makes 1 to 4 the shortcut keys. The path is joined on after arg has run, so a
    // "%1" within a file name is left alone.
    MI_RecentFile[k]->setText(QString("&%1 ").arg(k + 1) + QString::fromLocal8Bit(path));
    MI_RecentFile[k]->setVisible(path[0] != 0);
    MI_RecentFile[k]->setChecked(path[0] && QString::fromLocal8Bit(path).compare(QString::fromLocal8Bit(CanSim.path),
                                                                                 Qt::CaseInsensitive) == 0);
    any = any || path[0];
  }
  PM_RecentFiles->menuAction()->setEnabled(any);
}

// Stops the simulation before its definitions are replaced, then refreshes both grids and the
// selection whether or not loading worked. It works on its own copy of the path, because callers
// take the path from CanSim, which loading writes to.
void TCANSimulatorForm::LoadDefinitions(const char* path) {
  char chosen[512];
  std::snprintf(chosen, sizeof chosen, "%s", path);
  CanSim_Stop();
  if (CanSim_LoadDefinitions(chosen)) {
    ShowInfo(QString("Loaded ") + QString::fromLocal8Bit(chosen), 1);
    // An interval of 4 ms or less from the file is not passed on; the input box and the timer keep
    // their earlier setting.
    if (CanSim.updateIntervalMs > 4) {
      ++Filling;
      Ed_UpdateInterval->setText(QString::number(CanSim.updateIntervalMs));
      --Filling;
      Timer1->setInterval(CanSim.updateIntervalMs);
    }
    std::snprintf(CanSim.path, sizeof CanSim.path, "%s", chosen);
  } else {
    ShowInfo(QString("Failed loading ") + QString::fromLocal8Bit(chosen), 3);
  }
  FillSignalGrid(1);
  FillActionGrid();
  ShowSelectedSignal(0);
  CanSim.modified = 0;
}

namespace {

// Where the file dialogs for signal definitions start: the current file (not the simulated memory
// card, whose files the terminal's scripts and web pages see).
QString DefinitionsStartPath() { return QString::fromLocal8Bit(CanSim.path); }

}  // namespace

// A cancelled dialog gives an empty name and changes nothing.
void TCANSimulatorForm::MI_LoadDefsClick() {
  QString chosen = QFileDialog::getOpenFileName(
      this, EnglishOrGerman("Load signal definitions from file", "Lade Signaldefinitionen aus Datei"),
      DefinitionsStartPath(), "Comma Separated Values (*.csv)");
  if (chosen.isEmpty()) return;
  std::snprintf(CanSim.path, sizeof CanSim.path, "%.511s", chosen.toLocal8Bit().constData());
  char path[512];
  std::snprintf(path, sizeof path, "%s", CanSim.path);
  LoadDefinitions(path);
  // LoadDefinitions reports success with state 1 and failure with state 3, so only a file that
  // could be loaded enters the list of recent files.
  if (InfoState == 1) CanSim_AddRecentFile(path);
}

void TCANSimulatorForm::MI_SaveDefsClick() {
  QString chosen = QFileDialog::getSaveFileName(
      this, EnglishOrGerman("Save signal definitions as file", "Speichere Signaldefinitionen in Datei"),
      DefinitionsStartPath(), "Comma Separated Values (*.csv *.CSV)");
  if (chosen.isEmpty()) return;
  // A name without a suffix gets ".CSV". Whatever follows the last dot counts as one, so
  // "signals.v2" is left as typed.
  if (QFileInfo(chosen).suffix().isEmpty()) chosen += ".CSV";
  std::snprintf(CanSim.path, 256, "%.255s", chosen.toLocal8Bit().constData());
  if (CanSim_SaveDefinitions(CanSim.path)) {
    CanSim_AddRecentFile(CanSim.path);
    ShowInfo(QString("Saved ") + QString::fromLocal8Bit(CanSim.path), 1);
    // Cleared only after a successful write; when saving fails the definitions still count as
    // modified.
    CanSim.modified = 0;
  } else {
    ShowInfo(QString("Failed saving ") + QString::fromLocal8Bit(CanSim.path), 3);
  }
}

// An index outside 0 to 3 or an empty slot is ignored. The path is copied out first, so the
// loading does not depend on the entry in the list.
void TCANSimulatorForm::MI_RecentFileClick(int k) {
  if (k < 0 || k >= 4 || !CanSim.recentFiles[k][0]) return;
  char path[512];
  std::snprintf(path, sizeof path, "%s", CanSim.recentFiles[k]);
  LoadDefinitions(path);
}

// A zero first byte marks a slot as empty. PM_MorePopup then hides all four entries and disables
// the submenu.
void TCANSimulatorForm::MI_ClearListOfRecentFilesClick() {
  for (auto& f : CanSim.recentFiles) f[0] = 0;
}

// Clears every slot, also those beyond the count. The action lines themselves stay; their grid is
// only filled again.
void TCANSimulatorForm::MI_RemoveAllClick() {
  for (int s = 0; s < CANSIM_MAX_SIGNALS; ++s) {
    CanSim.signalDefs[s] = CANdbFileDef{};
    CanSim.value[s] = 0;
    CanSim.stimulus[s][0] = 0;
    CanSim.lastSent[s] = 0;
  }
  CanSim.signalCount = 0;
  FillSignalGrid(1);
  FillActionGrid();
  ShowSelectedSignal(0);
  CanSim.modified = 0;
}

// Fills only empty stimuli, so those written by hand stay. If there is none to fill, the
// definitions do not become modified.
void TCANSimulatorForm::MI_GenerateStimuliForAllSignalsClick() {
  int generated = 0;
  for (int s = 0; s < CanSim.signalCount; ++s)
    if (!CanSim.stimulus[s][0]) {
      CanSim_GenerateStimulus(s);
      ++generated;
    }
  if (generated) CanSim.modified = 1;
  FillSignalGrid(0);
}

// Gives the update interval to the signals that have no cycle of their own, that is 0 or less; a
// cycle already set is kept. An interval below the minimum is replaced by 100 ms, and that is also
// written back as the update interval.
void TCANSimulatorForm::MI_SetTxIntervalForAllSignalsClick() {
  // The interval in force (the field refuses what is none).
  const int v = CanSim.updateIntervalMs >= kMinUpdateIntervalMs ? CanSim.updateIntervalMs : 100;
  CanSim.updateIntervalMs = v;
  int set = 0;
  for (int s = 0; s < CanSim.signalCount; ++s)
    if (CanSim.signalDefs[s].cycle <= 0) {
      CanSim.signalDefs[s].cycle = v;
      CanSim.lastSent[s] = 0;
      ++set;
    }
  if (set) CanSim.modified = 1;
  FillSignalGrid(0);
}

// Searches for the word that SG_SignalTableMouseUp stored when it opened the menu, not for what
// lies under the mouse by now.
void TCANSimulatorForm::MI_Signals_FindAllClick() {
  if (WordUnderMouse[0]) GlobalTextSearch(WordUnderMouse, SEARCH_PLAIN_NO_CASE);
}
