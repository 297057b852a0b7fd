/*
 * Provides the shared dialogs for entering a number or a text, choosing from a list or a combo
 * box, ticking options and editing a memo. The forms are reused and reached through global
 * pointers, so each call first replaces the captions, labels, options and help topic that the
 * previous one left, then runs the form. The outcome comes back as the result of the modal loop,
 * while the data entered is read from the form's widgets or fields afterwards. A few globals carry
 * options, check box settings and the memo's help topic between callers and forms.
 */
#include "shell/gui/common_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "shell/gui/form_translation.h"
#include "shell/help_topics.h"
#include "shell/msg_box.h"
#include "shell/string_edit.h"
#include "shell/translation.h"

// Set by PrepareStringEdit for each call and read again while the dialog is open, for the
// selection of the text and the check of a number.
int StringEditOptions;
// Callers write the caption here before they open the dialog with STREDIT_CHECKBOX; it holds 87
// characters and the terminator.
char StringEditCheckBoxCaption[88];
int StringEditCheckBoxState;
// A value below zero means there is no topic, and the memo dialog then disables its Help button.
int MemoEditHelpTopic = -1;

// The pointers stay null until the forms are created, so EditNumberDialog, EditStringDialog and
// ShowMemoDialog test theirs before use.
TStringEditForm* StringEditForm;
TListBoxF* ListBoxF;
TCheckListF* CheckListF;
TMemoEditForm* MemoEditForm;
TComboBoxF* ComboBoxF;

namespace {
// A null pointer becomes an empty text, which lets callers leave out captions and labels.
QString Text(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

// Buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
// whichever one has the focus. With that switched off, Enter is left to the button made the
// default. The owner deletes the button.
QPushButton* Button(QWidget* owner, const char* name, const char* caption) {
  auto* b = new QPushButton(QString::fromUtf8(caption), owner);
  b->setObjectName(name);
  b->setAutoDefault(false);
  return b;
}

QLabel* Label(QWidget* owner, const char* name) {
  auto* l = new QLabel(owner);
  l->setObjectName(name);
  return l;
}

// The stretch in front pushes the buttons to the right. The row has no parent until addLayout puts
// it into a dialog's layout.
QHBoxLayout* ButtonRow(std::initializer_list<QPushButton*> buttons) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  for (QPushButton* b : buttons) row->addWidget(b);
  return row;
}

// The style hint lets another fixed-width font step in where Courier New is not installed, so that
// columns still line up. Size 0 keeps the default size.
QFont Monospaced(int pixelSize = 0) {
  QFont f("Courier New");
  f.setStyleHint(QFont::Monospace);
  if (pixelSize > 0) f.setPixelSize(pixelSize);
  return f;
}

// The second button of the list dialogs: a caller's caption answers Yes, else it is "Cancel".
int SetSecondButton(QPushButton* b, const char* caption) {
  // The caption is set in both branches, because the button still carries the text of the previous
  // call. The number returned is what the button will later pass to done.
  if (caption && caption[0]) {
    b->setText(QString::fromUtf8(caption));
    return IDYES;
  }
  b->setText(QString::fromUtf8(TranslateString("Cancel")));
  return IDCANCEL;
}

// An unused label is hidden, not just emptied, so that it takes no room in the layout.
void SetOptionalLabel(QLabel* l, const char* text) {
  l->setText(Text(text));
  l->setVisible(text && text[0]);
}
}  // namespace

// Builds the form that serves both text and number entry. The refusal line is hidden at first, and
// ShowRefusal brings it up below the input field.
TStringEditForm::TStringEditForm(QWidget* parent) : QDialog(parent) {
  setObjectName("StringEditForm");
  setWindowTitle("StringEditForm");
  Label1 = Label(this, "Label1");
  Label2 = Label(this, "Label2");
  Label1->setFont(QFont("Arial"));
  Label2->setFont(QFont("Arial"));
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName("Edit1");
  CheckBox1 = new QCheckBox(this);
  CheckBox1->setObjectName("CheckBox1");
  // Caller texts are shown as given.
  for (QWidget* w : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(Label2), static_cast<QWidget*>(Edit1),
                     static_cast<QWidget*>(CheckBox1)})
    SetComponentTag(w, TAG_NO_TRANSLATE);
  // The window title comes from the caller as well, so the form itself is exempt from translation.
  SetComponentTag(this, TAG_NO_TRANSLATE);
  Btn_Ok = Button(this, "Btn_Ok", "OK");
  Btn_Ok->setDefault(true);
  Btn_Cancel = Button(this, "Btn_Cancel", "Cancel");
  Btn_Help = Button(this, "Btn_Help", "&Help");
  Lab_Refusal = Label(this, "Lab_Refusal");
  Lab_Refusal->setWordWrap(true);
  Lab_Refusal->setStyleSheet("color: #C00000;");
  SetComponentTag(Lab_Refusal, TAG_NO_TRANSLATE);
  Lab_Refusal->hide();
  auto* v = new QVBoxLayout(this);
  v->addWidget(Label1);
  v->addWidget(Label2);
  v->addWidget(Edit1);
  v->addWidget(Lab_Refusal);
  v->addWidget(CheckBox1);
  v->addLayout(ButtonRow({Btn_Ok, Btn_Cancel, Btn_Help}));
  // At least 360 pixels wide and not resizable by the user. ShowRefusal has to lift this fixed
  // size before it can change the height.
  setFixedSize(sizeHint().expandedTo(QSize(360, 0)));
  // OK does not close the form directly: Btn_OkClick keeps it open while the entry is refused.
  // Cancel closes it unchecked.
  connect(Btn_Ok, &QPushButton::clicked, this, &TStringEditForm::Btn_OkClick);
  connect(Btn_Cancel, &QPushButton::clicked, this, [this] { done(IDCANCEL); });
  connect(Btn_Help, &QPushButton::clicked, this, &TStringEditForm::Btn_HelpClick);
}

// Focus and selection are set at every showing and not in the constructor, since the same form is
// shown again and again.
void TStringEditForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormActivate();
}

void TStringEditForm::FormActivate() {
  Btn_Help->setEnabled(HelpTopic >= 0);
  Edit1->setFocus();
  // With the whole text selected the first key typed replaces it; otherwise typing adds to it.
  if (StringEditOptions & STREDIT_SELECT_ALL) Edit1->selectAll();
  else Edit1->deselect();
}

// Closes with IDOK only if the entry passes. A number is checked against the caller's range and
// left in EnteredNumber; a text is checked for its length first, so the caller's own check sees
// only texts that fit.
void TStringEditForm::Btn_OkClick() {
  if (NumberEntry) {
    std::string refusal = StringEdit_NumberRefusal(Edit1->text().toStdString(), InitialNumber, StringEditOptions,
                                                   &EnteredNumber, NumberLo, NumberHi);
    if (!refusal.empty()) {
      ShowRefusal(QString::fromStdString(refusal));
      Edit1->setFocus();
      // A refused number is selected so that it can be typed over. A refused text is not, so that
      // it can be corrected in place.
      Edit1->selectAll();
      return;
    }
  } else {
    // A text longer than the caller's field is refused in the open dialog, never cut after it.
    std::string refusal = StringEdit_TextRefusal(Edit1->text().toStdString(), TextMaxLength);
    if (refusal.empty() && TextCheck) refusal = TextCheck(Edit1->text().toStdString());
    if (!refusal.empty()) {
      ShowRefusal(QString::fromStdString(refusal));
      Edit1->setFocus();
      return;
    }
  }
  done(IDOK);
}

// Shows the reason in the open dialog; an empty text takes it away, which PrepareStringEdit uses
// to remove the refusal of an earlier call.
void TStringEditForm::ShowRefusal(const QString& text) {
  Lab_Refusal->setText(text);
  Lab_Refusal->setVisible(!text.isEmpty());
  // The window grows by the refusal's lines and shrinks back without it; its width stays.
  const int w = width();
  // A fixed size is a minimum and a maximum in one. Both are lifted first, and the layout is then
  // activated so that it reckons with the label as now shown or hidden.
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  layout()->activate();
  // The refusal wraps, so the height needed depends on the width. It is asked for at the width
  // kept, as the plain size hint could assume another.
  setFixedSize(w, layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(w) : sizeHint().height());
}

void TStringEditForm::Btn_HelpClick() {
  if (HelpTopic > 0) OpenHelpTopic(HelpTopic);
}

namespace {
// Puts the shared form into a known state for the next call. NumberEntry is set to false here, so
// EditNumberDialog has to raise it after this call, not before.
void PrepareStringEdit(const char* caption, const char* label1, const char* label2, int options, int helpTopic) {
  TStringEditForm* f = StringEditForm;
  StringEditOptions = options;
  f->setWindowTitle(Text(caption));
  f->Label1->setText(Text(label1));
  f->Label2->setText(Text(label2));
  if (options & STREDIT_CHECKBOX) {
    // The buffer is filled by callers, so its last byte is forced to zero before it is read as a
    // string.
    StringEditCheckBoxCaption[sizeof StringEditCheckBoxCaption - 1] = 0;
    f->CheckBox1->setText(QString::fromUtf8(StringEditCheckBoxCaption));
    f->CheckBox1->setChecked(StringEditCheckBoxState != 0);
    f->CheckBox1->setVisible(true);
  } else {
    f->CheckBox1->setVisible(false);
  }
  f->HelpTopic = helpTopic;
  f->NumberEntry = false;
  f->ShowRefusal({});
}
}  // namespace

// Returns the number entered, or the initial value if the user cancels or the form does not exist.
// As the user may also confirm the initial value, modalResultOut is what tells these cases apart;
// it is 0 without a form.
int EditNumberDialog(const char* caption, const char* label1, const char* label2, int initialValue, int options,
                     int* modalResultOut, int helpTopic, int lo, int hi) {
  if (!StringEditForm) {
    if (modalResultOut) *modalResultOut = 0;
    return initialValue;
  }
  PrepareStringEdit(caption, label1, label2, options, helpTopic);
  // An earlier EditStringDialog may have left the field read-only.
  StringEditForm->Edit1->setReadOnly(false);
  StringEditForm->Edit1->setText(QString::fromStdString(StringEdit_NumberText(initialValue, options)));
  StringEditForm->NumberEntry = true;
  StringEditForm->InitialNumber = initialValue;
  StringEditForm->NumberLo = lo;
  StringEditForm->NumberHi = hi;
  int result = StringEditForm->exec();
  StringEditForm->NumberEntry = false;
  if (modalResultOut) *modalResultOut = result;
  if (result != IDOK) return initialValue;
  // Taken over after OK only, so cancelling leaves the caller's check box state as it was.
  if (options & STREDIT_CHECKBOX) StringEditCheckBoxState = StringEditForm->CheckBox1->isChecked() ? 1 : 0;
  return StringEditForm->EnteredNumber;
}

// Edits a text and writes to resultBuffer on IDOK only; after cancelling, or without a form
// (result 0), the buffer is untouched. The limit and the check must be in place before exec, as
// Btn_OkClick uses them while the dialog is open.
int EditStringDialog(const char* caption, const char* label1, const char* label2, const char* initialText, int options,
                     char* resultBuffer, int maxLength, int helpTopic,
                     std::function<std::string(const std::string&)> check) {
  if (!StringEditForm) return 0;
  PrepareStringEdit(caption, label1, label2, options, helpTopic);
  StringEditForm->Edit1->setReadOnly(options & STREDIT_READ_ONLY);
  StringEditForm->Edit1->setText(Text(initialText));
  StringEditForm->TextMaxLength = maxLength;
  StringEditForm->TextCheck = std::move(check);
  int result = StringEditForm->exec();
  // Reset after use, so that the form does not hold on to the caller's function, which may refer
  // to variables that end with the caller.
  StringEditForm->TextMaxLength = 0;
  StringEditForm->TextCheck = nullptr;
  if (result == IDOK) StringEdit_CopyResult(StringEditForm->Edit1->text().toStdString(), resultBuffer, maxLength);
  return result;
}

// Builds the list window, which can run modally or stay open beside other work. The items are not
// its concern: callers fill ListBox1.
TListBoxF::TListBoxF(QWidget* parent) : QDialog(parent, Qt::Tool) {
  setObjectName("ListBoxF");
  setWindowTitle("Select XYZ");
  setMinimumSize(320, 240);
  Label1 = Label(this, "Label1");
  SetComponentTag(Label1, TAG_NO_TRANSLATE);
  ListBox1 = new QListWidget(this);
  ListBox1->setObjectName("ListBox1");
  ListBox1->setFont(Monospaced());
  Btn_OK = Button(this, "Btn_OK", "OK");
  Btn_OK->setDefault(true);
  Btn_Cancel = Button(this, "Btn_Cancel", "Cancel");
  Btn_Help = Button(this, "Btn_Help", "&Help");
  // Runs from construction on, every 100 ms, and does nothing until ListBox1Click sets
  // RefocusTicks.
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(100);
  auto* v = new QVBoxLayout(this);
  v->addWidget(Label1);
  v->addWidget(ListBox1, 1);
  v->addLayout(ButtonRow({Btn_OK, Btn_Cancel, Btn_Help}));
  connect(Btn_OK, &QPushButton::clicked, this, [this] { ButtonClick(IDOK); });
  // secondButtonResult is read at the time of the click, because Prepare can change it with each
  // call.
  connect(Btn_Cancel, &QPushButton::clicked, this, [this] { ButtonClick(secondButtonResult); });
  connect(Btn_Help, &QPushButton::clicked, this, [this] {
    if (HelpTopic > 0) OpenHelpTopic(HelpTopic);
  });
  connect(ListBox1, &QListWidget::itemClicked, this, [this] { ListBox1Click(); });
  connect(Timer1, &QTimer::timeout, this, &TListBoxF::Timer1Timer);
  Timer1->start();
}

void TListBoxF::ButtonClick(int result) {
  // Shown without waiting, the buttons simply close the window.
  done(result);
}

// Sets all that Execute and ShowNonModal have in common. The items and the selection in ListBox1
// are left as the caller has put them.
void TListBoxF::Prepare(const char* caption, const char* label, const char* secondButtonCaption, int helpTopic,
                        ListSelectionCallback callback) {
  setWindowTitle(Text(caption));
  LastCaption = Text(caption);
  SetOptionalLabel(Label1, label);
  HelpTopic = helpTopic;
  SelectionCallback = callback;
  secondButtonResult = SetSecondButton(Btn_Cancel, secondButtonCaption);
  Btn_Help->setEnabled(HelpTopic > 0);
}

// A window still open from ShowNonModal is closed first, so that exec starts from a hidden form.
// ShownModally is 1 just for the time that exec runs.
int TListBoxF::Execute(const char* caption, const char* label, const char* secondButtonCaption, int helpTopic,
                       ListSelectionCallback callback) {
  if (isVisible()) done(IDCANCEL);
  Prepare(caption, label, secondButtonCaption, helpTopic, callback);
  ShownModally = 1;
  int r = exec();
  ShownModally = 0;
  return r;
}

// Returns at once and so has no result to give; the caller learns of a choice through the callback
// or by asking SelectedIndex.
void TListBoxF::ShowNonModal(const char* caption, const char* label, const char* secondButtonCaption, int helpTopic,
                             ListSelectionCallback callback) {
  if (isVisible()) done(IDCANCEL);
  Prepare(caption, label, secondButtonCaption, helpTopic, callback);
  ShownModally = 0;
  show();
}

// A list can have a current row that is not selected, so both are required. Otherwise the caller's
// default is returned.
int TListBoxF::SelectedIndex(int def) const {
  int row = ListBox1->currentRow();
  return (row >= 0 && ListBox1->currentItem() && ListBox1->currentItem()->isSelected()) ? row : def;
}

QString TListBoxF::SelectedText() const {
  int row = SelectedIndex(-1);
  return row >= 0 ? ListBox1->item(row)->text() : QString();
}

// Bit 2 in the callback's answer asks for the focus to come back to the list: answers 2 and 3 do,
// 1 does not. 5 ticks of 100 ms make about half a second, which leaves time for a window the
// callback opened to settle.
void TListBoxF::ListBox1Click() {
  if (!SelectionCallback) return;
  int index = ListBox1->currentRow();
  if (SelectionCallback(index) & 2) RefocusTicks = 5;
}

// Acts once, on the tick that reaches 0, and not if the window was closed in the meantime.
void TListBoxF::Timer1Timer() {
  if (RefocusTicks <= 0) return;
  if (--RefocusTicks == 0 && isVisible()) {
    activateWindow();
    ListBox1->setFocus();
  }
}

// Nothing here fills CheckListBox or reads its check marks; both are left to the caller, before
// and after Execute.
TCheckListF::TCheckListF(QWidget* parent) : QDialog(parent) {
  setObjectName("CheckListF");
  setWindowTitle("Select Options");
  setMinimumHeight(240);
  setMaximumWidth(340);
  Label1 = Label(this, "Label1");
  SetComponentTag(Label1, TAG_NO_TRANSLATE);
  CheckListBox = new QListWidget(this);
  CheckListBox->setObjectName("CheckListBox");
  CheckListBox->setFont(Monospaced());
  Btn_OK = Button(this, "Btn_OK", "OK");
  Btn_OK->setDefault(true);
  Btn_Cancel = Button(this, "Btn_Cancel", "Cancel");
  Btn_Help = Button(this, "Btn_Help", "&Help");
  auto* v = new QVBoxLayout(this);
  v->addWidget(Label1);
  v->addWidget(CheckListBox, 1);
  v->addLayout(ButtonRow({Btn_OK, Btn_Cancel, Btn_Help}));
  connect(Btn_OK, &QPushButton::clicked, this, [this] { done(IDOK); });
  connect(Btn_Cancel, &QPushButton::clicked, this, [this] { done(IDCANCEL); });
  connect(Btn_Help, &QPushButton::clicked, this, [this] {
    if (HelpTopic > 0) OpenHelpTopic(HelpTopic);
  });
}

int TCheckListF::Execute(const char* caption, const char* label, int helpTopic) {
  setWindowTitle(Text(caption));
  SetOptionalLabel(Label1, label);
  HelpTopic = helpTopic;
  Btn_Help->setEnabled(HelpTopic > 0);
  return exec();
}

TMemoEditForm::TMemoEditForm(QWidget* parent) : QDialog(parent) {
  setObjectName("MemoEditForm");
  setWindowTitle("MemoEdit");
  SetComponentTag(this, TAG_NO_TRANSLATE);
  setMinimumSize(440, 220);
  // Inside the class the plain name means the member, so the helper function of the same name has
  // to be called through the global scope.
  Label = ::Label(this, "Label");
  Label->setFont(Monospaced(20));
  SetComponentTag(Label, TAG_NO_TRANSLATE);
  Editor = new QPlainTextEdit(this);
  Editor->setObjectName("Editor");
  Editor->setFont(Monospaced(20));
  // A scroll bar that is always there keeps the width of the text the same whether or not it
  // overflows.
  Editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Btn_Ok = Button(this, "Btn_Ok", "Ok");
  SetComponentTag(Btn_Ok, TAG_NO_TRANSLATE);
  Btn_Cancel = Button(this, "Btn_Cancel", "Cancel");
  Btn_Help = Button(this, "Btn_Help", "&Help");
  auto* v = new QVBoxLayout(this);
  v->addWidget(Label);
  v->addWidget(Editor, 1);
  v->addLayout(ButtonRow({Btn_Ok, Btn_Cancel, Btn_Help}));
  connect(Btn_Ok, &QPushButton::clicked, this, [this] { done(IDOK); });
  connect(Btn_Cancel, &QPushButton::clicked, this, [this] { done(IDCANCEL); });
  // The topic is read at the time of the click, since ShowMemoDialog sets it anew for each call.
  connect(Btn_Help, &QPushButton::clicked, this, [] {
    if (MemoEditHelpTopic >= 0) OpenHelpTopic(MemoEditHelpTopic);
  });
}

void TMemoEditForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  Btn_Help->setEnabled(MemoEditHelpTopic >= 0);
}

// The text itself does not pass through here: callers put it into MemoEditForm's Editor and read
// it there afterwards. Without a form the result is 0.
int ShowMemoDialog(const char* okCaption, int helpTopic) {
  MemoEditHelpTopic = helpTopic;
  if (!MemoEditForm) return 0;
  // Set on every call, so that the caption of an earlier caller does not stay on the button.
  MemoEditForm->Btn_Ok->setText(okCaption ? QString::fromUtf8(okCaption) : QString("Ok"));
  return MemoEditForm->exec();
}

TComboBoxF::TComboBoxF(QWidget* parent) : QDialog(parent, Qt::Tool) {
  setObjectName("ComboBoxF");
  setWindowTitle("Select XYZ");
  setMinimumSize(320, 240);
  Label1 = Label(this, "Label1");
  SetComponentTag(Label1, TAG_NO_TRANSLATE);
  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName("ComboBox1");
  ComboBox1->setEditable(false);
  TextBelow = Label(this, "TextBelow");
  TextBelow->setWordWrap(true);
  // Lets the user mark and copy the explanation under the combo box.
  TextBelow->setTextInteractionFlags(Qt::TextSelectableByMouse);
  SetComponentTag(TextBelow, TAG_NO_TRANSLATE);
  Btn_OK = Button(this, "Btn_OK", "OK");
  Btn_OK->setDefault(true);
  Btn_Cancel = Button(this, "Btn_Cancel", "Cancel");
  Btn_Help = Button(this, "Btn_Help", "&Help");
  auto* v = new QVBoxLayout(this);
  v->addWidget(Label1);
  v->addWidget(ComboBox1);
  v->addWidget(TextBelow, 1);
  v->addLayout(ButtonRow({Btn_OK, Btn_Cancel, Btn_Help}));
  connect(Btn_OK, &QPushButton::clicked, this, [this] { done(IDOK); });
  connect(Btn_Cancel, &QPushButton::clicked, this, [this] { done(secondButtonResult); });
  connect(Btn_Help, &QPushButton::clicked, this, [this] {
    if (HelpTopic > 0) OpenHelpTopic(HelpTopic);
  });
  // activated is sent for the user's choices, not when the program sets the index, so filling the
  // box does not run the callback. Its answer is not used here, unlike in the list window.
  connect(ComboBox1, &QComboBox::activated, this, [this](int index) {
    if (SelectionCallback) SelectionCallback(index);
  });
}

// ComboBox1 has to be filled before this call, because the number of its entries is looked at
// before the window opens.
int TComboBoxF::Execute(const char* caption, const char* label, const char* textBelow, const char* secondButtonCaption,
                        int helpTopic, ListSelectionCallback callback) {
  setWindowTitle(Text(caption));
  SetOptionalLabel(Label1, label);
  if (textBelow && textBelow[0]) {
    QString t = QString::fromUtf8(textBelow);
    // Brings Windows line ends down to the plain newline that the label breaks at.
    t.replace("\r\n", "\n");
    TextBelow->setText(t);
    TextBelow->setVisible(true);
  } else {
    TextBelow->clear();
    TextBelow->setVisible(false);
  }
  HelpTopic = helpTopic;
  SelectionCallback = callback;
  secondButtonResult = SetSecondButton(Btn_Cancel, secondButtonCaption);
  Btn_Help->setEnabled(HelpTopic > 0);
  // With fewer than two entries there is nothing to choose, so the list does not drop down by
  // itself.
  dropDownWanted = ComboBox1->count() >= 2;
  return exec();
}

void TComboBoxF::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // The zero timer puts the opening off until the event loop runs again, when the window is on the
  // screen and the list can be placed under the box. With ComboBox1 as the context object the call
  // is dropped if the box is deleted first.
  if (dropDownWanted) QTimer::singleShot(0, ComboBox1, [this] { ComboBox1->showPopup(); });
  else ComboBox1->hidePopup();
}

// The index is -1 while nothing is chosen, and the caller's default is returned then.
QString TComboBoxF::SelectedText(const QString& def) const {
  if (ComboBox1->currentIndex() >= 0) return ComboBox1->currentText();
  return def;
}

// Escape and the window's close button arrive at reject, which in QDialog would end with the
// result 0. These overrides give callers the same IDCANCEL as a Cancel button, and for the two
// dialogs with a second caption they keep closing the window distinct from the answer IDYES.
void TStringEditForm::reject() { done(IDCANCEL); }
void TListBoxF::reject() { done(IDCANCEL); }
void TCheckListF::reject() { done(IDCANCEL); }
void TMemoEditForm::reject() { done(IDCANCEL); }
void TComboBoxF::reject() { done(IDCANCEL); }
