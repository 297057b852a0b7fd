/*
 * Builds the form for the header of a page and moves its values both ways. ShowPageHeader asks
 * PageHeaderFor for the header of CurrentPageNr and fills the fields while the change suppress
 * count is raised. User edits go the other way: Input gathers the fields as plain text and flag
 * bits, and PageHeaderPropsChanged or the Apply button hands them on to be stored. Both put the
 * returned refusal text into the label above the buttons, where an empty text clears it.
 * PageHeaderPropsChanged does nothing while the count is above zero, so filling the form does not
 * write the header back.
 */
#include "design/pages/gui/page_header_panel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "design/pages/gui/color_picker.h"
#include "design/pages/gui/colour_edit.h"
#include "design/pages/day_night.h"
#include "design/pages/line_edit_fields.h"
#include "design/pages/page_design_state.h"
#include "shell/gui/form_translation.h"
#include "shell/help_topics.h"
#include "shell/main_window_state.h"
#include "shell/translation.h"

namespace {
// Raises the suppress count for the life of a block. ShowPageHeader has an early return, and the
// destructor keeps the count balanced on that path too.
struct SuppressScope {
  SuppressScope() { ChangeSuppress_Enter(); }
  ~SuppressScope() { ChangeSuppress_Leave(); }
};
std::string Text(const QLineEdit* e) { return e->text().toUtf8().toStdString(); }
QString Q(const std::string& s) { return QString::fromUtf8(s.c_str(), static_cast<int>(s.size())); }
// A width of 0 sets no fixed width, so the layout decides the size, as it does for the background
// filler.
QLineEdit* Edit(QWidget* parent, const char* name, int width = 0) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  if (width) e->setFixedWidth(width);
  return e;
}

// A click on the "Day" or "Night" label shows the simulated display in that mode.
class DayNightLabelClicks : public QObject {
public:
  // The parent owns the filter object. The two labels are kept just to tell by address which one
  // was clicked.
  DayNightLabelClicks(QObject* parent, QLabel* day, QLabel* night) : QObject(parent), day_(day), night_(night) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A QLabel has no clicked signal, so the mouse press itself is watched. The event is not
    // consumed but goes on to the base class, so the label still handles it in the usual way.
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      if (watched == day_) Lab_PageAtDaylightClick();
      if (watched == night_) Lab_PageAtNightClick();
    }
    return QObject::eventFilter(watched, event);
  }

private:
  QLabel *day_, *night_;
};
}  // namespace

TPageHeaderPanel::TPageHeaderPanel(QWidget* parent, QPushButton* undo) : QWidget(parent) {
  setObjectName("Pnl_PageHeader");
  auto* g = new QGridLayout;
  // The running grid row. The last widget placed in a row uses r++, so a new row of fields must do
  // the same or it lands on top of the next one.
  int r = 0;
  Ed_PageNumber = Edit(this, "Ed_PageNumber", 60);
  Ed_PageName = Edit(this, "Ed_PageName", 160);
  Ed_PageName->setMaxLength(16);
  g->addWidget(new QLabel("Page Number:", this), r, 0);
  g->addWidget(Ed_PageNumber, r, 1);
  g->addWidget(new QLabel("Page Name:", this), r, 2);
  g->addWidget(Ed_PageName, r++, 3);
  Ed_GroupNumber = Edit(this, "Ed_GroupNumber", 60);
  Ed_SubgroupNumber = Edit(this, "Ed_SubgroupNumber", 60);
  g->addWidget(new QLabel("Group number", this), r, 0);
  g->addWidget(Ed_GroupNumber, r, 1);
  g->addWidget(new QLabel("Subgroup", this), r, 2);
  g->addWidget(Ed_SubgroupNumber, r++, 3);
  // The position in this list is the bit number in the header's flags, and Flags[] and
  // PageHeaderFlagCaptions run in the same order. Chk_InverseScreen at index 5 is therefore bit
  // 0x20, and ShowPageHeader relies on that index to enable it. Reordering the names alone would
  // put them on the wrong boxes.
  static const char* const names[8] = {"CB_PageCompleteRedraw", "CB_DoNotClearScreen", "Cb_DoNotClearKeys",
                                       "CB_DontUpdatePageIfKeyBufferFull", "Chk_WrapCursorUpDown", "Chk_InverseScreen",
                                       "Chk_IncludePageInScanSequence", "Chk_PageHdr_DontScale"};
  for (int b = 0; b < 8; ++b) {
    Flags[b] = new QCheckBox(PageHeaderFlagCaptions[b], this);
    Flags[b]->setObjectName(names[b]);
    g->addWidget(Flags[b], r++, 0, 1, 4);
  }
  Ed_PgUpdIntv = Edit(this, "Ed_PgUpdIntv", 60);
  g->addWidget(new QLabel("Page update interval (ms) :", this), r, 0, 1, 2);
  g->addWidget(Ed_PgUpdIntv, r++, 2);
  const char* captions[4] = {"Default Text Color :", "Default Background Color :", "Day", "Night"};
  // Labels 0 and 1 caption the two colour rows. Labels 2 and 3 head the day and night columns and
  // are the clickable ones.
  for (int i = 0; i < 4; ++i) Lab_Colours[i] = new QLabel(captions[i], this);
  Lab_Colours[2]->setObjectName("Lab_PageAtDaylight");
  Lab_Colours[3]->setObjectName("Lab_PageAtNight");
  auto* clicks = new DayNightLabelClicks(this, Lab_Colours[2], Lab_Colours[3]);
  for (int i = 2; i < 4; ++i) {
    Lab_Colours[i]->setCursor(Qt::PointingHandCursor);
    Lab_Colours[i]->installEventFilter(clicks);
  }
  g->addWidget(Lab_Colours[2], r, 1);
  g->addWidget(Lab_Colours[3], r++, 2);
  // Makes one colour field with its up/down control, stores both through the given member
  // addresses and links the control to its field through Associate. The returned layout has no
  // owner until the caller adds it to the grid.
  auto colourCell = [this](TColorEdit** e, TColorUpDown** u, const char* en, const char* un) {
    *e = new TColorEdit(this, en);
    (*e)->setFixedWidth(60);
    (*e)->setToolTip("double click to select a colour");
    *u = new TColorUpDown(this, un);
    (*u)->Associate = *e;
    auto* box = new QHBoxLayout;
    box->setSpacing(1);
    box->addWidget(*e);
    box->addWidget(*u);
    box->addStretch();
    return box;
  };
  g->addWidget(Lab_Colours[0], r, 0);
  // The day cell uses r and the night cell r++, so both share the row of their caption.
  g->addLayout(colourCell(&Ed_PageTextColor, &Ud_PageTextColor, "Ed_PageTextColor", "Ud_PageTextColor"), r, 1);
  g->addLayout(colourCell(&Ed_PageTextColorAtNight, &Ud_PageTextColorAtNight, "Ed_PageTextColorAtNight",
                          "Ud_PageTextColorAtNight"), r++, 2);
  g->addWidget(Lab_Colours[1], r, 0);
  g->addLayout(colourCell(&Ed_PageBackgndColor, &Ud_PageBackgndColor, "Ed_PageBackgndColor", "Ud_PageBackgndColor"), r, 1);
  g->addLayout(colourCell(&Ed_PageBackgndColorAtNight, &Ud_PageBackgndColorAtNight, "Ed_PageBackgndColorAtNight",
                          "Ud_PageBackgndColorAtNight"), r++, 2);
  Ed_PageBackgroundFiller = Edit(this, "Ed_PageBackgroundFiller");
  Ed_PageBackgroundFiller->setMaxLength(43);
  g->addWidget(new QLabel("Special Background Filler :", this), r, 0);
  g->addWidget(Ed_PageBackgroundFiller, r++, 1, 1, 3);
  Lab_DesignedFor = new QLabel(this);
  Lab_DesignedFor->setObjectName("Lab_DesignedFor");
  SetComponentTag(Lab_DesignedFor, TAG_NO_TRANSLATE);   // the program's own reading
  g->addWidget(new QLabel("Designed for:", this), r, 0);
  g->addWidget(Lab_DesignedFor, r++, 1, 1, 3);

  Btn_ApplyPageHeader = new QPushButton("Apply", this);
  Btn_ApplyPageHeader->setObjectName("Btn_ApplyPageHeader");
  Btn_ApplyPageHeader->setToolTip("finish editing the current page");
  Btn_HelpOnPageHeader = new QPushButton("Help", this);
  Btn_HelpOnPageHeader->setObjectName("Btn_HelpOnPageHeader");
  Lab_PageHeaderRefusal = new QLabel(this);
  Lab_PageHeaderRefusal->setObjectName("Lab_PageHeaderRefusal");
  Lab_PageHeaderRefusal->setStyleSheet("color: rgb(255,0,0);");
  Lab_PageHeaderRefusal->setWordWrap(true);
  SetComponentTag(Lab_PageHeaderRefusal, TAG_NO_TRANSLATE);   // a refusal made anew for each field
  g->addWidget(Lab_PageHeaderRefusal, r++, 0, 1, 4);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Btn_ApplyPageHeader);
  // The undo button is made by the caller, and null leaves it out. Once the layout is installed
  // here, the button becomes a child of this panel.
  if (undo) buttons->addWidget(undo);
  buttons->addWidget(Btn_HelpOnPageHeader);
  auto* v = new QVBoxLayout(this);
  v->addLayout(g);
  v->addStretch();
  v->addLayout(buttons);

  // Name, group and subgroup are taken when their edit ends (Return or leaving the field): no prefix
  // of what is typed (the 25 of 256) is ever kept, and a refusal is told beside the buttons.
  for (QLineEdit* e : {Ed_PageName, Ed_GroupNumber, Ed_SubgroupNumber})
    connect(e, &QLineEdit::editingFinished, this, [this, e] {
      // editingFinished also comes when a field is merely left. The modified mark is set by typing
      // and cleared by setText, so an untouched field stores nothing. Clearing it afterwards keeps
      // Return followed by leaving the field from storing twice.
      if (e->isModified()) PageHeaderPropsChanged();
      e->setModified(false);
    });
  // Stops before Flags[7], whose state is still read by Input and so goes along with the next
  // change or with Apply. The clicked signal is not sent by setChecked, so filling the form does
  // not come back here.
  for (int b = 0; b < 7; ++b) connect(Flags[b], &QCheckBox::clicked, this, [this] { PageHeaderPropsChanged(); });
  TColorEdit* colours[4] = {Ed_PageTextColor, Ed_PageBackgndColor, Ed_PageTextColorAtNight, Ed_PageBackgndColorAtNight};
  // The lambda holds its own copy of the pointer array, since the local one is gone when the
  // signal comes. textChanged also fires on setText, so colours loaded from a header are shown as
  // well as typed ones.
  for (TColorEdit* e : colours)
    connect(e, &QLineEdit::textChanged, this, [colours] {
      for (TColorEdit* c : colours) ShowColorInEdit(c);
    });
  // Lets the user pick a colour, starting from the one in the field. Cancelling leaves field and
  // header alone. The setText call by itself only refreshes the colour display, hence the explicit
  // PageHeaderPropsChanged to store the choice.
  auto pick = [this](TColorEdit* e, const char* caption) {
    int colour = ColourPickStart(Text(e));
    if (!PickColor8(TranslateString(caption), &colour)) return;
    e->setText(Q(PickedColourText(colour)));
    PageHeaderPropsChanged();
  };
  connect(Ed_PageTextColor, &TColorEdit::doubleClicked, this, [this, pick] { pick(Ed_PageTextColor, "Select foreground colour (DAY)"); });
  connect(Ed_PageBackgndColor, &TColorEdit::doubleClicked, this,
          [this, pick] { pick(Ed_PageBackgndColor, "Select DAYLIGHT background colour"); });
  connect(Ed_PageTextColorAtNight, &TColorEdit::doubleClicked, this,
          [this, pick] { pick(Ed_PageTextColorAtNight, "Select foreground colour (NIGHT)"); });
  connect(Ed_PageBackgndColorAtNight, &TColorEdit::doubleClicked, this,
          [this, pick] { pick(Ed_PageBackgndColorAtNight, "Select NIGHTTIME background colour"); });
  // textEdited is sent for typing but not for setText, so a page number shown by ShowPageHeader is
  // not taken for a request to change it.
  connect(Ed_PageNumber, &QLineEdit::textEdited, this, [this] { Ed_PageNumberChange(Text(Ed_PageNumber)); });
  connect(Btn_ApplyPageHeader, &QPushButton::clicked, this, [this] {
    Lab_PageHeaderRefusal->setText(Q(Btn_ApplyPageHeaderClick(Input())));
  });
  connect(Btn_HelpOnPageHeader, &QPushButton::clicked, this, [] { OpenHelpTopic(110); });
}

void TPageHeaderPanel::PageHeaderPropsChanged() {
  // Reached with the count raised when a control reports a change while the form is being filled.
  // Storing then would mix fields of two pages.
  if (ChangeSuppressCount > 0) return;
  const std::string refused = ApplyPageHeader(Input(), false);
  Lab_PageHeaderRefusal->setText(Q(refused));
  // After a refusal the form is filled again from the stored header. ShowPageHeader tests its
  // argument just for zero and leaves the refusal label alone, so the message stays readable.
  if (!refused.empty()) ShowPageHeader(0x77);   // the fields show what the header kept
}

PageHeaderInput TPageHeaderPanel::Input() const {
  PageHeaderInput in;
  in.name = Text(Ed_PageName);
  in.group = Text(Ed_GroupNumber);
  in.subgroup = Text(Ed_SubgroupNumber);
  in.interval = Text(Ed_PgUpdIntv);
  in.filler = Text(Ed_PageBackgroundFiller);
  // Packs the boxes into one byte, box b giving bit b: Flags[0] and Flags[5] ticked contribute
  // 0x01 and 0x20, together 0x21.
  for (int b = 0; b < 8; ++b)
    if (Flags[b]->isChecked()) in.flags |= static_cast<uint8_t>(1 << b);
  in.textDay = Text(Ed_PageTextColor);
  in.bgDay = Text(Ed_PageBackgndColor);
  in.textNight = Text(Ed_PageTextColorAtNight);
  in.bgNight = Text(Ed_PageBackgndColorAtNight);
  return in;
}

void TPageHeaderPanel::ShowPageHeader(int parts) {
  if (!parts) return;
  SuppressScope guard;
  PageHeaderView v = PageHeaderFor(CurrentPageNr);
  QWidget* colourControls[] = {Lab_Colours[0], Lab_Colours[1], Lab_Colours[2], Lab_Colours[3],
                               Ed_PageTextColor, Ud_PageTextColor, Ed_PageBackgndColor, Ud_PageBackgndColor,
                               Ed_PageTextColorAtNight, Ud_PageTextColorAtNight, Ed_PageBackgndColorAtNight,
                               Ud_PageBackgndColorAtNight};
  // Done before the validity test, so the colour controls also follow the view of a page that is
  // not valid.
  for (QWidget* w : colourControls) w->setEnabled(v.coloursEnabled);
  // A number being typed is left alone, since a refresh set off by that typing would otherwise
  // replace the text and move the cursor.
  if (!Ed_PageNumber->hasFocus()) Ed_PageNumber->setText(Q(v.pageNumber));
  // For a page that is not valid just the name field changes and the rest keep what they showed.
  // setText clears the modified mark, so leaving the field does not store "not valid" as a name.
  if (!v.valid) {
    Ed_PageName->setText("not valid");
    return;
  }
  Ed_PageName->setText(Q(v.name));
  Ed_GroupNumber->setText(Q(v.group));
  Ed_SubgroupNumber->setText(Q(v.subgroup));
  // Unpacks bits 0 to 6, and bit 7 follows at the end. With flags 0x82, Flags[1] is ticked here
  // and Flags[7] there.
  for (int b = 0; b < 7; ++b) Flags[b]->setChecked((v.flags >> b) & 1);
  Flags[5]->setEnabled(v.inverseEnabled);
  Ed_PgUpdIntv->setText(Q(v.interval));
  ShowColorInEditAndUpDown(v.textDay, Ed_PageTextColor, Ud_PageTextColor);
  ShowColorInEditAndUpDown(v.bgDay, Ed_PageBackgndColor, Ud_PageBackgndColor);
  ShowColorInEditAndUpDown(v.textNight, Ed_PageTextColorAtNight, Ud_PageTextColorAtNight);
  ShowColorInEditAndUpDown(v.bgNight, Ed_PageBackgndColorAtNight, Ud_PageBackgndColorAtNight);
  Ed_PageBackgroundFiller->setText(Q(v.filler));
  Lab_DesignedFor->setText(Q(v.designedFor));
  Flags[7]->setChecked((v.flags >> 7) & 1);
}
