#include "design/pages/gui/display_line_panel.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "design/pages/bar_props.h"
#include "design/pages/dialog_service.h"
#include "design/pages/display_line_insert.h"
#include "design/pages/display_line_record.h"
#include "shell/gui/new_reaction_dlg.h"
#include "design/pages/list_fillers.h"
#include "shell/msg_box.h"
#include "terminal/script/script_symbols.h"
#include "terminal/script/script_value.h"
#include "design/pages/display_lines_grid.h"
#include "design/pages/gui/color_picker.h"
#include "design/pages/gui/colour_edit.h"
#include "design/pages/gui/element_tabs.h"
#include "design/pages/gui/list_widgets.h"
#include "design/pages/line_edit_fields.h"
#include "design/pages/page_design_state.h"
#include "design/pages/page_undo.h"
#include "design/pages/terminal_text.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/terminal_constants.h"
#include "shell/gui/form_translation.h"
#include "shell/help_topics.h"
#include "shell/main_window_state.h"
#include "shell/translation.h"

namespace {

struct SuppressScope {
  SuppressScope() { ChangeSuppress_Enter(); }
  ~SuppressScope() { ChangeSuppress_Leave(); }
};

std::string Text(const QLineEdit* e) { return e->text().toUtf8().toStdString(); }
QString Q(const std::string& s) { return QString::fromUtf8(s.c_str(), static_cast<int>(s.size())); }

template <typename W>
W* Named(W* w, const char* name) {
  w->setObjectName(name);
  return w;
}

QLineEdit* Edit(QWidget* parent, const char* name, int width = 0) {
  auto* e = Named(new QLineEdit(parent), name);
  if (width) e->setFixedWidth(width);
  return e;
}

QSpinBox* UpDown(QWidget* parent, const char* name) {
  auto* s = Named(new QSpinBox(parent), name);
  s->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  s->setFixedWidth(18);
  s->setRange(0, 65535);
  // Only the arrows are for the mouse: Tab goes on to the next field, so that typed digits never
  // land in the spin box, which would cut them to its range and write that into the field.
  s->setFocusPolicy(Qt::NoFocus);
  return s;
}

QToolButton* Step(QWidget* parent, const char* name, const char* text) {
  auto* b = Named(new QToolButton(parent), name);
  b->setText(text);
  b->setFixedSize(18, 18);
  return b;
}

void Paint(QLineEdit* e, const QColor& c) {
  QPalette pal = e->palette();
  pal.setColor(QPalette::Base, c);
  e->setPalette(pal);
}

}  // namespace

TDisplayLinePropPanel::TDisplayLinePropPanel(QWidget* parent) : QWidget(parent) {
  setObjectName("TC_DisplayLineProp");
  BuildCommonFields();
  BuildButtonTab();
  BuildIconTab();
  ElementTabs = new TElementTabs(this);
  Connect();
  // The line's number, the messages and warnings are the program's own readings; "if (" and ")"
  // are script syntax. The fixed choice lists are read by their index, so their items translate.
  for (QWidget* w : std::initializer_list<QWidget*>{LAB_DisplayCmdProperties, Lab_TextPanelInfo, Lab_DisplayLineWarning,
                                                     Lab_ButtonPanelInfo, Chk_BtnAlternative1, Chk_BtnAlternative2})
    SetComponentTag(w, TAG_NO_TRANSLATE);
  for (QLabel* l : Tabs[LPT_BUTTON]->findChildren<QLabel*>())
    if (l->text() == ")") SetComponentTag(l, TAG_NO_TRANSLATE);
  for (QComboBox* c : {CB_DispLineType, CB_DisplVarAccess, CB_BtnStyle, ElementTabs->CB_BarOrient, ElementTabs->CB_BarTickStyle,
                       ElementTabs->CB_BarFrameStyle, ElementTabs->CB_BarLabel}) {
    SetComponentTag(c, TAG_TRANSLATE_ITEMS);
    // A choice list keeps the width of its longest item in whatever language it shows; the panel
    // grows rather than cut it.
    c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    c->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
  }
  setVisible(false);
}

void TDisplayLinePropPanel::BuildCommonFields() {
  // One column of captions and one of fields, a check box to a row: the panel stays narrow enough to
  // sit beside the grid in a window of the default size, in every language, without sideways scrolling.
  auto* g = new QGridLayout;
  g->setSpacing(3);
  g->setColumnStretch(1, 1);
  int r = 0;
  auto pair = [](QWidget* a, QWidget* b, QWidget* c = nullptr, QWidget* d = nullptr) {
    auto* box = new QHBoxLayout;
    box->setSpacing(2);
    for (QWidget* w : {a, b, c, d})
      if (w) box->addWidget(w);
    box->addStretch(1);
    return box;
  };
  LAB_DisplayCmdProperties = Named(new QLabel(this), "LAB_DisplayCmdProperties");
  CB_DispLineType = Named(new QComboBox(this), "CB_DispLineType");
  for (const char* item : LineTypeItems) CB_DispLineType->addItem(item);
  g->addWidget(new QLabel("Line", this), r, 0);
  g->addLayout(pair(LAB_DisplayCmdProperties, CB_DispLineType), r++, 1);

  auto numberBox = [&](QLineEdit** edit, const char* editName, QSpinBox** ud, const char* udName) {
    *edit = Edit(this, editName, 48);
    *ud = UpDown(this, udName);
    auto* box = new QHBoxLayout;
    box->setSpacing(0);
    box->addWidget(*edit);
    box->addWidget(*ud);
    return box;
  };
  auto numberRow = [&](QLabel* l1, QLayout* b1, QLabel* l2, QLayout* b2) {
    auto* box = new QHBoxLayout;
    box->setSpacing(3);
    box->addLayout(b1);
    box->addWidget(l2);
    box->addLayout(b2);
    box->addStretch(1);
    g->addWidget(l1, r, 0);
    g->addLayout(box, r++, 1);
  };
  numberRow(new QLabel("X", this), numberBox(&ED_DisplXPos, "ED_DisplXPos", &UD_DisplXPos, "UD_DisplXPos"),
            new QLabel("Y", this), numberBox(&ED_DisplYPos, "ED_DisplYPos", &UD_DisplYPos, "UD_DisplYPos"));
  Lab_DisplElemWidth = Named(new QLabel("Width", this), "Lab_DisplElemWidth");
  Lab_DisplElemHeight = Named(new QLabel("Height", this), "Lab_DisplElemHeight");
  numberRow(Lab_DisplElemWidth, numberBox(&Ed_DisplElemWidth, "Ed_DisplElemWidth", &UD_DisplElemWidth, "UD_DisplElemWidth"),
            Lab_DisplElemHeight,
            numberBox(&Ed_DisplElemHeight, "Ed_DisplElemHeight", &UD_DisplElemHeight, "UD_DisplElemHeight"));

  Lab_DisplPropZoom = Named(new QLabel("Zoom X", this), "Lab_DisplPropZoom");
  Lab_DisplPropZoom2 = Named(new QLabel("Zoom Y", this), "Lab_DisplPropZoom2");
  Ed_DisplXZoom = Edit(this, "Ed_DisplXZoom", 40);
  Ed_DisplYZoom = Edit(this, "Ed_DisplYZoom", 40);
  Btn_IncZoomX = Step(this, "Btn_IncZoomX", "+");
  Btn_DecZoomX = Step(this, "Btn_DecZoomX", "-");
  Btn_IncZoomY = Step(this, "Btn_IncZoomY", "+");
  Btn_DecZoomY = Step(this, "Btn_DecZoomY", "-");
  g->addWidget(Lab_DisplPropZoom, r, 0);
  g->addLayout(pair(Ed_DisplXZoom, Btn_IncZoomX, Btn_DecZoomX), r++, 1);
  g->addWidget(Lab_DisplPropZoom2, r, 0);
  g->addLayout(pair(Ed_DisplYZoom, Btn_IncZoomY, Btn_DecZoomY), r++, 1);

  Lab_DisplPropColors = Named(new QLabel("Colors", this), "Lab_DisplPropColors");
  Ed_DisplFgColor = new TColorEdit(this, "Ed_DisplFgColor");
  Ud_DisplFgColor = new TColorUpDown(this, "Ud_DisplFgColor");
  Ed_DisplBgColor = new TColorEdit(this, "Ed_DisplBgColor");
  Ud_DisplBgColor = new TColorUpDown(this, "Ud_DisplBgColor");
  Ed_DisplBgColor2 = new TColorEdit(this, "Ed_DisplBgColor2");
  Ud_DisplBgColor2 = new TColorUpDown(this, "Ud_DisplBgColor2");
  auto* colours = new QHBoxLayout;
  colours->setSpacing(1);
  for (auto [e, u] : {std::pair{Ed_DisplFgColor, Ud_DisplFgColor}, std::pair{Ed_DisplBgColor, Ud_DisplBgColor},
                      std::pair{Ed_DisplBgColor2, Ud_DisplBgColor2}}) {
    e->setFixedWidth(44);
    e->setToolTip("double click to select a colour");
    u->Associate = e;
    colours->addWidget(e);
    colours->addWidget(u);
  }
  colours->addStretch(1);
  g->addWidget(Lab_DisplPropColors, r, 0);
  g->addLayout(colours, r++, 1);

  CB_DisplDrawMode = Named(new QComboBox(this), "CB_DisplDrawMode");
  for (const char* item : DrawModeItems) CB_DisplDrawMode->addItem(item);
  Lab_Font = Named(new QLabel("Font", this), "Lab_Font");
  CB_DisplFont = Named(new QComboBox(this), "CB_DisplFont");
  g->addWidget(new QLabel("Draw mode", this), r, 0);
  g->addWidget(CB_DisplDrawMode, r++, 1);
  g->addWidget(Lab_Font, r, 0);
  g->addWidget(CB_DisplFont, r++, 1);

  Lab_DisplVarName = Named(new QLabel("Variable", this), "Lab_DisplVarName");
  CB_DisplVarName = Named(new QComboBox(this), "CB_DisplVarName");
  Ed_DisplMenuEventOrVarExpr = Edit(this, "Ed_DisplMenuEventOrVarExpr");
  auto* varBox = new QHBoxLayout;
  varBox->addWidget(CB_DisplVarName, 1);
  varBox->addWidget(Ed_DisplMenuEventOrVarExpr, 1);
  g->addWidget(Lab_DisplVarName, r, 0);
  g->addLayout(varBox, r++, 1);
  Lab_DisplVarAccess = Named(new QLabel("Access", this), "Lab_DisplVarAccess");
  CB_DisplVarAccess = Named(new QComboBox(this), "CB_DisplVarAccess");
  for (const char* item : VarAccessItems) CB_DisplVarAccess->addItem(item);
  // The choice lists keep the width of their longest item: "NORMAL (0)", "Read Only (0)" (or
  // "Nur schreiben (2)") and "--none--" are never cut to "NORMA", "Read O" and "--none-".
  for (QComboBox* c : {CB_DisplDrawMode, CB_DisplVarAccess}) {
    c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    c->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
  }
  // Variable and font names are the application's: they take the column's width, at least that of
  // "--expression--", and a longer name shows in full in the open list.
  for (QComboBox* c : {CB_DisplVarName, CB_DisplFont}) {
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(15);
  }
  Ed_DisplMenuHotkey = Edit(this, "Ed_DisplMenuHotkey");
  auto* accessBox = new QHBoxLayout;
  accessBox->addWidget(CB_DisplVarAccess, 1);
  accessBox->addWidget(Ed_DisplMenuHotkey, 1);
  g->addWidget(Lab_DisplVarAccess, r, 0);
  g->addLayout(accessBox, r++, 1);
  ED_DisplVarRadix = Edit(this, "ED_DisplVarRadix", 40);
  Ed_DisplControlID = Edit(this, "Ed_DisplControlID");
  g->addWidget(new QLabel("Base", this), r, 0);
  g->addLayout(pair(ED_DisplVarRadix, nullptr), r++, 1);
  g->addWidget(new QLabel("Control ID", this), r, 0);
  g->addWidget(Ed_DisplControlID, r++, 1);

  struct Check {
    QCheckBox** box;
    const char* name;
    const char* caption;
  } checks[] = {{&CHK_Displ_ImmediateUpdateOutput, "CHK_Displ_ImmediateUpdateOutput", "Update output channel while editing"},
                {&CHK_DisplayLineIsMenuItem, "CHK_DisplayLineIsMenuItem", "use as menu item"},
                {&CHK_Displ_AlwaysRedrawLine, "CHK_Displ_AlwaysRedrawLine", "always redraw completely"},
                {&CHK_Disp_SelectableViaTouch, "CHK_Disp_SelectableViaTouch", "operable via touchscreen"},
                {&Chk_Btn_DontInvertWhenSelected, "Chk_Btn_DontInvertWhenSelected", "don't invert"},
                {&CHK_Displ_EditOnVirtualKeyboard, "CHK_Displ_EditOnVirtualKeyboard", "Edit on Virtual Keyboard"}};
  for (const Check& c : checks) {
    *c.box = Named(new QCheckBox(c.caption, this), c.name);
    g->addWidget(*c.box, r++, 0, 1, 2);
  }

  ED_DisplFormatString = Edit(this, "ED_DisplFormatString");
  Lab_TextPanelInfo = Named(new QLabel(this), "Lab_TextPanelInfo");
  Btn_MoreTextProps = Named(new QPushButton("More...", this), "Btn_MoreTextProps");
  g->addWidget(new QLabel("Text", this), r, 0);
  g->addWidget(ED_DisplFormatString, r++, 1);
  Btn_HelpOnEditFields = Named(new QPushButton("Edit fields", this), "Btn_HelpOnEditFields");
  auto* infoRow = new QHBoxLayout;
  infoRow->addWidget(Lab_TextPanelInfo, 1);
  infoRow->addWidget(Btn_HelpOnEditFields);
  infoRow->addWidget(Btn_MoreTextProps);
  g->addLayout(infoRow, r++, 0, 1, 2);
  Lab_DisplayLineWarning = Named(new QLabel(this), "Lab_DisplayLineWarning");
  Lab_DisplayLineWarning->setWordWrap(true);
  g->addWidget(Lab_DisplayLineWarning, r++, 0, 1, 2);

  PC_DispLineProps = Named(new QTabWidget(this), "PC_DispLineProps");
  // Seven tabs in a narrow panel: the row of tabs scrolls instead of widening the panel.
  PC_DispLineProps->setUsesScrollButtons(true);
  static const char* const names[LPT_COUNT] = {"TS_LineText", "TS_LineIcons", "TS_LineButton", "TS_LineBargraph",
                                               "TS_LineDiagram", "TS_Table", "TS_AnalogMeter"};
  for (int t = 0; t < LPT_COUNT; ++t) {
    Tabs[t] = Named(new QWidget(PC_DispLineProps), names[t]);
    PC_DispLineProps->addTab(Tabs[t], LinePropsTabCaptions[t]);
  }
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(2, 2, 2, 2);
  v->addLayout(g);
  v->addWidget(PC_DispLineProps, 1);
}

void TDisplayLinePropPanel::BuildButtonTab() {
  QWidget* t = Tabs[LPT_BUTTON];
  auto* g = new QGridLayout(t);
  g->setColumnStretch(1, 1);
  g->setColumnStretch(3, 1);
  Ed_BtnText0 = Edit(t, "Ed_BtnText0");
  g->addWidget(new QLabel("Caption (\"button text\"), default:", t), 0, 0, 1, 4);
  g->addWidget(Ed_BtnText0, 1, 0, 1, 4);
  QCheckBox** checks[2] = {&Chk_BtnAlternative1, &Chk_BtnAlternative2};
  QLineEdit** conds[2] = {&Ed_BtnCond1, &Ed_BtnCond2};
  QLineEdit** texts[2] = {&Ed_BtnText1, &Ed_BtnText2};
  for (int i = 0; i < 2; ++i) {
    *checks[i] = Named(new QCheckBox("if (", t), i ? "Chk_BtnAlternative2" : "Chk_BtnAlternative1");
    *conds[i] = Edit(t, i ? "Ed_BtnCond2" : "Ed_BtnCond1");
    *texts[i] = Edit(t, i ? "Ed_BtnText2" : "Ed_BtnText1");
    g->addWidget(*checks[i], 2 + i, 0);
    g->addWidget(*conds[i], 2 + i, 1);
    g->addWidget(new QLabel(")", t), 2 + i, 2);
    g->addWidget(*texts[i], 2 + i, 3);
  }
  CB_BtnStyle = Named(new QComboBox(t), "CB_BtnStyle");
  for (const char* s : {"plain", "framed", "3-D", "round frame", "round rect"}) CB_BtnStyle->addItem(s);
  // A caption or condition holds 63 characters in the command: the fields take no more.
  for (QLineEdit* e : {Ed_BtnText0, Ed_BtnCond1, Ed_BtnCond2, Ed_BtnText1, Ed_BtnText2}) e->setMaxLength(63);
  Ed_BtnHotkey = Edit(t, "Ed_BtnHotkey");
  Ed_BtnHotkey->setText("F1");
  Ed_BtnReaction = Edit(t, "Ed_BtnReaction");
  Ed_BtnReaction->setMaxLength(128);
  Lab_ButtonPanelInfo = Named(new QLabel(t), "Lab_ButtonPanelInfo");
  Lab_ButtonPanelInfo->setWordWrap(true);
  Btn_BtnMore = Named(new QPushButton("More...", t), "Btn_BtnMore");
  g->addWidget(new QLabel("Style", t), 4, 0);
  g->addWidget(CB_BtnStyle, 4, 1, 1, 3);
  g->addWidget(new QLabel("Hotkey", t), 5, 0);
  g->addWidget(Ed_BtnHotkey, 5, 1, 1, 3);
  g->addWidget(new QLabel("Reaction", t), 6, 0);
  g->addWidget(Ed_BtnReaction, 6, 1, 1, 3);
  // The help on button properties: a glyph only.
  auto* help = Named(new QPushButton("?", t), "Btn_HelpOnButton");
  help->setToolTip("Help on buttons");
  help->setProperty("Tag", TAG_NO_TRANSLATE);
  connect(help, &QPushButton::clicked, this, [] { OpenHelpTopic(170); });
  auto* more = new QHBoxLayout;
  more->addWidget(help);
  more->addWidget(Btn_BtnMore);
  g->addWidget(Lab_ButtonPanelInfo, 7, 0, 1, 3);
  g->addLayout(more, 7, 3);
  g->setRowStretch(8, 1);
}

void TDisplayLinePropPanel::BuildIconTab() {
  QWidget* t = Tabs[LPT_ICON];
  auto* g = new QGridLayout(t);
  g->setSpacing(2);
  g->setColumnStretch(2, 1);
  CB_DefaultIconName = Named(new QComboBox(t), "CB_DefaultIconName");
  g->addWidget(new QLabel("Icon name for this display line,  default :", t), 0, 0, 1, 3);
  g->addWidget(CB_DefaultIconName, 1, 0, 1, 3);
  for (int i = 0; i < 8; ++i) {
    QString n = QString::number(i + 1);
    Chk_UseIconCase[i] = new QCheckBox("If var/expr value == ", t);
    Chk_UseIconCase[i]->setObjectName("Chk_UseIconCase" + n);
    Ed_IconCaseValue[i] = new QLineEdit("0", t);
    Ed_IconCaseValue[i]->setObjectName("Ed_IconCaseValue" + n);
    Ed_IconCaseValue[i]->setFixedWidth(40);
    Ed_IconCaseValue[i]->setMaxLength(200);   // what the command takes of a case value
    CB_IconName[i] = new QComboBox(t);
    CB_IconName[i]->setObjectName("CB_IconName" + n);
    CB_IconName[i]->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    CB_IconName[i]->setMinimumContentsLength(6);
    g->addWidget(Chk_UseIconCase[i], 2 + i, 0);
    g->addWidget(Ed_IconCaseValue[i], 2 + i, 1);
    g->addWidget(CB_IconName[i], 2 + i, 2);
  }
  Chk_InvertIconIf = Named(new QCheckBox("Invert Icon if this expression is not zero:", t), "Chk_InvertIconIf");
  Ed_InvertIconIf = Edit(t, "Ed_InvertIconIf");
  Ed_InvertIconIf->setMaxLength(200);
  g->addWidget(Chk_InvertIconIf, 10, 0, 1, 3);
  g->addWidget(Ed_InvertIconIf, 11, 0, 1, 3);
  g->setRowStretch(12, 1);
}

void TDisplayLinePropPanel::RetryLater(void (TDisplayLinePropPanel::*handler)()) {
  // The page switch the main timer serves within one tick; the text typed meanwhile follows then.
  // One retry per handler is enough: it reads the fields as they are when it runs.
  if (std::find(retries_.begin(), retries_.end(), handler) != retries_.end()) return;
  retries_.push_back(handler);
  QTimer::singleShot(60, this, [this, handler] {
    retries_.erase(std::find(retries_.begin(), retries_.end(), handler));
    if (ChangeSuppressCount == 0) (this->*handler)();
  });
}

QLineEdit* TDisplayLinePropPanel::NumberFields(int i) const {
  QLineEdit* const fields[7] = {ED_DisplXPos,  ED_DisplYPos,  Ed_DisplElemWidth, Ed_DisplElemHeight,
                                Ed_DisplXZoom, Ed_DisplYZoom, ED_DisplVarRadix};
  return fields[i];
}

void TDisplayLinePropPanel::TakeNumberField(QLineEdit* edit, const std::function<std::string()>& write) {
  const int line = GetCurrentDisplayLineOfGrid();
  if (line < 0) return ShowRefusal(write(), edit);
  if (editStart_.edit != edit || editStart_.line != line) {
    // The first key of this edit: the line still holds what the fields showed before it.
    const LinePropsView v = LinePropsFor(line);
    // A button or bar shows its own size (its command's, else the line's): that is what a refusal
    // puts back, not the line's wp and hp the command leaves unused.
    int width = v.width, height = v.height;
    const EEP_DisplDef& d = APPL_GetPageLine(CurrentPageNr, line)->u.displ;
    const ButtonTabView button = ButtonTabFor(std::string(d.format, strnlen(d.format, sizeof d.format)).c_str(), d.font,
                                              d.width, d.height);
    const BarTabView bar = BarTabFor(d);
    if (button.found) width = button.width, height = button.height;
    if (bar.found) width = bar.width, height = bar.height;
    editStart_ = {edit, line, {QString::number(v.x), QString::number(v.y), QString::number(width),
                               QString::number(height), Q(v.zoomX), Q(v.zoomY), Q(v.baseText)}};
  }
  // A writer may ask for the page to be shown again even when it refuses (the zoom pair does): the
  // put-back and the second refusal run as the first write did.
  const int pending = PendingDisplayPage;
  std::string why = write();
  if (!why.empty()) {
    QString typed[7];
    {
      SuppressScope guard;
      for (int i = 0; i < 7; ++i) {
        typed[i] = NumberFields(i)->text();
        NumberFields(i)->setText(editStart_.texts[i]);
      }
    }
    PendingDisplayPage = pending;
    write();   // the values of the edit's start (asks for the page to be shown again)
    const int redraw = PendingDisplayPage;
    {
      SuppressScope guard;
      for (int i = 0; i < 7; ++i) NumberFields(i)->setText(typed[i]);
    }
    PendingDisplayPage = pending;
    why = write();   // refused again, now naming the value kept
    if (redraw >= 0) PendingDisplayPage = redraw;
  }
  ShowRefusal(why, edit);
}

void TDisplayLinePropPanel::XPosChanged() {
  if (ChangeSuppressCount > 0) return;
  if (PendingDisplayPage >= 0) return RetryLater(&TDisplayLinePropPanel::XPosChanged);
  TakeNumberField(ED_DisplXPos, [this] { return ED_DisplXPosChange(Text(ED_DisplXPos)); });
}

void TDisplayLinePropPanel::ShowRefusal(const std::string& why, const QObject* field) {
  // A refused text stays in its field as typed; the line kept its value, and the warning line says so
  // until a text of that field is taken or another line is shown (another field's text taken, a page
  // drawn again, a save leave it in view: it still holds).
  if (why.empty()) {
    if (!field || field == refusalField_) refusal_.clear();
    return CheckDisplayLineProps();
  }
  refusal_ = why;
  refusalField_ = field;
  refusalLine_ = GetCurrentDisplayLineOfGrid();
  Lab_DisplayLineWarning->setText(Q(why));
  Lab_DisplayLineWarning->setStyleSheet("color: red");
}

void TDisplayLinePropPanel::ZoomChanged() {
  if (ChangeSuppressCount > 0) return;
  if (PendingDisplayPage >= 0) return RetryLater(&TDisplayLinePropPanel::ZoomChanged);
  QLineEdit* edit = Ed_DisplYZoom->hasFocus() ? Ed_DisplYZoom : Ed_DisplXZoom;
  TakeNumberField(edit, [this] { return ED_DisplZoomChange(Text(Ed_DisplXZoom), Text(Ed_DisplYZoom)); });
}

void TDisplayLinePropPanel::ColoursChanged() {
  if (ChangeSuppressCount > 0) return;
  for (QLineEdit* e : {static_cast<QLineEdit*>(Ed_DisplFgColor), static_cast<QLineEdit*>(Ed_DisplBgColor),
                       static_cast<QLineEdit*>(Ed_DisplBgColor2)})
    ShowColorInEdit(e);
  if (PendingDisplayPage >= 0) return RetryLater(&TDisplayLinePropPanel::ColoursChanged);
  ShowRefusal(Ed_DisplColorChange(Text(Ed_DisplFgColor), Text(Ed_DisplBgColor), Text(Ed_DisplBgColor2)), Ed_DisplFgColor);
}

std::string TDisplayLinePropPanel::WriteSize() {
  std::string refusal;
  DispElemSizeChange(Text(Ed_DisplElemWidth), Text(Ed_DisplElemHeight), [this] {
    if (PC_DispLineProps->currentIndex() == LPT_BUTTON) ApplyButtonLineProps();
    if (PC_DispLineProps->currentIndex() == LPT_BARGRAPH) ElementTabs->ApplyBarLineProps();
  }, &refusal);
  return refusal;
}

void TDisplayLinePropPanel::SizeChanged() {
  if (ChangeSuppressCount > 0) return;
  if (PendingDisplayPage >= 0) return RetryLater(&TDisplayLinePropPanel::SizeChanged);
  QLineEdit* edit = Ed_DisplElemHeight->hasFocus() ? Ed_DisplElemHeight : Ed_DisplElemWidth;
  // A step or a tick is a whole change: the line holds what the fields showed before it, not what
  // an earlier change of this field left.
  if (editStart_.edit == edit) editStart_.edit = nullptr;
  TakeNumberField(edit, [this] { return WriteSize(); });
}

void TDisplayLinePropPanel::NumberTyped() {
  if (ChangeSuppressCount > 0) return;
  if (PendingDisplayPage >= 0) return RetryLater(&TDisplayLinePropPanel::NumberTyped);
  QLineEdit* edit = typedField_ ? typedField_ : Ed_DisplElemWidth;
  std::string why;
  if (edit == ED_DisplXPos) why = ED_DisplXPosChange(Text(ED_DisplXPos));
  else if (edit == ED_DisplYPos) why = ED_DisplYPosChange(Text(ED_DisplYPos));
  else if (edit == Ed_DisplXZoom || edit == Ed_DisplYZoom) why = ED_DisplZoomChange(Text(Ed_DisplXZoom), Text(Ed_DisplYZoom));
  else if (edit == ED_DisplVarRadix) why = ED_DisplVarRadixChange(Text(ED_DisplVarRadix));
  else why = WriteSize();
  // Nothing was written while the keys came, so a refusal has nothing to put back: the line, the
  // page and the Undo history stay as they were, and the text stays in its field to be corrected.
  ShowRefusal(why, edit);
}

void TDisplayLinePropPanel::ZoomStep(QLineEdit* edit, bool up) {
  int font = 0;
  bool selected = SelectedFontNr(CB_DisplFont, &font);
  QString next = Q(ZoomStepText(Text(edit), font, selected, up));
  if (next == edit->text()) return;
  edit->setText(next);
  ZoomChanged();
}

void TDisplayLinePropPanel::ColourDoubleClick(TColorEdit* edit) {
  int colour = ColourPickStart(Text(edit));
  if (!PickColor8(TranslateString("Select foreground colour"), &colour)) return;
  edit->setText(Q(PickedColourText(colour)));
  ColoursChanged();
}

uint8_t TDisplayLinePropPanel::CheckedFlags() const {
  QCheckBox* boxes[6] = {CHK_Displ_ImmediateUpdateOutput, CHK_DisplayLineIsMenuItem, CHK_Displ_AlwaysRedrawLine,
                         CHK_Disp_SelectableViaTouch,     Chk_Btn_DontInvertWhenSelected, CHK_Displ_EditOnVirtualKeyboard};
  uint8_t bits = 0;
  for (int i = 0; i < 6; ++i)
    if (boxes[i]->isChecked()) bits |= static_cast<uint8_t>(1 << i);
  return bits;
}

void TDisplayLinePropPanel::Connect() {
  // Typed numbers are taken when their edit ends (Return or leaving the field): no prefix of the
  // keys (the 7, 70, 700 and 7000 of 70000) reaches the line, the page or the Undo history, and an
  // accepted value is one Undo step. The edit's end also ends what a step of an up-down began.
  for (int i = 0; i < 7; ++i)
    connect(NumberFields(i), &QLineEdit::editingFinished, this, [this, e = NumberFields(i)] {
      if (editStart_.edit == e) editStart_.edit = nullptr;
      if (!e->isModified() || ChangeSuppressCount > 0) return;
      e->setModified(false);
      typedField_ = e;
      NumberTyped();
    });
  connect(UD_DisplXPos, &QSpinBox::valueChanged, this, [this](int v) {
    if (ChangeSuppressCount > 0) return;
    ED_DisplXPos->setText(QString::number(v));
    XPosChanged();
  });
  connect(UD_DisplYPos, &QSpinBox::valueChanged, this, [this](int v) {
    if (ChangeSuppressCount > 0) return;
    ED_DisplYPos->setText(QString::number(v));
    ShowRefusal(ED_DisplYPosChange(Text(ED_DisplYPos)), ED_DisplYPos);
  });
  for (auto [e, u] : {std::pair{Ed_DisplElemWidth, UD_DisplElemWidth}, std::pair{Ed_DisplElemHeight, UD_DisplElemHeight}}) {
    connect(u, &QSpinBox::valueChanged, this, [this, e = e](int v) {
      if (ChangeSuppressCount > 0) return;
      e->setText(QString::number(v));
      SizeChanged();
    });
  }
  connect(Btn_IncZoomX, &QToolButton::clicked, this, [this] { ZoomStep(Ed_DisplXZoom, true); });
  connect(Btn_DecZoomX, &QToolButton::clicked, this, [this] { ZoomStep(Ed_DisplXZoom, false); });
  connect(Btn_IncZoomY, &QToolButton::clicked, this, [this] { ZoomStep(Ed_DisplYZoom, true); });
  connect(Btn_DecZoomY, &QToolButton::clicked, this, [this] { ZoomStep(Ed_DisplYZoom, false); });
  // A colour is taken when its edit ends: no prefix of what is typed (the 1 of 1e40, the 99 of
  // 99999999999) is kept on the way.
  for (TColorEdit* e : {Ed_DisplFgColor, Ed_DisplBgColor, Ed_DisplBgColor2}) {
    connect(e, &QLineEdit::editingFinished, this, [this, e] {
      if (!e->isModified()) return;
      e->setModified(false);
      ColoursChanged();
    });
    connect(e, &TColorEdit::doubleClicked, this, [this, e] { ColourDoubleClick(e); });
  }
  for (TColorUpDown* u : {Ud_DisplFgColor, Ud_DisplBgColor, Ud_DisplBgColor2})
    connect(u, &TColorUpDown::changed, this, [this] { ColoursChanged(); });
  // The id is taken when its edit ends, so that a refused one (longer than the line holds) leaves no
  // part of what was typed in the line; its colour follows every key.
  connect(Ed_DisplControlID, &QLineEdit::textEdited, this, [this] {
    ControlIdColour c = ControlIdColourFor(Text(Ed_DisplControlID));
    Paint(Ed_DisplControlID, c == CID_RED ? QColor(Qt::red) : c == CID_PURPLE ? QColor(0x80, 0, 0x80) : palette().color(QPalette::Base));
  });
  connect(Ed_DisplControlID, &QLineEdit::editingFinished, this, [this] {
    if (!Ed_DisplControlID->isModified() || ChangeSuppressCount > 0) return;
    Ed_DisplControlID->setModified(false);
    ShowRefusal(Ed_DisplControlIDChange(Text(Ed_DisplControlID)), Ed_DisplControlID);
  });
  connect(ED_DisplFormatString, &QLineEdit::textEdited, this, [this] {
    ShowRefusal(ED_DisplFormatStringChange(Text(ED_DisplFormatString)), ED_DisplFormatString);
    ShowLengthInfo();
  });
  connect(ED_DisplFormatString, &QLineEdit::cursorPositionChanged, this, [this] { ShowLengthInfo(); });
  connect(CB_DisplDrawMode, &QComboBox::activated, this, [](int i) { CB_DisplDrawModeChange(i); });
  connect(CB_DisplFont, &QComboBox::activated, this, [this] {
    int font = 0;
    if (SelectedFontNr(CB_DisplFont, &font)) CB_DisplFontChange(font);
  });
  connect(CB_DisplVarName, &QComboBox::activated, this, [this](int i) {
    if (!CB_DisplVarNameChange(i, CB_DisplVarName->itemText(i).toUtf8().toStdString())) return;
    SuppressScope guard;
    int line = GetCurrentDisplayLineOfGrid();
    CB_DisplVarName->setVisible(false);
    Ed_DisplMenuEventOrVarExpr->setVisible(true);
    if (line >= 0) Ed_DisplMenuEventOrVarExpr->setText(APPL_GetPageLine(CurrentPageNr, line)->u.displ.varName);
    Lab_DisplVarName->setText(TranslateString("Expression"));
    if (RunModeNotNormal()) Ed_DisplMenuEventOrVarExpr->setFocus();
  });
  connect(CB_DisplVarAccess, &QComboBox::activated, this, [](int i) { CB_DisplVarAccessChange(i); });
  connect(Ed_DisplMenuHotkey, &QLineEdit::textEdited, this,
          [this] { ShowRefusal(Ed_DisplMenuHotkeyChange(Text(Ed_DisplMenuHotkey)), Ed_DisplMenuHotkey); });
  connect(Ed_DisplMenuEventOrVarExpr, &QLineEdit::textEdited, this, [this] {
    std::string label = Ed_DisplMenuEventOrVarExprChange(Text(Ed_DisplMenuEventOrVarExpr));
    if (!label.empty()) Lab_DisplVarName->setText(Q(label));
  });
  for (QCheckBox* c : {CHK_Displ_ImmediateUpdateOutput, CHK_DisplayLineIsMenuItem, CHK_Displ_AlwaysRedrawLine,
                       CHK_Disp_SelectableViaTouch, Chk_Btn_DontInvertWhenSelected, CHK_Displ_EditOnVirtualKeyboard})
    connect(c, &QCheckBox::clicked, this, [this] { ApplyDisplayLineFlags(CheckedFlags()); });
  connect(CB_DispLineType, &QComboBox::activated, this, [this](int i) {
    if (CB_DispLineTypeSelect(i, Text(ED_DisplFormatString))) {
      SuppressScope guard;
      PC_DispLineProps->setCurrentIndex(LPT_TEXT);
    }
  });
  connect(ED_DisplFormatString, &QLineEdit::returnPressed, this, [] {});
  connect(Btn_MoreTextProps, &QPushButton::clicked, this, [] { EditTextLineInDialog(); });
  connect(Btn_HelpOnEditFields, &QPushButton::clicked, this, [] { OpenHelpTopic(129); });
  ED_DisplFormatString->installEventFilter(this);
  connect(Btn_BtnMore, &QPushButton::clicked, this, [] { EditButtonLineInDialog(GetCurrentDisplayLineOfGrid()); });
  // Lists behind double clicks: the script's control identifiers and the terminal's key names.
  Ed_DisplControlID->installEventFilter(this);
  Ed_DisplMenuEventOrVarExpr->installEventFilter(this);
  Ed_DisplMenuHotkey->installEventFilter(this);
  Ed_BtnHotkey->installEventFilter(this);
  Ed_BtnReaction->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Ed_BtnReaction, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    QMenu menu(Ed_BtnReaction);
    menu.setObjectName("PM_BtnReaction");
    QAction* jump = menu.addAction("jump to implementation");
    jump->setObjectName("MI_BtnReaction_JumpToScript");
    ReactionJumpItem item = ReactionJumpItemFor(Text(Ed_BtnReaction));
    jump->setEnabled(item.enabled);
    if (!item.caption.empty()) jump->setText(Q(item.caption));
    if (menu.exec(Ed_BtnReaction->mapToGlobal(pos)) == jump && item.enabled)
      ShowScriptProcedure("proc", item.procedure.c_str(), 1);
  });
  // The Button tab: every change rebuilds the whole command. A field is taken when its edit ends
  // (Return or leaving it): no prefix of what is typed (the 1 of 1e40) is kept on the way.
  for (QLineEdit* e : {Ed_BtnText0, Ed_BtnCond1, Ed_BtnCond2, Ed_BtnText1, Ed_BtnText2, Ed_BtnHotkey, Ed_BtnReaction})
    connect(e, &QLineEdit::editingFinished, this, [this, e] {
      if (e->isModified() && ChangeSuppressCount == 0) ButtonFieldChanged(e);
    });
  for (QCheckBox* c : {Chk_BtnAlternative1, Chk_BtnAlternative2}) connect(c, &QCheckBox::clicked, this, [this] { SizeChanged(); });
  connect(CB_BtnStyle, &QComboBox::activated, this, [this] { SizeChanged(); });
  // The Icon tab: the choices at once, the typed fields when their edit ends.
  auto iconChange = [this] {
    if (ChangeSuppressCount > 0) return;
    // A refused field keeps its warning; the line's own check would replace it.
    if (ApplyIconLineProps()) ShowRefusal({});
  };
  connect(CB_DefaultIconName, &QComboBox::activated, this, iconChange);
  for (int i = 0; i < 8; ++i) {
    connect(Chk_UseIconCase[i], &QCheckBox::clicked, this, iconChange);
    connect(CB_IconName[i], &QComboBox::activated, this, iconChange);
  }
  connect(Chk_InvertIconIf, &QCheckBox::clicked, this, iconChange);
  for (QLineEdit* e : Ed_IconCaseValue)
    connect(e, &QLineEdit::editingFinished, this, [this, e] {
      if (e->isModified() && ChangeSuppressCount == 0) IconFieldChanged(e);
    });
  connect(Ed_InvertIconIf, &QLineEdit::editingFinished, this, [this] {
    if (Ed_InvertIconIf->isModified() && ChangeSuppressCount == 0) IconFieldChanged(Ed_InvertIconIf);
  });
}

bool TDisplayLinePropPanel::TellUnusedField(QLineEdit* edit, const QCheckBox* box, bool counts, const char* field,
                                            const char* until) {
  if (box->isChecked() && counts) return false;
  // The text stays in the field (modified) for the tick that makes it count; the line is untouched.
  ShowRefusal(FillIn(TranslateString("%s: \"%s\" stays unused until %s; the line stays as it was."),
                     {TranslateString(field), Text(edit), TranslateString(until)}),
              edit);
  return true;
}

void TDisplayLinePropPanel::IconFieldChanged(QLineEdit* edit) {
  if (edit == Ed_InvertIconIf) {
    if (TellUnusedField(edit, Chk_InvertIconIf, true, "Invert", "its box is ticked")) return;
  } else {
    const int i = int(std::find(std::begin(Ed_IconCaseValue), std::end(Ed_IconCaseValue), edit) - std::begin(Ed_IconCaseValue));
    const std::string field = FillIn(TranslateString("Case %s"), {std::to_string(i + 1)});
    const bool hasIcon = CB_IconName[i]->currentIndex() >= 0 && !CB_IconName[i]->currentText().isEmpty();
    if (TellUnusedField(edit, Chk_UseIconCase[i], hasIcon, field.c_str(), "its case is ticked and has an icon"))
      return;
  }
  if (ApplyIconLineProps()) ShowRefusal({});
}

ButtonTabView TDisplayLinePropPanel::ButtonKeptNow() const {
  const int line = GetCurrentDisplayLineOfGrid();
  const EEP_Command* c = line >= 0 ? APPL_GetPageLine(CurrentPageNr, line) : nullptr;
  if (!c) return buttonKept;
  const EEP_DisplDef& d = c->u.displ;
  return ButtonTabFor(std::string(d.format, strnlen(d.format, sizeof d.format)).c_str(), d.font, d.width, d.height);
}

BuiltCommand TDisplayLinePropPanel::ButtonCommandNow(const ButtonTabView& kept) const {
  ButtonTabInput in;
  in.format = Text(ED_DisplFormatString);
  in.styleItem = CB_BtnStyle->currentIndex();
  in.widthText = Text(Ed_DisplElemWidth);
  in.heightText = Text(Ed_DisplElemHeight);
  in.text0 = Text(Ed_BtnText0);
  in.alt1 = Chk_BtnAlternative1->isChecked();
  in.alt2 = Chk_BtnAlternative2->isChecked();
  in.cond1 = Text(Ed_BtnCond1);
  in.cond2 = Text(Ed_BtnCond2);
  in.text1 = Text(Ed_BtnText1);
  in.text2 = Text(Ed_BtnText2);
  // A refused hot key left in its field holds nothing: another field's edit takes the line's.
  in.hotkey = Ed_BtnHotkey->isModified() || !kept.found ? Text(Ed_BtnHotkey) : kept.hotkey;
  in.reaction = Text(Ed_BtnReaction);
  // A text refused for its line break, left in its field, holds nothing: another field's edit takes
  // the line's (ApplyButtonLineProps says why it was refused).
  for (auto [text, old] : {std::pair{&in.text0, &kept.text0}, std::pair{&in.text1, &kept.text1},
                           std::pair{&in.text2, &kept.text2}, std::pair{&in.cond1, &kept.cond1},
                           std::pair{&in.cond2, &kept.cond2}, std::pair{&in.hotkey, &kept.hotkey},
                           std::pair{&in.reaction, &kept.reaction}})
    if (text->find_first_of("\r\n") != std::string::npos) *text = *old;
  return BuildButtonCommand(in, kept);
}

void TDisplayLinePropPanel::ButtonFieldChanged(QLineEdit* edit) {
  const int alternative = edit == Ed_BtnCond1 || edit == Ed_BtnText1   ? 1
                          : edit == Ed_BtnCond2 || edit == Ed_BtnText2 ? 2
                                                                       : 0;
  if (alternative && TellUnusedField(edit, alternative == 1 ? Chk_BtnAlternative1 : Chk_BtnAlternative2, true,
                                     edit == Ed_BtnCond1 || edit == Ed_BtnCond2 ? "Condition" : "Text",
                                     "its \"if (\" is ticked"))
    return;
  const ButtonTabView kept = ButtonKeptNow();
  {
    // A size the panel refused, left in its field, holds nothing: the button keeps its own.
    SuppressScope guard;
    for (auto [e, held] : {std::pair{Ed_DisplElemWidth, kept.width}, std::pair{Ed_DisplElemHeight, kept.height}})
      if (!FieldNumberRefusal("Size", Text(e), 0, INT16_MAX, "", nullptr).empty()) e->setText(QString::number(held));
  }
  // A text pasted with a line break is refused naming this field, not one refused before and left
  // in its field; the line stays as it was.
  for (auto [e, field, old] : {std::tuple{Ed_BtnText0, "Caption", &kept.text0}, std::tuple{Ed_BtnReaction, "Reaction", &kept.reaction},
                               std::tuple{Ed_BtnCond1, "Condition 1", &kept.cond1}, std::tuple{Ed_BtnText1, "Text 1", &kept.text1},
                               std::tuple{Ed_BtnCond2, "Condition 2", &kept.cond2}, std::tuple{Ed_BtnText2, "Text 2", &kept.text2},
                               std::tuple{Ed_BtnHotkey, "Hot key", &kept.hotkey}})
    if (e == edit)
      if (std::string broken = OneLineRefusal(field, Text(edit), *old); !broken.empty()) {
        edit->setModified(false);
        return ShowRefusal(broken, edit);
      }
  // Refused before anything is written: the line, its size and Undo stay as they were.
  const BuiltCommand b = ButtonCommandNow(kept);
  if (!b.store) {
    Lab_ButtonPanelInfo->setText(Q(b.message));
    edit->setModified(false);
    return ShowRefusal(b.message, edit);
  }
  SizeChanged();
}

bool TDisplayLinePropPanel::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() != QEvent::MouseButtonDblClick) return QWidget::eventFilter(watched, e);
  if (watched == ED_DisplFormatString) {
    EditTextLineInDialog();
    return true;
  }
  if (watched == Ed_DisplMenuEventOrVarExpr) {
    int line = CurrentDisplayLine;
    if (VarExprDoubleClick(line, Text(Ed_DisplMenuEventOrVarExpr)) == 2) {
      TNewReactionDlg dlg(this);
      dlg.ED_ReactionString->setText(Ed_DisplMenuEventOrVarExpr->text());
      if (dlg.exec() == QDialog::Accepted) {
        ++ChangeSuppressCount;
        Ed_DisplMenuEventOrVarExpr->setText(dlg.ED_ReactionString->text());
        CB_DisplVarName->setVisible(false);
        Ed_DisplMenuEventOrVarExpr->setVisible(true);
        Lab_DisplVarName->setText(TranslateString("Menu Event"));
        --ChangeSuppressCount;
        SetMenuEventOfLine(line, Text(Ed_DisplMenuEventOrVarExpr));
      }
    }
    return true;
  }
  if (watched == Ed_DisplControlID) {
    ListFill ids = ScriptControlIdItems(Text(Ed_DisplControlID).substr(0, 255).c_str());
    int index = ids.selected;
    if (Dialogs().SelectFromList(TranslateString("Select a user-defined control ID"),
                                 TranslateString("(from the compiled script)"), ids.items, index, 370) ==
            IDOK &&
        index >= 0 && index < static_cast<int>(ids.items.size())) {
      Ed_DisplControlID->setText(Q(ids.items[index]));
      ShowRefusal(Ed_DisplControlIDChange(ids.items[index]), Ed_DisplControlID);
    }
    return true;
  }
  if (watched == Ed_DisplMenuHotkey || watched == Ed_BtnHotkey) {
    if (ChangeSuppressCount > 0) return true;
    auto* edit = static_cast<QLineEdit*>(watched);
    int index = -1;
    std::vector<std::string> names = KeyNameListItems(Text(edit), &index);
    bool button = watched == Ed_BtnHotkey;
    if (Dialogs().SelectFromList(TranslateString(button ? "Select a Button Hotkey" : "Select a Menu Hotkey"), nullptr, names, index,
                                 button ? 171 : -1) == IDOK &&
        index >= 0 && index < static_cast<int>(names.size())) {
      edit->setText(Q(names[index]));
      edit->setModified(true);
      if (button) ButtonFieldChanged(edit);
      else ShowRefusal(Ed_DisplMenuHotkeyChange(names[index]), Ed_DisplMenuHotkey);
    }
    return true;
  }
  return QWidget::eventFilter(watched, e);
}

// Only a change: the tab widget lays itself out and repaints as a whole at every call, and the
// panel sets all its tabs whenever it shows a line.
void TDisplayLinePropPanel::SetTabVisible(int tab, bool on) {
  if (PC_DispLineProps->isTabVisible(tab) != on) PC_DispLineProps->setTabVisible(tab, on);
}

void TDisplayLinePropPanel::ApplyCapabilities() {
  SuppressScope guard;
  PanelCapabilities c = PanelCapabilitiesNow();
  UD_DisplXPos->setMaximum(c.maxX < 0 ? 0 : c.maxX);
  UD_DisplYPos->setMaximum(c.maxY < 0 ? 0 : c.maxY);
  UD_DisplElemWidth->setMaximum(c.maxWidth < 0 ? 0 : c.maxWidth);
  UD_DisplElemHeight->setMaximum(c.maxHeight < 0 ? 0 : c.maxHeight);
  FillVariableCombo(CB_DisplVarName, nullptr);
  FillFontCombo(CB_DisplFont, -1);
  for (QWidget* w : std::initializer_list<QWidget*>{Lab_DisplPropColors, Ed_DisplFgColor, Ud_DisplFgColor, Ed_DisplBgColor,
                                                    Ud_DisplBgColor, Ed_DisplBgColor2, Ud_DisplBgColor2})
    w->setEnabled(c.coloursEnabled);
  for (QWidget* w : std::initializer_list<QWidget*>{Lab_DisplPropZoom, Lab_DisplPropZoom2, Ed_DisplXZoom, Ed_DisplYZoom})
    w->setEnabled(c.zoomEnabled);
}

void TDisplayLinePropPanel::ShowLengthInfo() {
  bool red = false;
  std::string text = FormatLengthInfo(ED_DisplFormatString->cursorPosition(),
                                      static_cast<int>(ED_DisplFormatString->text().size()), &red);
  Lab_TextPanelInfo->setText(Q(text));
  Lab_TextPanelInfo->setStyleSheet(red ? "color: red" : "color: black");
}

void TDisplayLinePropPanel::ShowFormatText(const QString& text) {
  if (ED_DisplFormatString->text() == text) return;
  int caret = ED_DisplFormatString->cursorPosition();
  ED_DisplFormatString->setText(text);
  ED_DisplFormatString->setCursorPosition(caret);
  ShowLengthInfo();
}

void TDisplayLinePropPanel::CheckDisplayLineProps() {
  DisplayLinePropsInput in;
  in.invertIconChecked = Chk_InvertIconIf->isChecked();
  in.alwaysRedrawChecked = CHK_Displ_AlwaysRedrawLine->isChecked();
  in.varItemIndex = CB_DisplVarName->isVisible() ? CB_DisplVarName->currentIndex() : -1;
  in.accessItemIndex = CB_DisplVarAccess->currentIndex();
  in.baseText = Text(ED_DisplVarRadix);
  DisplayLinePropsWarning w = CheckDisplayLinePropsFor(in);
  if (!refusal_.empty() && refusalLine_ == GetCurrentDisplayLineOfGrid()) {
    Lab_DisplayLineWarning->setText(Q(refusal_));
    Lab_DisplayLineWarning->setStyleSheet("color: red");
  } else {
    refusal_.clear();
    Lab_DisplayLineWarning->setText(Q(w.message));
    Lab_DisplayLineWarning->setStyleSheet(w.message.empty() ? "" : "color: red");
  }
  Paint(ED_DisplVarRadix, w.baseRed ? QColor(Qt::red) : palette().color(QPalette::Base));
}

void TDisplayLinePropPanel::ShowButtonLineProps(const char* format, int font, int width, int height) {
  buttonKept = ButtonTabFor(format, font, width, height);
  const ButtonTabView& v = buttonKept;
  if (!v.found) return;
  // The button's own size is what the size fields edit: a command with its size in it would
  // otherwise be rebuilt with the line's (often 0) at the next edit of the tab.
  SetElementSizeFields(v.width, v.height, true);
  CB_BtnStyle->setCurrentIndex(v.style);
  Ed_BtnHotkey->setText(Q(v.hotkey));
  Ed_BtnReaction->setText(Q(v.reaction));
  Ed_BtnText0->setText(Q(v.text0));
  QCheckBox* checks[2] = {Chk_BtnAlternative1, Chk_BtnAlternative2};
  QLineEdit* conds[2] = {Ed_BtnCond1, Ed_BtnCond2};
  QLineEdit* texts[2] = {Ed_BtnText1, Ed_BtnText2};
  const std::string* c[2] = {&v.cond1, &v.cond2};
  const std::string* t[2] = {&v.text1, &v.text2};
  for (int i = 0; i < 2; ++i) {
    texts[i]->setText(Q(*t[i]));
    bool on = !c[i]->empty();
    checks[i]->setChecked(on);
    if (on) conds[i]->setText(Q(*c[i]));
    QColor colour = on ? palette().color(QPalette::Base) : QColor(0xCF, 0xCF, 0xCF);
    Paint(conds[i], colour);
    Paint(texts[i], colour);
  }
}

void TDisplayLinePropPanel::ShowIconLineProps(const char* format) {
  IconLinePropsView v = IconLinePropsFor(format);
  FillCombo(CB_DefaultIconName, v.defaultIcon);
  for (int i = 0; i < 8; ++i) {
    FillCombo(CB_IconName[i], v.caseIcon[i]);
    Chk_UseIconCase[i]->setChecked(v.caseRow[i].checked);
    Chk_UseIconCase[i]->setEnabled(v.caseRow[i].enabled);
    Ed_IconCaseValue[i]->setText(Q(v.caseRow[i].value));
  }
  Chk_InvertIconIf->setChecked(v.invert);
  Ed_InvertIconIf->setText(Q(v.invertExpr));
}

void TDisplayLinePropPanel::ApplyButtonLineProps() {
  SuppressScope guard;
  // Kept from the line as it is now: an edit taken a moment ago is not undone by the next one.
  buttonKept = ButtonKeptNow();
  // Each text goes into the one line of the button: one pasted with a line break is refused naming
  // its field (the line kept its first line, the rest of the command lost).
  const std::pair<const char*, QLineEdit*> texts[] = {{"Caption", Ed_BtnText0}, {"Reaction", Ed_BtnReaction},
                                                      {"Condition 1", Ed_BtnCond1}, {"Text 1", Ed_BtnText1},
                                                      {"Condition 2", Ed_BtnCond2}, {"Text 2", Ed_BtnText2},
                                                      {"Hot key", Ed_BtnHotkey}};
  const std::string* keptTexts[] = {&buttonKept.text0, &buttonKept.reaction, &buttonKept.cond1, &buttonKept.text1,
                                    &buttonKept.cond2, &buttonKept.text2, &buttonKept.hotkey};
  std::string broken;
  const QObject* brokenField = nullptr;
  for (size_t i = 0; i < std::size(texts) && broken.empty(); ++i) {
    // (an alternative's texts count only with its box checked)
    if ((i == 2 || i == 3) && !Chk_BtnAlternative1->isChecked()) continue;
    if ((i == 4 || i == 5) && !Chk_BtnAlternative2->isChecked()) continue;
    broken = OneLineRefusal(texts[i].first, Text(texts[i].second), *keptTexts[i]);
    brokenField = texts[i].second;
  }
  if (!broken.empty()) ShowRefusal(broken, brokenField);
  else
    for (const auto& [name, edit] : texts)
      if (refusalField_ == edit) ShowRefusal({}, edit);
  BuiltCommand b = ButtonCommandNow(buttonKept);
  Lab_ButtonPanelInfo->setText(Q(b.message));
  Ed_BtnHotkey->setModified(false);
  if (!b.store) return;
  const int line = GetCurrentDisplayLineOfGrid();
  if (EEP_Command* cmd = APPL_GetPageLine(CurrentPageNr, line)) {
    if (b.width >= 0) cmd->u.displ.width = int16_t(b.width);
    if (b.height >= 0) cmd->u.displ.height = int16_t(b.height);
  }
  SetDisplayLineText(line, b.text);
}

bool TDisplayLinePropPanel::ApplyIconLineProps() {
  SuppressScope guard;
  IconTabInput in;
  in.format = Text(ED_DisplFormatString);
  in.defaultIcon = CB_DefaultIconName->currentIndex() >= 0 ? CB_DefaultIconName->currentText().toUtf8().toStdString() : "";
  for (int i = 0; i < 8; ++i) {
    in.cases[i].checked = Chk_UseIconCase[i]->isChecked();
    in.cases[i].value = Text(Ed_IconCaseValue[i]);
    in.cases[i].icon = CB_IconName[i]->currentIndex() >= 0 ? CB_IconName[i]->currentText().toUtf8().toStdString() : "";
  }
  in.invert = Chk_InvertIconIf->isChecked();
  in.invertExpr = Text(Ed_InvertIconIf);
  int line = GetCurrentDisplayLineOfGrid();
  // A refused case value left in its field holds nothing: another field's edit takes the line's.
  if (const EEP_Command* c = line >= 0 ? APPL_GetPageLine(CurrentPageNr, line) : nullptr) {
    const std::string format(c->u.displ.format, strnlen(c->u.displ.format, sizeof c->u.displ.format));
    const IconLinePropsView held = IconLinePropsFor(format.c_str());
    for (int i = 0; i < 8; ++i)
      if (!Ed_IconCaseValue[i]->isModified() && held.caseRow[i].checked) in.cases[i].value = held.caseRow[i].value;
  }
  BuiltCommand b = BuildIconCommand(in);
  // A ticked case's text counts from now on as the line holds it; an unticked one's waits for its tick.
  for (int i = 0; i < 8; ++i)
    if (in.cases[i].checked) Ed_IconCaseValue[i]->setModified(false);
  if (!b.message.empty()) ShowRefusal(b.message);
  if (b.store && line >= 0) {
    // The changes on the Icon tab of one line go back with one Undo, on this page.
    PageUndo_Push(CurrentPageNr, 1 + uint32_t(line) * 64 + 16);
    SetDisplayLineText(line, b.text);
  }
  return b.message.empty();
}

void TDisplayLinePropPanel::SetElementSizeFields(int width, int height, bool enabled) {
  SuppressScope guard;
  Ed_DisplElemWidth->setText(QString::number(width));
  UD_DisplElemWidth->setValue(width < 0 ? 0 : width);
  Ed_DisplElemHeight->setText(QString::number(height));
  UD_DisplElemHeight->setValue(height < 0 ? 0 : height);
  for (QWidget* w : std::initializer_list<QWidget*>{Ed_DisplElemWidth, UD_DisplElemWidth, Ed_DisplElemHeight,
                                                    UD_DisplElemHeight, Lab_DisplElemWidth, Lab_DisplElemHeight})
    w->setEnabled(enabled);
}

int TDisplayLinePropPanel::ShowDisplayLineProps(int line) {
  SuppressScope guard;
  LinePropsView v = LinePropsFor(line);
  QWidget* focused = QApplication::focusWidget();
  auto keep = [focused](QLineEdit* e) { return focused == e; };
  for (int t = 0; t < LPT_COUNT; ++t) SetTabVisible(t, v.tabVisible[t]);
  if (!v.visible) {
    setVisible(false);
    return 0;
  }
  const EEP_DisplDef& d = APPL_GetPageLine(CurrentPageNr, line)->u.displ;
  LAB_DisplayCmdProperties->setText(QString::number(line));
  if (!keep(ED_DisplXPos)) ED_DisplXPos->setText(QString::number(v.x));
  UD_DisplXPos->setValue(v.x);
  if (!keep(ED_DisplYPos)) ED_DisplYPos->setText(QString::number(v.y));
  UD_DisplYPos->setValue(v.y);
  SetElementSizeFields(v.width, v.height, v.sizeEnabled);
  if (!keep(Ed_DisplXZoom)) Ed_DisplXZoom->setText(Q(v.zoomX));
  if (!keep(Ed_DisplYZoom)) Ed_DisplYZoom->setText(Q(v.zoomY));
  ShowColorInEditAndUpDown(v.fg, Ed_DisplFgColor, Ud_DisplFgColor);
  ShowColorInEditAndUpDown(v.bg, Ed_DisplBgColor, Ud_DisplBgColor);
  ShowColorInEditAndUpDown(v.bg2, Ed_DisplBgColor2, Ud_DisplBgColor2);
  CB_DispLineType->setCurrentIndex(v.typeItem);
  PC_DispLineProps->setCurrentIndex(v.activeTab);
  ShowIconLineProps(d.format);
  ShowButtonLineProps(d.format, d.font, d.width, d.height);
  ElementTabs->Show(line);
  ED_DisplFormatString->setMaxLength(v.formatMaxLength > 0 ? v.formatMaxLength : 1023);
  ShowFormatText(Q(v.formatText));
  ShowLengthInfo();
  Lab_DisplVarName->setText(Q(v.varLabel));
  Lab_DisplVarAccess->setText(Q(v.accessLabel));
  CB_DisplVarAccess->setVisible(!v.menuItem);
  Ed_DisplMenuHotkey->setVisible(v.menuItem);
  Ed_DisplMenuHotkey->setText(Q(v.hotkeyText));
  if (CB_DisplVarName->count() < 2) FillVariableCombo(CB_DisplVarName, nullptr);
  CB_DisplVarName->setCurrentIndex(v.varItem < CB_DisplVarName->count() ? v.varItem : 0);
  CB_DisplVarAccess->setCurrentIndex(v.accessItem);
  if (!keep(Ed_DisplMenuEventOrVarExpr)) {
    Ed_DisplMenuEventOrVarExpr->setMaxLength(v.exprMaxLength);
    Ed_DisplMenuEventOrVarExpr->setText(Q(v.exprText));
  }
  CB_DisplVarName->setVisible(v.showVarCombo);
  Ed_DisplMenuEventOrVarExpr->setVisible(!v.showVarCombo);
  CB_DisplDrawMode->setCurrentIndex(v.drawModeItem);
  {
    ListFill fonts = FontItems(v.font);
    FillCombo(CB_DisplFont, fonts);
  }
  if (!keep(ED_DisplVarRadix)) ED_DisplVarRadix->setText(Q(v.baseText));
  if (!keep(Ed_DisplControlID)) Ed_DisplControlID->setText(Q(v.idText));
  Paint(Ed_DisplControlID, v.idColour == CID_RED ? QColor(Qt::red)
                           : v.idColour == CID_PURPLE ? QColor(0x80, 0, 0x80) : palette().color(QPalette::Base));
  QCheckBox* boxes[6] = {CHK_Displ_ImmediateUpdateOutput, CHK_DisplayLineIsMenuItem, CHK_Displ_AlwaysRedrawLine,
                         CHK_Disp_SelectableViaTouch,     Chk_Btn_DontInvertWhenSelected, CHK_Displ_EditOnVirtualKeyboard};
  for (int i = 0; i < 6; ++i) boxes[i]->setChecked((v.flags >> i) & 1);
  CHK_Disp_SelectableViaTouch->setEnabled(PanelCapabilitiesNow().touchEnabled);
  CheckDisplayLineProps();
  setVisible(true);
  return v.kind;
}
