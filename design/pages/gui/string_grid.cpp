/*
 * Shows and edits a table of strings whose row 0 holds the column titles, so the grid counts data
 * rows from 1 while Qt's model indexes count them from 0. The model stores the texts and signals
 * changes, the view converts between the two counts, and the delegate passes painting and editing
 * on to optional callbacks. Typed text reaches the model at every keystroke, before the edit is
 * committed. A row dragged by its header moves in the model, while the header returns to its plain
 * order.
 */
#include "design/pages/gui/string_grid.h"

#include <algorithm>

#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>

#include "design/project/project_services.h"
#include "shell/translation.h"

namespace {

// Paints through the grid's owner-draw hook and reports every keystroke of an in-place edit.
class GridDelegate : public QStyledItemDelegate {
public:
  explicit GridDelegate(TStringGrid* grid) : QStyledItemDelegate(grid), grid(grid) {}

  // The hook may decline a cell by returning false, and the standard painting then takes over.
  // Saving and restoring the painter keeps the hook's pen, font or clipping from leaking into
  // other cells.
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    bool selected = option.state & QStyle::State_Selected;
    if (grid->DrawCell) {
      p->save();
      bool painted = grid->DrawCell(p, option.rect, index.column(), index.row() + 1, selected);
      p->restore();
      if (painted) return;
    }
    QStyledItemDelegate::paint(p, option, index);
  }

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
    auto* edit = new QLineEdit(parent);
    edit->setFrame(false);
    int col = index.column(), row = index.row() + 1;
    // textEdited fires for typing but not for setText, so loading the cell's text into the editor
    // calls nothing. Column and row are captured by value and keep naming the cell the editor was
    // opened for. The model already holds the new text when CellEdited runs.
    QObject::connect(edit, &QLineEdit::textEdited, grid, [this, col, row](const QString& text) {
      grid->Model()->SetCell(col, row, text);
      if (grid->CellEdited) grid->CellEdited(col, row, text);
    });
    return edit;
  }

  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    // The base class stores the text first, so CellCommitted receives what the model holds
    // afterwards.
    QStyledItemDelegate::setModelData(editor, model, index);
    if (grid->CellCommitted) grid->CellCommitted(index.column(), index.row() + 1, grid->Cell(index.column(), index.row() + 1));
  }

private:
  TStringGrid* grid;
};

}  // namespace

// The model starts without cells; the grid fills them.
StringGridModel::StringGridModel(QObject* parent) : QAbstractTableModel(parent) {}

int StringGridModel::rowCount(const QModelIndex& parent) const {
  // The title row is not counted: four stored rows give three model rows. A table has no child
  // rows, hence 0 for a valid parent.
  return parent.isValid() ? 0 : (cells.size() > 0 ? static_cast<int>(cells.size()) - 1 : 0);
}

int StringGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : cols; }

QVariant StringGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
  return Cell(index.column(), index.row() + 1);
}

bool StringGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // A cell that takes no typing takes no value from outside either (the view's editor, a paste).
  if (!index.isValid() || role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
  SetCell(index.column(), index.row() + 1, value.toString());
  return true;
}

QVariant StringGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  // The title row keeps the heading as the code wrote it (English, what the tool reads back); the
  // header shows it in the user's language.
  if (orientation == Qt::Horizontal) return QString::fromUtf8(TranslateFromAnyThread(Cell(section, 0).toUtf8().constData()));
  // The row header carries no numbers; its strip serves as the handle for dragging rows.
  return QString();
}

Qt::ItemFlags StringGridModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // One column at most is locked; a readOnlyCol that matches no column leaves all of them
  // editable.
  if (editable && index.isValid() && index.column() != readOnlyCol) f |= Qt::ItemIsEditable;
  return f;
}

// Texts inside the new size survive, and the title row always remains. SetSize(3, 5) gives three
// columns, the titles and four data rows. The model reset makes attached views drop their
// selection and current cell.
void StringGridModel::SetSize(int newCols, int newRows) {
  if (newRows < 1) newRows = 1;
  if (newCols < 0) newCols = 0;
  beginResetModel();
  cols = newCols;
  cells.resize(newRows);
  // Added rows start as empty lists; filling every row to exactly cols entries is what lets Cell
  // and SetCell index by column after checking against cols alone.
  for (QStringList& row : cells) {
    while (row.size() < cols) row.append(QString());
    while (row.size() > cols) row.removeLast();
  }
  endResetModel();
}

QString StringGridModel::Cell(int col, int row) const {
  if (row < 0 || row >= cells.size() || col < 0 || col >= cols) return {};
  return cells[row][col];
}

void StringGridModel::SetCell(int col, int row, const QString& text) {
  if (row < 0 || row >= cells.size() || col < 0 || col >= cols) return;
  // An unchanged text sends no signal, so committing an edit whose keystrokes are already stored
  // does not announce it again.
  if (cells[row][col] == text) return;
  cells[row][col] = text;
  // Titles belong to the header and need its own signal. Stored row 3 is model row 2.
  if (row == 0) emit headerDataChanged(Qt::Horizontal, col, col);
  else emit dataChanged(index(row - 1, col), index(row - 1, col));
}

// Row 0 can neither move nor be displaced. Moving row 1 to 3 turns A, B, C into B, C, A.
void StringGridModel::MoveRow(int from, int to) {
  if (from < 1 || to < 1 || from >= cells.size() || to >= cells.size() || from == to) return;
  beginResetModel();
  cells.move(from, to);
  endResetModel();
}

TStringGrid::TStringGrid(QWidget* parent, const char* name, int cols, int rows)
    : QTableView(parent), gridModel(new StringGridModel(this)) {
  setObjectName(name);
  gridModel->SetSize(cols, rows);
  setModel(gridModel);
  // Model and delegate are children of the grid and are deleted with it.
  setItemDelegate(new GridDelegate(this));
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  verticalHeader()->setFixedWidth(12);
  // Mouse moves arrive even with no button pressed.
  setMouseTracking(true);
  connect(verticalHeader(), &QHeaderView::sectionMoved, this, &TStringGrid::HeaderSectionMoved);
}

int TStringGrid::Row() const {
  QModelIndex i = currentIndex();
  return i.isValid() ? i.row() + 1 : -1;
}

std::vector<int> TStringGrid::SelectedRows() const {
  std::vector<int> rows;
  if (selectionModel())
    for (const QModelIndex& i : selectionModel()->selectedIndexes()) rows.push_back(i.row() + 1);
  // The current cell need not be selected, so its row is added. Sorting comes first because unique
  // removes only neighbouring duplicates: 4, 2, 4 becomes 2, 4.
  if (Row() >= 1) rows.push_back(Row());
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

int TStringGrid::Col() const {
  QModelIndex i = currentIndex();
  return i.isValid() ? i.column() : -1;
}

// The title row cannot be made current; cells outside the grid are ignored.
void TStringGrid::SelectCell(int col, int row) {
  if (row < 1 || row >= RowCount() || col < 0 || col >= ColCount()) return;
  setCurrentIndex(gridModel->index(row - 1, col));
}

// col and row may be null and are written only when a cell is hit.
bool TStringGrid::CellAt(const QPoint& pos, int* col, int* row) const {
  QModelIndex i = indexAt(pos);
  if (!i.isValid()) return false;
  if (col) *col = i.column();
  if (row) *row = i.row() + 1;
  return true;
}

void TStringGrid::SetEditable(bool on) { gridModel->editable = on; }
void TStringGrid::SetColumnReadOnly(int col) { gridModel->readOnlyCol = col; }

void TStringGrid::SetRowsMovable(bool on) { verticalHeader()->setSectionsMovable(on); }

void TStringGrid::HeaderSectionMoved(int, int oldVisual, int newVisual) {
  // Moving the section back below emits sectionMoved again, and the flag stops that second call
  // from moving the row once more.
  if (undoingHeaderMove) return;
  // The header only shows where the row was dropped; the texts move in the model and the header
  // goes back to its plain order.
  undoingHeaderMove = true;
  verticalHeader()->moveSection(newVisual, oldVisual);
  undoingHeaderMove = false;
  // As the header is always put back, visual positions equal model rows. Dragging the third row to
  // the top reports 2 and 0 and becomes MoveRow(3, 1). RowMoved runs after the texts have moved.
  gridModel->MoveRow(oldVisual + 1, newVisual + 1);
  if (RowMoved) RowMoved(oldVisual + 1, newVisual + 1);
}

// Measures ever longer beginnings of the text until one reaches past the point. With characters 7
// pixels wide and x at 16, the widths 7, 14, 21 give index 2. A point behind the text gives -1,
// one in the left margin gives 0.
int TStringGrid::CharIndexAt(const QPoint& pos) const {
  QModelIndex i = indexAt(pos);
  if (!i.isValid()) return -1;
  QString text = gridModel->Cell(i.column(), i.row() + 1);
  int x = pos.x() - visualRect(i).left() - 3;   // the text starts behind the cell's margin
  QFontMetrics fm(font());
  for (int n = 0; n < text.size(); ++n)
    if (fm.horizontalAdvance(text.left(n + 1)) > x) return n;
  return -1;
}

int GetGridCellHintInfo(TStringGrid* grid, const QPoint& pos, int* col, int* row, char word[81], char expression[81],
                        std::string* hint) {
  // All outputs are cleared before the first exit; col and row become -1 when no cell is under the
  // point.
  word[0] = expression[0] = 0;
  if (hint) hint->clear();
  int c = -1, r = -1;
  if (grid) grid->CellAt(pos, &c, &r);
  if (col) *col = c;
  if (row) *row = r;
  if (!grid || r < 0) return 0;
  int at = grid->CharIndexAt(pos);
  QString text = grid->Cell(c, r);
  // The text is passed on as UTF-8, so the character index becomes a byte offset: index 1 in "äb"
  // is byte 2. A -1 for no character is kept.
  int byteAt = at < 0 ? -1 : static_cast<int>(text.left(at).toUtf8().size());
  return GridCellHintInfo(text.toUtf8().constData(), byteAt, word, expression, hint);
}
