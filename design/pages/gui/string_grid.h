// string_grid.h — TStringGrid, the text grid every page tab and project tab builds on: a QTableView
// over a table of texts addressed as (column, row) where row 0 is the title row (shown as the column
// header, never edited or selected) and rows 1.. are the data.
// Hooks, each optional:
// - DrawCell: owner draw of one data cell; return true when it painted the cell, false for the
//   default look (text on the base colour, highlighted when selected).
// - CellEdited: called on every keystroke of an in-place edit with the text so far; the cell
//   already holds that text.
// - CellCommitted: an in-place edit ended with its text taken (Enter, Tab, another cell); the cell
//   holds the text.
// - RowMoved: a data row was dragged by its row header from one row to another (grid rows, 1..);
//   the grid has already moved its texts.
// CellAt maps a position in the grid's viewport to the cell under the pointer.
#pragma once
#include <QAbstractTableModel>
#include <QStringList>
#include <QTableView>
#include <QVector>
#include <functional>
#include <string>
#include <vector>

class StringGridModel : public QAbstractTableModel {
  Q_OBJECT
public:
  explicit StringGridModel(QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;      // data rows (title excluded)
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  void SetSize(int cols, int rows);    // rows including the title row
  int Cols() const { return cols; }
  int Rows() const { return static_cast<int>(cells.size()); }
  QString Cell(int col, int row) const;
  void SetCell(int col, int row, const QString& text);
  void MoveRow(int from, int to);      // grid rows, 1..
  bool editable = true;
  int readOnlyCol = -1;                // a column that shows only (the line numbers the rows stand for)

private:
  int cols = 0;
  QVector<QStringList> cells;          // cells[row][col], row 0 the title
};

class TStringGrid : public QTableView {
  Q_OBJECT
public:
  TStringGrid(QWidget* parent, const char* name, int cols, int rows);

  StringGridModel* Model() const { return gridModel; }
  int ColCount() const { return gridModel->Cols(); }
  int RowCount() const { return gridModel->Rows(); }
  void SetColCount(int cols) { gridModel->SetSize(cols, gridModel->Rows()); }
  void SetRowCount(int rows) { gridModel->SetSize(gridModel->Cols(), rows); }
  QString Cell(int col, int row) const { return gridModel->Cell(col, row); }
  void SetCell(int col, int row, const QString& text) { gridModel->SetCell(col, row, text); }
  int Row() const;                     // selected grid row, -1 none
  std::vector<int> SelectedRows() const;   // every grid row with a selected cell (and the current one), rising
  int Col() const;
  void SelectCell(int col, int row);
  bool CellAt(const QPoint& viewportPos, int* col, int* row) const;
  bool Editing() const { return state() == QAbstractItemView::EditingState; }
  void SetEditable(bool on);
  void SetColumnReadOnly(int col);
  void SetRowsMovable(bool on);

  std::function<bool(QPainter*, const QRect&, int col, int row, bool selected)> DrawCell;
  std::function<void(int col, int row, const QString& text)> CellEdited;
  std::function<void(int col, int row, const QString& text)> CellCommitted;
  std::function<void(int from, int to)> RowMoved;

  // The character of a cell's text under a viewport position, -1 none.
  int CharIndexAt(const QPoint& viewportPos) const;

private:
  StringGridModel* gridModel;
  bool undoingHeaderMove = false;
  void HeaderSectionMoved(int logical, int oldVisual, int newVisual);
};

// The cell under the pointer, the word and expression there (at most 80 characters each) and, when
// the expression's value differs from its text, a hint "expression = value"; 1 with a hint.
int GetGridCellHintInfo(TStringGrid* grid, const QPoint& viewportPos, int* col, int* row, char word[81],
                        char expression[81], std::string* hint);
