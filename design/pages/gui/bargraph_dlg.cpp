// bargraph_dlg.cpp — the bar graph dialog's window.
#include "design/pages/gui/bargraph_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cstring>

#include "design/pages/diagram_text.h"
#include "shell/gui/form_translation.h"
#include "design/pages/gui/color_picker.h"
#include "design/pages/gui/colour_edit.h"
#include "design/pages/line_edit_fields.h"
#include "design/pages/list_fillers.h"
#include "design/pages/page_design_state.h"
#include "terminal/host/sim_host.h"
#include "shell/help_topics.h"
#include "shell/main_window_state.h"
#include "shell/translation.h"
#include "terminal/display/lcd_driver.h"

namespace {
// Q and S convert between the model's UTF-8 strings and Qt's text. In this direction the text ends
// at the first zero byte.
QString Q(const std::string& s) { return QString::fromUtf8(s.c_str()); }
std::string S(const QString& s) { return s.toUtf8().toStdString(); }
QLineEdit* Edit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  return e;
}
// The order of the items carries the meaning: loading and collecting pass the index, not the text.
// Captions may therefore be translated, but moving an item changes what the model receives.
QComboBox* Combo(QWidget* parent, const char* name, std::initializer_list<const char*> items) {
  auto* c = new QComboBox(parent);
  c->setObjectName(name);
  for (const char* i : items) c->addItem(QString::fromUtf8(i));
  SetComponentTag(c, TAG_TRANSLATE_ITEMS);   // fixed choices: they speak the user's language
  return c;
}
}  // namespace

// Creates the controls first and connects their change signals at the very end, so nothing is
// collected while the dialog is still being built.
TBargraphDlgForm::TBargraphDlgForm(QWidget* parent) : QDialog(parent) {
  setObjectName("TBargraphDlgForm");
  setWindowTitle(QString::fromUtf8(TranslateString("Bargraph properties")));
  auto* outer = new QHBoxLayout(this);
  // The dialog never gets smaller than its rows and the preview need: squeezed, the rows of the
  // form above the groups overlap and cannot be read.
  outer->setSizeConstraint(QLayout::SetMinimumSize);
  auto* left = new QVBoxLayout;
  outer->addLayout(left);

  auto* form = new QFormLayout;
  left->addLayout(form);
  Ed_BarWidth = Edit(this, "Ed_BarWidth");
  Ed_BarHeight = Edit(this, "Ed_BarHeight");
  auto* size = new QHBoxLayout;
  size->addWidget(Ed_BarWidth);
  size->addWidget(Ed_BarHeight);
  form->addRow("Width, Height", size);
  CB_BarOrient = Combo(this, "CB_BarOrient", {"horizontal", "vertical"});
  form->addRow("Orientation", CB_BarOrient);
  CB_BarFrameStyle = Combo(this, "CB_BarFrameStyle", {"no frames", "inner frame", "outer frame", "both frames"});
  form->addRow("Frames", CB_BarFrameStyle);
  CB_BarTickStyle = Combo(this, "CB_BarTickStyle", {"none", "bottom or right", "top or left", "both"});
  form->addRow("Scale", CB_BarTickStyle);
  CB_BarLabel = Combo(this, "CB_BarLabel", {"no labels", "small", "medium", "large"});
  form->addRow("Labels", CB_BarLabel);
  Ed_BarTickCount = Edit(this, "Ed_BarTickCount");
  form->addRow("Ticks", Ed_BarTickCount);
  Ed_BarFillPattern = Edit(this, "Ed_BarFillPattern");
  Ed_BarErasePattern = Edit(this, "Ed_BarErasePattern");
  form->addRow("Fill Pattern", Ed_BarFillPattern);
  form->addRow("Erase Pattern", Ed_BarErasePattern);
  CB_DisplVarName = new QComboBox(this);
  CB_DisplVarName->setObjectName("CB_DisplVarName");
  // Editable, so that an expression can be typed as well as a variable picked; CollectFields reads
  // the text, not the index.
  CB_DisplVarName->setEditable(true);
  form->addRow("Var/Expr", CB_DisplVarName);
  RGR_BarGraphType = Combo(this, "RGR_BarGraphType", {"normal BAR", "Needle", "Stripe", "Block"});
  form->addRow("Bar Graph Type", RGR_BarGraphType);

  auto* range = new QGroupBox("Scale Range", this);
  auto* rl = new QGridLayout(range);
  Chk_BarUseVarRange = new QCheckBox("from VAR-def", range);
  Chk_BarUseVarRange->setObjectName("Chk_BarUseVarRange");
  Ed_BarScaleMin = Edit(range, "Ed_BarScaleMin");
  Ed_BarScaleMax = Edit(range, "Ed_BarScaleMax");
  Chk_FlipMinMax = new QCheckBox("flip on display", range);
  Chk_FlipMinMax->setObjectName("Chk_FlipMinMax");
  Chk_FlipMinMax->setToolTip(
      "reverse the positions of 'min' and 'max' for the display, i.e. ',min' on the upper or right edge");
  rl->addWidget(Chk_BarUseVarRange, 0, 0, 1, 2);
  rl->addWidget(Ed_BarScaleMin, 1, 0);
  rl->addWidget(Ed_BarScaleMax, 1, 1);
  rl->addWidget(Chk_FlipMinMax, 2, 0, 1, 2);
  left->addWidget(range);

  auto* origin = new QGroupBox("Bar Origin", this);
  auto* ol = new QHBoxLayout(origin);
  // The three radio buttons share one parent, which makes them exclude each other. CollectFields
  // therefore tests two of them and takes the third for granted.
  RBtn_OrigMin = new QRadioButton("min value", origin);
  RBtn_OrigMin->setObjectName("RBtn_OrigMin");
  RBtn_OrigMax = new QRadioButton("max value", origin);
  RBtn_OrigMax->setObjectName("RBtn_OrigMax");
  RBtn_OrigUser = new QRadioButton("other:", origin);
  RBtn_OrigUser->setObjectName("RBtn_OrigUser");
  Ed_BarOrigin = Edit(origin, "Ed_BarOrigin");
  // The casts give the list one element type, which a braced list of mixed widget pointers would
  // not have.
  for (QWidget* w : {static_cast<QWidget*>(RBtn_OrigMin), static_cast<QWidget*>(RBtn_OrigMax),
                     static_cast<QWidget*>(RBtn_OrigUser), static_cast<QWidget*>(Ed_BarOrigin)})
    ol->addWidget(w);
  left->addWidget(origin);

  auto* indic = new QGroupBox("Target/Peak Indic.", this);
  auto* il = new QGridLayout(indic);
  CB_TargPeakType = Combo(indic, "CB_TargPeakType", {"Max value", "Min value", "Min+Max value", "Target value"});
  CB_TargetValueOptions =
      Combo(indic, "CB_TargetValueOptions", {"no indicator", "thin line", "small rectangle", "bold rectangle"});
  Ed_TargetValue = Edit(indic, "Ed_TargetValue");
  Ed_TargetFillPattern = Edit(indic, "Ed_TargetFillPattern");
  il->addWidget(CB_TargPeakType, 0, 0);
  il->addWidget(CB_TargetValueOptions, 0, 1);
  il->addWidget(new QLabel("Value", indic), 1, 0);
  il->addWidget(Ed_TargetValue, 1, 1);
  il->addWidget(new QLabel("Fill Pattern", indic), 2, 0);
  il->addWidget(Ed_TargetFillPattern, 2, 1);
  left->addWidget(indic);

  GB_Colours = new QGroupBox("Colours", this);
  auto* cl = new QHBoxLayout(GB_Colours);
  Ed_DisplFgColor = new TColorEdit(GB_Colours, "Ed_DisplFgColor");
  Ed_DisplFgColor->setToolTip("foreground colour; doubleclick to select");
  Ed_DisplBgCol1 = new TColorEdit(GB_Colours, "Ed_DisplBgCol1");
  Ed_DisplBgCol1->setToolTip("background colour; doubleclick to select");
  Ed_DisplBgCol2 = new TColorEdit(GB_Colours, "Ed_DisplBgCol2");
  Ed_DisplBgCol2->setToolTip("special colour; doubleclick to select");
  // The fields share one handler; each lambda captures its own pointer by value, since the loop
  // variable changes.
  for (TColorEdit* e : {Ed_DisplFgColor, Ed_DisplBgCol1, Ed_DisplBgCol2}) {
    cl->addWidget(e);
    connect(e, &TColorEdit::doubleClicked, this, [this, e] { OnColourDoubleClick(e); });
  }
  left->addWidget(GB_Colours);

  auto* right = new QVBoxLayout;
  // The stretch factor gives extra width to the preview column, while the fields keep their size.
  outer->addLayout(right, 1);
  GB_Preview = new QGroupBox("Preview", this);
  GB_Preview->setObjectName("GB_Preview");
  // Only the image paints every pixel of itself: the group around it (its title and the test value)
  // draws its background, or the window's buffer shows through black.
  auto* pl = new QVBoxLayout(GB_Preview);
  Img_Preview = new QLabel(GB_Preview);
  Img_Preview->setObjectName("Img_Preview");
  Img_Preview->setAttribute(Qt::WA_OpaquePaintEvent);
  pl->addWidget(Img_Preview);
  auto* tv = new QHBoxLayout;
  tv->addWidget(new QLabel("Current Test Value :", GB_Preview));
  Lab_TestValue1 = new QLabel(GB_Preview);
  Lab_TestValue1->setObjectName("Lab_TestValue1");
  tv->addWidget(Lab_TestValue1, 1);
  pl->addLayout(tv);
  right->addWidget(GB_Preview, 1);
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("Btn_OK");
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("Btn_Cancel");
  auto* help = new QPushButton("Help", this);
  help->setObjectName("Btn_HelpOnBargraph");
  for (QPushButton* b : {ok, cancel, help}) buttons->addWidget(b);
  // Names why the model refused the fields. It stays hidden until CollectFields gets a refusal and
  // hides again when the fields are accepted.
  Lab_Refusal = new QLabel(this);
  Lab_Refusal->setObjectName("Lab_Refusal");
  Lab_Refusal->setWordWrap(true);
  Lab_Refusal->setStyleSheet("color: #C00000");
  Lab_Refusal->hide();
  right->addWidget(Lab_Refusal);
  right->addLayout(buttons);
  // OK takes the fields only when the bar can hold them all; else the dialog stays, naming why.
  connect(ok, &QPushButton::clicked, this, [this] {
    if (CollectFields()) accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [] { OpenHelpTopic(175); });

  Timer1 = new QTimer(this);
  // A timeout every 100 ms gives about ten preview steps a second.
  Timer1->setInterval(100);
  connect(Timer1, &QTimer::timeout, this, [this] {
    if (!isVisible()) return;
    // The model advances before drawing, so the picture and the test value belong to the same
    // step.
    Model.Tick();
    RenderPreview();
  });
  // Must come after all controls exist, since findChildren connects only what it finds now; a
  // field added below this point would not be followed. The search is recursive and also finds the
  // line edit inside the editable variable box, so typing there counts as a change even though its
  // index stays the same.
  for (QLineEdit* e : findChildren<QLineEdit*>())
    connect(e, &QLineEdit::textChanged, this, [this] { ApplyChanges(); });
  for (QComboBox* c : findChildren<QComboBox*>())
    connect(c, &QComboBox::currentIndexChanged, this, [this] { ApplyChanges(); });
  for (QCheckBox* c : findChildren<QCheckBox*>()) connect(c, &QCheckBox::toggled, this, [this] { ApplyChanges(); });
  for (QRadioButton* r : findChildren<QRadioButton*>())
    connect(r, &QRadioButton::toggled, this, [this] { ApplyChanges(); });
}

// Fills the model from the line and then the controls from the model. Each setter can fire a
// change signal, and without filling_ the first one would collect a half-filled dialog back into
// the model. The early part of the fill would then overwrite values that are still to be shown.
void TBargraphDlgForm::LoadFromLine(const EEP_DisplDef& line) {
  ++filling_;
  Lab_Refusal->hide();
  Model.LoadFromLine(line);
  // A copy of the fields taken before any control changes, so the whole fill works from one state.
  BarDialogFields f = Model.Fields();
  CB_DisplVarName->clear();
  CB_DisplVarName->addItem("--none--");
  CB_DisplVarName->addItem("--expression--");
  for (const std::string& v : VariableItems(nullptr, true).items) CB_DisplVarName->addItem(Q(v));
  // Has to follow the items: adding the first item to an empty box selects it and puts its text
  // into the edit field.
  CB_DisplVarName->setEditText(Q(f.varText));
  Ed_BarWidth->setText(Q(f.width));
  Ed_BarHeight->setText(Q(f.height));
  CB_BarOrient->setCurrentIndex(f.orientItem);
  Chk_FlipMinMax->setChecked(f.flip);
  CB_BarFrameStyle->setCurrentIndex(f.frameItem);
  CB_BarTickStyle->setCurrentIndex(f.tickItem);
  CB_BarLabel->setCurrentIndex(f.labelItem);
  Ed_BarTickCount->setText(Q(f.ticks));
  RGR_BarGraphType->setCurrentIndex(f.barType);
  CB_TargetValueOptions->setCurrentIndex(f.indicatorKind);
  CB_TargPeakType->setCurrentIndex(f.peakTypeItem);
  Ed_BarFillPattern->setText(Q(f.fill));
  Ed_BarErasePattern->setText(Q(f.erase));
  Ed_TargetFillPattern->setText(Q(f.markerFill));
  // Below 2 bits per pixel the colours cannot be edited, but their fields are still filled here
  // and read by CollectFields.
  GB_Colours->setEnabled(LCD_BitsPerPixel() >= 2);
  Ed_DisplFgColor->setText(Q(f.fg));
  Ed_DisplBgCol1->setText(Q(f.bg));
  Ed_DisplBgCol2->setText(Q(f.bg2));
  Chk_BarUseVarRange->setChecked(f.fromVarDef);
  Ed_BarScaleMin->setText(Q(f.minText));
  Ed_BarScaleMax->setText(Q(f.maxText));
  // With the range taken from the variable's definition, the typed limits are shown but locked.
  Ed_BarScaleMin->setEnabled(!f.fromVarDef);
  Ed_BarScaleMax->setEnabled(!f.fromVarDef);
  Ed_TargetValue->setText(Q(f.targetText));
  Ed_BarOrigin->setText(Q(f.originText));
  (f.originItem == 0 ? RBtn_OrigMin : f.originItem == 1 ? RBtn_OrigMax : RBtn_OrigUser)->setChecked(true);
  // Released only after the last control is set; from here on, changes by the user reach the model
  // again.
  --filling_;
}

// Gathers the controls into one set of fields and offers it to the model, which answers with an
// empty string or the reason for refusing. It runs after each change and again on OK, where false
// keeps the dialog open.
bool TBargraphDlgForm::CollectFields() {
  BarDialogFields f;
  f.fg = S(Ed_DisplFgColor->text());
  f.bg = S(Ed_DisplBgCol1->text());
  f.bg2 = S(Ed_DisplBgCol2->text());
  f.width = S(Ed_BarWidth->text());
  f.height = S(Ed_BarHeight->text());
  f.orientItem = CB_BarOrient->currentIndex();
  f.flip = Chk_FlipMinMax->isChecked();
  f.frameItem = CB_BarFrameStyle->currentIndex();
  f.tickItem = CB_BarTickStyle->currentIndex();
  f.labelItem = CB_BarLabel->currentIndex();
  f.fromVarDef = Chk_BarUseVarRange->isChecked();
  f.barType = RGR_BarGraphType->currentIndex();
  f.indicatorKind = CB_TargetValueOptions->currentIndex();
  f.peakTypeItem = CB_TargPeakType->currentIndex();
  f.ticks = S(Ed_BarTickCount->text());
  f.fill = S(Ed_BarFillPattern->text());
  f.erase = S(Ed_BarErasePattern->text());
  f.markerFill = S(Ed_TargetFillPattern->text());
  f.minText = S(Ed_BarScaleMin->text());
  f.maxText = S(Ed_BarScaleMax->text());
  f.targetText = S(Ed_TargetValue->text());
  f.originText = S(Ed_BarOrigin->text());
  // The reverse of the choice in LoadFromLine: 0 for min, 1 for max, and 2 for the user's own
  // value.
  f.originItem = RBtn_OrigMin->isChecked() ? 0 : RBtn_OrigMax->isChecked() ? 1 : 2;
  f.varText = S(CB_DisplVarName->currentText());
  const std::string refusal = Model.CollectFields(f);
  // Repeated here so that the limits lock and unlock as soon as the check box is toggled, even
  // when the model refuses the fields.
  Ed_BarScaleMin->setEnabled(!f.fromVarDef);
  Ed_BarScaleMax->setEnabled(!f.fromVarDef);
  Lab_Refusal->setText(Q(refusal));
  Lab_Refusal->setVisible(!refusal.empty());
  return refusal.empty();
}

// Receives the change signals of the controls. It stays quiet while this dialog fills itself or
// while changes are suppressed application-wide.
void TBargraphDlgForm::ApplyChanges() {
  if (filling_ || ChangeSuppressCount > 0) return;
  CollectFields();
}

void TBargraphDlgForm::RenderPreview() {
  const int w = LCD_GetWidth(), h = LCD_GetHeight();
  // The model has to draw between Begin and End; only then is the result painted into the pixel
  // buffer.
  preview_.Begin();
  Model.RenderPreview(GB_Preview->width(), GB_Preview->height());
  preview_.End();
  Lab_TestValue1->setText(QString::number(Model.testValue, 'f', 2));
  std::vector<uint32_t> picture;
  preview_.PaintTo(w, h, &picture);
  // The image borrows the local vector, with w * 4 bytes per row, so it is copied before the
  // pixmap is made from it. The vector is gone when this method returns.
  QImage image(reinterpret_cast<const uchar*>(picture.data()), w, h, w * 4, QImage::Format_RGB32);
  Img_Preview->setPixmap(QPixmap::fromImage(image.copy()));
  // The label takes the display's own size, so the preview appears pixel for pixel, without
  // scaling.
  Img_Preview->setFixedSize(w, h);
}

// Starts the picker at the colour the field names now; cancelling leaves the field as it was.
void TBargraphDlgForm::OnColourDoubleClick(TColorEdit* edit) {
  int colour = ColourPickStart(S(edit->text()));
  if (!PickColor8(TranslateString("Select KLV colour"), &colour)) return;
  // The new text would fire textChanged and collect at once. Muting that and collecting explicitly
  // below makes it happen exactly once, and also when ChangeSuppressCount is raised.
  ++filling_;
  edit->setText(Q(PickedColourText(colour)));
  --filling_;
  CollectFields();
}

void TBargraphDlgForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // The model is started before the first drawing, and that drawing is done at once so the preview
  // is not empty until the first timeout.
  Model.Start();
  RenderPreview();
  Timer1->start();
}

void TBargraphDlgForm::hideEvent(QHideEvent* e) {
  // A hidden dialog neither advances the model nor renders; showEvent starts both again.
  Timer1->stop();
  QDialog::hideEvent(e);
}

// Edits one line of the page in a modal dialog and returns 1 only when the line was rewritten. A
// null page, a line number out of range, Cancel, a failed ApplyToLine or an unchanged result gives
// 0 and leaves the line alone.
int TBargraphDlgForm::Execute(EEP_PageDef* page, int line) {
  if (!page || line < 0 || line >= MAX_COMMANDS_PER_PAGE) return 0;
  // A reference into the page itself, so the assignment near the end writes the line in place.
  // Until then the method works on copies.
  EEP_DisplDef& d = page->lines[line].u.displ;
  LoadFromLine(d);
  // What the dialog would write for the line as it opened: an OK that changed nothing leaves the
  // line as it is (a bar written in another form, its size inside the command, keeps that form).
  EEP_DisplDef asOpened = d;
  // When this first conversion fails there is nothing to compare with, and a successful one after
  // OK is written in any case.
  const bool opened = Model.ApplyToLine(&asOpened);
  if (exec() != QDialog::Accepted) return 0;
  // Starts again from the line as stored, so that parts ApplyToLine does not set keep their
  // content.
  EEP_DisplDef now = d;
  if (!Model.ApplyToLine(&now)) return 0;
  // Both copies began as the same line, so bytes that ApplyToLine left alone are equal and a
  // difference comes from the edited fields.
  if (opened && std::memcmp(&now, &asOpened, sizeof now) == 0) return 0;
  d = now;
  MarkProgramModified();
  return 1;
}

namespace {
// Becomes null by itself when the dialog is deleted, for instance together with its parent window,
// so no stale pointer is handed out.
QPointer<TBargraphDlgForm> bargraphDialog;
}  // namespace

// Creates the dialog on first use and reuses it afterwards. The parent matters only for the call
// that creates it.
TBargraphDlgForm* BargraphDlgForm(QWidget* parent) {
  if (!bargraphDialog) bargraphDialog = new TBargraphDlgForm(parent);
  return bargraphDialog;
}

// Does nothing when no dialog exists, since deleting null is allowed. Afterwards the guarded
// pointer is null and the next request builds a new dialog.
void DestroyBargraphDlgForm() { delete bargraphDialog.data(); }
