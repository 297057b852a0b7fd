// icons_text_tabs.cpp — the Icons and Text Array tabs.
#include "design/pages/gui/icons_text_tabs.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "design/pages/dialog_service.h"
#include "design/pages/icon_editor.h"
#include "design/pages/terminal_text.h"
#include "link/terminal_constants.h"
#include "link/var_helpers.h"
#include "shell/tool_settings.h"
#include "terminal/core/app_data.h"
#include "terminal/core/storage.h"

namespace {
QPushButton* Button(QWidget* owner, QLayout* layout, const char* name, const char* text) {
  auto* b = new QPushButton(text, owner);
  b->setObjectName(name);
  layout->addWidget(b);
  return b;
}
}  // namespace

TIconsTab::TIconsTab(QWidget* parent) : QWidget(parent) {
  setObjectName("TS_IconsContent");
  auto* h = new QHBoxLayout(this);
  SG_IconList = new QTableWidget(this);
  SG_IconList->setObjectName("SG_IconList");
  SG_IconList->setColumnCount(5);
  SG_IconList->setHorizontalHeaderLabels({"Nr", "Name", "Width", "Height", "Type"});
  SG_IconList->setSelectionBehavior(QAbstractItemView::SelectRows);
  h->addWidget(SG_IconList, 1);
  auto* right = new QVBoxLayout;
  Lab_IconName = new QLabel("<icon name>", this);
  right->addWidget(Lab_IconName);
  auto* scroll = new QScrollArea(this);
  Img_IconDisplay = new QLabel(scroll);
  Img_IconDisplay->setObjectName("Img_IconDisplay");
  scroll->setWidget(Img_IconDisplay);
  scroll->setWidgetResizable(false);
  right->addWidget(scroll, 1);
  Ed_IconZoomFactor = new QLineEdit("1", this);
  Ed_IconZoomFactor->setObjectName("Ed_IconZoomFactor");
  right->addWidget(Ed_IconZoomFactor);
  Lab_Mem1 = new QLabel("kByte free (in FLASH)", this);
  Lab_Mem1->setObjectName("Lab_Mem1");
  right->addWidget(Lab_Mem1);
  auto* buttons = new QHBoxLayout;
  QPushButton* invert = Button(this, buttons, "Btn_InvertIcon", "Invert");
  QPushButton* import = Button(this, buttons, "BTN_ImportIcon", "Import");
  QPushButton* exportBmp = Button(this, buttons, "Btn_ExportIcon", "Export");
  QPushButton* insert = Button(this, buttons, "BTN_InsertIcon", "Insert");
  QPushButton* remove = Button(this, buttons, "BTN_DeleteIcon", "Delete");
  Btn_ApplyIconEdits = Button(this, buttons, "Btn_ApplyIconEdits", "Apply");
  Btn_ApplyIconEdits->hide();
  right->addLayout(buttons);
  h->addLayout(right, 1);

  connect(SG_IconList, &QTableWidget::currentCellChanged, this, [this](int row) {
    if (!filling && row >= 0) ShowIconImage(row);
  });
  connect(SG_IconList, &QTableWidget::cellChanged, this, [this](int row, int column) {
    if (!filling && column == 1 && row < STOR_GetIconCount()) Btn_ApplyIconEdits->show();
  });
  connect(Btn_ApplyIconEdits, &QPushButton::clicked, this, [this] {
    Btn_ApplyIconEdits->hide();
    std::vector<std::string> names;
    for (int r = 0; r < SG_IconList->rowCount(); ++r) {
      QTableWidgetItem* item = SG_IconList->item(r, 1);
      char name[MAX_ICON_NAME_LENGTH + 1] = "";
      if (item) Utf8ToTerminalText(item->text().toStdString(), name, sizeof name);
      names.push_back(name);
    }
    Btn_ApplyIconEditsClick(names);
    RefreshIconsTab(1);
  });
  connect(Ed_IconZoomFactor, &QLineEdit::textChanged, this, [this] { ShowIconImage(-1); });
  connect(invert, &QPushButton::clicked, this, [this] {
    if (Btn_InvertIconClick(SelectedIcon())) RefreshIconsTab(0x77);
  });
  connect(remove, &QPushButton::clicked, this, [this] {
    BTN_DeleteIconClick(SelectedIcon());
    RefreshIconsTab(1);
  });
  connect(insert, &QPushButton::clicked, this, [this] {
    BTN_InsertIconClick();
    RefreshIconsTab(1);
  });
  connect(exportBmp, &QPushButton::clicked, this, [this] {
    ExportIconAsBmp(SelectedIcon());
    ShowIconImage(SelectedIcon());
  });
  connect(import, &QPushButton::clicked, this, [this] {
    int type = 0;
    if (TerminalConstants.display_type > 1) {
      int item = 0;
      if (Dialogs().SelectFromList("Import icon as ...", "",
                                   {"monochrome bitmap (1 bit/pixel)", "16-colour bitmap  (4 bit/pixel)",
                                    "256-colour bitmap (8 bit/pixel)", "65k-colour bitmap (16 bit/pixel)", ""},
                                   item) != 1)
        return;
      type = ImportTypeOfChoice(item);
    }
    DialogService::FileRequest request;
    request.title = type > 0 ? "Import colored Icon(s) from Bitmap-File(s)" : "Import monochrome Icon(s) from Bitmap-File(s)";
    request.filter = "Windows Bitmap files (*.bmp *.BMP)";
    request.defaultSuffix = "BMP";
    request.folder = ToolSettings.Icons;
    request.path = "*.bmp";
    if (!Dialogs().ChooseFile(request)) return;
    ImportIconsFromFiles(type, {request.path});
    RefreshIconsTab(0x77);
  });
}

int TIconsTab::SelectedIcon() const { return SG_IconList->currentRow(); }

void TIconsTab::SelectIconCell(int index, int col) {
  if (SG_IconList->rowCount() != STOR_GetIconCount()) RefreshIconsTab(1);
  if (index < 0 || index >= SG_IconList->rowCount() || col < 0 || col >= SG_IconList->columnCount()) return;
  SG_IconList->setCurrentCell(index, col);
  ShowIconImage(index);
  SG_IconList->setFocus();
}

void TIconsTab::RefreshIconsTab(int parts) {
  filling = true;
  if (parts & 1) {
    const int count = STOR_GetIconCount();
    SG_IconList->setRowCount(count);
    for (int i = 0; i < count; ++i) {
      IconHeader* icon = IconByIndex(i);
      if (!icon) continue;
      const QString cells[5] = {QString::number(i), QString::fromStdString(TerminalTextToUtf8(icon->name, MAX_ICON_NAME_LENGTH)),
                                QString::number(icon->width), QString::number(icon->height), QString::number(icon->type)};
      for (int c = 0; c < 5; ++c) SG_IconList->setItem(i, c, new QTableWidgetItem(cells[c]));
    }
    Btn_ApplyIconEdits->hide();
  }
  if ((parts & 4) && SelectedIcon() >= 0) ShowIconImage(SelectedIcon());
  const GeneralSettingsRec& gs = APPL_GeneralSettings();
  Lab_Mem1->setText(QString("~ %1 kByte free (in FLASH)").arg(EstimateFreeMemory(gs.nr_display_pages, gs.nr_text_lines, 0) / 1024));
  filling = false;
}

void TIconsTab::ShowIconImage(int index) {
  if (index >= 0) {
    IconHeader* icon = IconByIndex(index);
    if (icon && IconToBitmap(icon, &IconBitmap))
      Lab_IconName->setText(QString("\"%1\"").arg(QString::fromStdString(TerminalTextToUtf8(icon->name, MAX_ICON_NAME_LENGTH))));
    else
      Lab_IconName->setText("---");
  }
  bool ok = false;
  int zoom = Ed_IconZoomFactor->text().toInt(&ok);
  if (!ok || zoom < 1) zoom = 1;   // a zoom below 1 shows the icon at its own size
  if (zoom > 32) zoom = 32;
  if (IconBitmap.width <= 0 || IconBitmap.height <= 0) return;
  QImage image(IconBitmap.width, IconBitmap.height, QImage::Format_RGB32);
  for (int y = 0; y < IconBitmap.height; ++y)
    for (int x = 0; x < IconBitmap.width; ++x) image.setPixel(x, y, 0xFF000000u | IconBitmap.pixels[size_t(y) * IconBitmap.width + x]);
  const QPixmap pixmap = QPixmap::fromImage(image.scaled(image.width() * zoom, image.height() * zoom));
  Img_IconDisplay->setPixmap(pixmap);
  Img_IconDisplay->resize(pixmap.size());
}

TTextArrayTab::TTextArrayTab(QWidget* parent) : QWidget(parent) {
  setObjectName("TS_TextArrayContent");
  auto* v = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel("Text Array", this));
  QPushButton* exportButton = Button(this, top, "Btn_ExportTextArray", "Export");
  QPushButton* importButton = Button(this, top, "Btn_ImportTextArray", "Import");
  top->addStretch();
  v->addLayout(top);
  SG_TextArray = new QTableWidget(this);
  SG_TextArray->setObjectName("SG_TextArray");
  SG_TextArray->setColumnCount(3);
  SG_TextArray->setHorizontalHeaderLabels({"Index", "Ref Nr", "Text String"});
  SG_TextArray->horizontalHeader()->setStretchLastSection(true);
  v->addWidget(SG_TextArray, 1);
  connect(SG_TextArray, &QTableWidget::cellChanged, this, [this](int row, int column) {
    QTableWidgetItem* item = SG_TextArray->item(row, column);
    SG_TextArraySetEditText(model, column, row + 1, item ? item->text().toStdString() : std::string());
  });
  connect(importButton, &QPushButton::clicked, this, [this] {
    Btn_ImportTextArrayClick(model);
    FillTextArrayGrid(1);
  });
  connect(exportButton, &QPushButton::clicked, this, [this] {
    Btn_ExportTextArrayClick(model);
    FillTextArrayGrid(1);
  });
}

void TTextArrayTab::FillTextArrayGrid(int flags) {
  ::FillTextArrayGrid(flags, model);
  if (!(flags & 1)) return;
  const QSignalBlocker block(SG_TextArray);
  const int rows = static_cast<int>(model.rows.size()) - 1;
  SG_TextArray->setRowCount(rows);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < 3; ++c) SG_TextArray->setItem(r, c, new QTableWidgetItem(QString::fromStdString(model.Cell(c, r + 1))));
}

void AddIconsAndTextArrayTabs(QTabWidget* tabs) {
  auto* icons = new TIconsTab(tabs);
  icons->setObjectName("TS_Icons");
  tabs->addTab(icons, "Icons");
  auto* text = new TTextArrayTab(tabs);
  text->setObjectName("TS_TextArray");
  tabs->addTab(text, "Text Array");
  QObject::connect(tabs, &QTabWidget::currentChanged, icons, [tabs, icons, text] {
    if (tabs->currentWidget() == icons) icons->RefreshIconsTab(0x77);
    if (tabs->currentWidget() == text) text->FillTextArrayGrid(1);
  });
}
