/*
 * Lets the user browse folders, preview a page from a gallery or program file, and choose the
 * options for saving a page. A folder picked in the tree fills the file list; a file clicked there
 * or typed by name goes through FileListBox1Click to LoadAndShowPage, which has the Model read the
 * page and then shows its picture and description or a message. Model.busyCount is raised while
 * code changes the page number, so that the spin box does not start a second load. OK only accepts
 * a dialog; the save choices are read through Options().
 */
#include "design/pages/gui/page_gallery_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeView>
#include <QVBoxLayout>

#include "shell/translation.h"

namespace {

template <class T>
T* Named(T* o, const char* name) {
  o->setObjectName(name);
  return o;
}

// The filter box's entries: caption and masks.
struct Filter {
  const char* caption;
  const char* mask;
};
// The caption is translated for display while the mask stays as it is. All files use "*", because
// as a wildcard "*.*" would leave out names without a dot.
constexpr Filter kFilters[] = {{"Terminal Display Pages  (*.pag)", "*.pag"},
                               {"KLV Program Files (*.klv)", "*.klv"},
                               {"RXB Program Files (*.rxb)", "*.rxb"},
                               {"All Files (*.*)", "*"}};

// Enter in the file name edit.
class EnterFilter : public QObject {
public:
  // The form becomes the parent and so owns the filter, which keeps form_ valid for the filter's
  // whole life.
  explicit EnterFilter(TPageGalleryForm* form) : QObject(form), form_(form) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return false;
    int key = static_cast<QKeyEvent*>(e)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    // The key is consumed after this call; passed on, it would reach the dialog, where Enter
    // presses the default button and could close it.
    form_->FileEditKeyPress();
    return true;   // consumed
  }

private:
  TPageGalleryForm* form_;
};

// A QPointer turns null when its form is deleted, for instance along with its parent, so the
// functions at the end of the file then build a new one instead of returning a dead pointer.
QPointer<TPageGalleryForm> TheGalleryForm;
QPointer<TGallerySaveForm> TheSaveForm;

}  // namespace

TPageGalleryForm::TPageGalleryForm(QWidget* parent) : QDialog(parent) {
  setObjectName("PageGalleryForm");
  setWindowTitle(TranslateString("Display Page Gallery"));
  FilterComboBox1 = Named(new QComboBox(this), "FilterComboBox1");
  for (const Filter& f : kFilters) FilterComboBox1->addItem(QString::fromUtf8(TranslateString(f.caption)), QString(f.mask));
  // Folders and files use separate models because each has its own filter, and the file model's
  // root moves with the chosen folder while the tree keeps the whole file system.
  dirs_ = new QFileSystemModel(this);
  dirs_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  dirs_->setRootPath(QDir::rootPath());
  DirectoryListBox1 = Named(new QTreeView(this), "DirectoryListBox1");
  DirectoryListBox1->setModel(dirs_);
  // Column 0 holds the name; size, type and date are hidden.
  for (int c = 1; c < dirs_->columnCount(); ++c) DirectoryListBox1->hideColumn(c);
  DirectoryListBox1->setHeaderHidden(true);
  files_ = new QFileSystemModel(this);
  files_->setFilter(QDir::Files);
  // Files that do not match the mask are hidden instead of shown greyed.
  files_->setNameFilterDisables(false);
  // Set by hand to match the first filter entry, since the filter box's signal is connected only
  // further down.
  files_->setNameFilters({"*.pag"});
  FileEdit = Named(new QLineEdit("*.pag", this), "FileEdit");
  FileEdit->installEventFilter(new EnterFilter(this));
  FileListBox1 = Named(new QListView(this), "FileListBox1");
  FileListBox1->setModel(files_);

  PrevuPanel = Named(new QWidget(this), "PrevuPanel");
  PrevuPanel->setFixedSize(324, 244);
  Image1 = Named(new QLabel(PrevuPanel), "Image1");
  Image1->setGeometry(2, 2, GALLERY_PREVIEW_W, GALLERY_PREVIEW_H);
  Pnl_PageSelector = Named(new QWidget(this), "Pnl_PageSelector");
  UD_PageNr = Named(new QSpinBox(Pnl_PageSelector), "UD_PageNr");
  // A starting range; LoadAndShowPage narrows the upper end to the file's last page.
  UD_PageNr->setRange(0, 150);
  auto* sel = new QHBoxLayout(Pnl_PageSelector);
  sel->setContentsMargins(0, 0, 0, 0);
  sel->addWidget(new QLabel(TranslateString("Page Nr"), Pnl_PageSelector));
  sel->addWidget(UD_PageNr);
  sel->addStretch();
  Mem_Description = Named(new QPlainTextEdit(this), "Mem_Description");
  Mem_Description->setReadOnly(true);
  Mem_Description->setMaximumHeight(100);
  Pnl_Info = Named(new QPushButton(TranslateString("Info"), this), "Pnl_Info");
  Btn_OK = Named(new QPushButton(TranslateString("OK"), this), "Btn_OK");
  Btn_Cancel = Named(new QPushButton(TranslateString("Cancel"), this), "Btn_Cancel");
  Btn_Help = Named(new QPushButton(TranslateString("Help"), this), "Btn_Help");

  auto* left = new QVBoxLayout;
  left->addWidget(FilterComboBox1);
  left->addWidget(DirectoryListBox1, 1);
  left->addWidget(FileEdit);
  left->addWidget(FileListBox1, 1);
  auto* right = new QVBoxLayout;
  right->addWidget(PrevuPanel);
  right->addWidget(Pnl_PageSelector);
  right->addWidget(Mem_Description);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Pnl_Info);
  buttons->addStretch();
  for (QPushButton* b : {Btn_OK, Btn_Cancel, Btn_Help}) buttons->addWidget(b);
  right->addLayout(buttons);
  auto* h = new QHBoxLayout(this);
  h->addLayout(left, 1);
  h->addLayout(right);
  resize(760, 460);

  connect(FilterComboBox1, &QComboBox::currentIndexChanged, this, [this](int i) {
    QString mask = FilterComboBox1->itemData(i).toString();
    files_->setNameFilters({mask});
    FileEdit->setText(mask == "*" ? "*.*" : mask);
  });
  // Selecting a folder calls SetFolder, which may itself select a folder in the tree; the index
  // comparison there ends the circle.
  connect(DirectoryListBox1->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& i) { SetFolder(dirs_->filePath(i)); });
  connect(FileListBox1, &QListView::clicked, this, [this](const QModelIndex& i) { FileListBox1Click(files_->filePath(i)); });
  connect(UD_PageNr, &QSpinBox::valueChanged, this, [this] {
    // Counts only changes made by the user. Raising the counter during the load also silences the
    // signal that setMaximum sends if it has to lower the value.
    if (Model.busyCount > 0) return;
    ++Model.busyCount;
    LoadAndShowPage();
    --Model.busyCount;
  });
  connect(Pnl_Info, &QPushButton::clicked, this, [this] {
    bool valid = false;
    QString text = InfoText(&valid);
    if (valid)
      QMessageBox::information(this, TranslateString("Gallery Page Information"), text);
    else
      QMessageBox::warning(this, TranslateString("Gallery Page Information"), text);
  });
  connect(Btn_OK, &QPushButton::clicked, this, &QDialog::accept);
  connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
  SetFolder(QDir::currentPath());
}

// Points the file list at a folder and moves the tree to it. The file model must get its root path
// first, as the index it returns becomes the root of the list.
void TPageGalleryForm::SetFolder(const QString& folder) {
  QModelIndex root = files_->setRootPath(folder);
  FileListBox1->setRootIndex(root);
  QModelIndex dir = dirs_->index(folder);
  if (dir.isValid() && DirectoryListBox1->currentIndex() != dir) {
    DirectoryListBox1->setCurrentIndex(dir);
    DirectoryListBox1->scrollTo(dir);
  }
}

// Resets the preview, description and page number at each opening, because the form is kept and
// reused. The raised counter stops setValue(0) from loading a page.
void TPageGalleryForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  ++Model.busyCount;
  Model.Show();
  ShowModelPicture();
  Mem_Description->clear();
  UD_PageNr->setValue(0);
  // Each opening starts with the selector at hand, whatever the last one left it as.
  Pnl_PageSelector->show();
  --Model.busyCount;
}

void TPageGalleryForm::ShowModelPicture() {
  // The model's picture is one row after another, so the pixel at x 2 in row 1 is entry
  // GALLERY_PREVIEW_W + 2. Rows are written through scanLine, and the top byte is set to FF as the
  // RGB32 format expects: 00123456 becomes FF123456.
  Bitmap = QImage(GALLERY_PREVIEW_W, GALLERY_PREVIEW_H, QImage::Format_RGB32);
  for (int y = 0; y < GALLERY_PREVIEW_H; ++y) {
    auto* line = reinterpret_cast<QRgb*>(Bitmap.scanLine(y));
    for (int x = 0; x < GALLERY_PREVIEW_W; ++x)
      line[x] = 0xFF000000u | Model.picture[static_cast<size_t>(y) * GALLERY_PREVIEW_W + x];
  }
  Image1->setPixmap(QPixmap::fromImage(Bitmap));
}

void TPageGalleryForm::ShowPreviewMessage(QColor colour, const QString& text) {
  ++Model.busyCount;
  Bitmap = QImage(GALLERY_PREVIEW_W, GALLERY_PREVIEW_H, QImage::Format_RGB32);
  Bitmap.fill(colour);
  if (!text.isEmpty()) {
    // The painter lives only inside this block, so it has finished with Bitmap before the pixmap
    // is made from it.
    QPainter p(&Bitmap);
    // Centres the text: 60 pixels in a bitmap 300 wide start at 120. A text wider than the bitmap
    // starts at 0, so its beginning stays readable.
    int w = p.fontMetrics().horizontalAdvance(text);
    p.drawText(std::max(0, (Bitmap.width() - w) / 2), Bitmap.height() / 2, text);
  }
  Image1->setPixmap(QPixmap::fromImage(Bitmap));
  --Model.busyCount;
}

// Shows the page chosen in UD_PageNr from SelectedFile. Callers raise Model.busyCount first, since
// setMaximum below can change the number and would otherwise start another load from within this
// one.
void TPageGalleryForm::LoadAndShowPage() {
  Mem_Description->clear();
  if (SelectedFile.isEmpty()) {
    // Without a file there is no page to go to: the number goes back to 0 and the preview says why.
    Model.pageValid = false;
    ++Model.busyCount;
    UD_PageNr->setValue(0);
    --Model.busyCount;
    ShowPreviewMessage(QColor(0x80, 0x80, 0x80), TranslateString("No file chosen"));
    return;
  }
  int count = Model.LoadAndShowPage(SelectedFile.toStdString(), UD_PageNr->value());
  if (!Model.pageValid) {
    // Without a valid page there is nothing to step through; the selector returns with the next
    // page that loads or when the dialog is opened again.
    Pnl_PageSelector->hide();
    ShowPreviewMessage(QColor(0x80, 0x80, 0x80), QString::fromStdString(Model.message));
    return;
  }
  // Page numbers start at 0, so a file with 12 pages allows 0 to 11.
  UD_PageNr->setMaximum(count - 1);
  Pnl_PageSelector->setVisible(Model.pageSelectorShown);
  ShowModelPicture();
  for (const std::string& line : Model.description) Mem_Description->appendPlainText(QString::fromStdString(line));
  // Appending can leave the view at the end; this brings the first line back into sight.
  Mem_Description->moveCursor(QTextCursor::Start);
}

// A new file starts at page 0, which fits its range whatever the previous file's maximum was. The
// counter holds back the signal of setValue, so the page is loaded once, by the direct call.
void TPageGalleryForm::FileListBox1Click(const QString& path) {
  ++Model.busyCount;
  SelectedFile = path;
  UD_PageNr->setValue(0);
  LoadAndShowPage();
  --Model.busyCount;
}

// Tries the typed text as a folder, then as a mask, then as a file, and shows a message if none
// fits.
void TPageGalleryForm::FileEditKeyPress() {
  QString text = FileEdit->text().trimmed();
  QFileInfo info(text);
  // A relative name is taken from the folder on show, not from the program's working directory.
  if (info.isRelative()) info = QFileInfo(QDir(files_->rootPath()), text);
  if (info.isDir()) {
    SetFolder(info.absoluteFilePath());
    return;
  }
  if (text.contains('*') || text.contains('?')) {
    SetFolder(info.absolutePath());
    files_->setNameFilters({info.fileName() == "*.*" ? QString("*") : info.fileName()});
    return;
  }
  if (info.isFile()) {
    SetFolder(info.absolutePath());
    // Setting the current index does not emit clicked, so the click handler is called directly
    // afterwards.
    FileListBox1->setCurrentIndex(files_->index(info.absoluteFilePath()));
    FileListBox1Click(info.absoluteFilePath());
    return;
  }
  Model.pageValid = false;
  Mem_Description->clear();
  ShowPreviewMessage(QColor(0x80, 0x80, 0x80), TranslateString("File not found"));
}

QString TPageGalleryForm::InfoText(bool* valid) const {
  std::string text;
  *valid = Model.InfoText(&text);
  // The model's text has Windows line ends; the message box needs plain line feeds.
  return QString::fromStdString(text).replace("\r\n", "\n");
}

TGallerySaveForm::TGallerySaveForm(QWidget* parent) : QDialog(parent) {
  setObjectName("GallerySaveForm");
  setWindowTitle(TranslateString("Prepare Display Page for saving in Gallery"));
  auto* group = new QGroupBox(TranslateString("Options for saving a display page in the gallery"), this);
  Chk_RemoveMenuLinks = Named(new QCheckBox(TranslateString("remove menu links when saving"), group), "Chk_RemoveMenuLinks");
  Chk_RemoveVariableReferences =
      Named(new QCheckBox(TranslateString("remove variable references when saving"), group), "Chk_RemoveVariableReferences");
  Chk_MustLoadToThisArrayIndex = Named(new QCheckBox(TranslateString("this page MUST be loaded to its original index"), group),
                                       "Chk_MustLoadToThisArrayIndex");
  auto* g = new QVBoxLayout(group);
  for (QCheckBox* c : {Chk_RemoveMenuLinks, Chk_RemoveVariableReferences, Chk_MustLoadToThisArrayIndex}) g->addWidget(c);
  Memo1 = Named(new QPlainTextEdit(this), "Memo1");
  Btn_OK = Named(new QPushButton(TranslateString("OK"), this), "Btn_OK");
  Btn_Cancel = Named(new QPushButton(TranslateString("Cancel"), this), "Btn_Cancel");
  Btn_Help = Named(new QPushButton(TranslateString("Help"), this), "Btn_Help");
  auto* v = new QVBoxLayout(this);
  v->addWidget(group);
  v->addWidget(new QLabel(TranslateString("Description (will appear on gallery selection screen, max 4 lines)"), this));
  v->addWidget(Memo1, 1);
  auto* b = new QHBoxLayout;
  b->addStretch();
  for (QPushButton* p : {Btn_OK, Btn_Cancel, Btn_Help}) b->addWidget(p);
  v->addLayout(b);
  connect(Btn_OK, &QPushButton::clicked, this, &QDialog::accept);
  connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
  resize(460, 320);
}

void TGallerySaveForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // The focus goes to the description at each opening, so the user can type at once.
  Memo1->setFocus();
}

GallerySaveOptions TGallerySaveForm::Options() const {
  GallerySaveOptions o;
  o.removeMenuLinks = Chk_RemoveMenuLinks->isChecked();
  o.removeVariableReferences = Chk_RemoveVariableReferences->isChecked();
  o.mustLoadToThisArrayIndex = Chk_MustLoadToThisArrayIndex->isChecked();
  // The text goes through GalleryDescriptionLines, which turns the one block into the lines stored
  // with the page.
  o.description = GalleryDescriptionLines(Memo1->toPlainText().toStdString());
  return o;
}

// Creates the form at the first call and returns the same one afterwards, so its folder and filter
// are kept between openings. The parent counts only when a form is created.
TPageGalleryForm* PageGalleryForm(QWidget* parent) {
  if (!TheGalleryForm) TheGalleryForm = new TPageGalleryForm(parent);
  return TheGalleryForm;
}

// Works like PageGalleryForm; since the form is reused, ticked options and text remain from the
// last time.
TGallerySaveForm* GallerySaveForm(QWidget* parent) {
  if (!TheSaveForm) TheSaveForm = new TGallerySaveForm(parent);
  return TheSaveForm;
}
