// file_dialog_columns.h — the file dialogs' detail view shows its columns whole: size, type and date
// take the room their texts need, the name the rest, and a dialog that opens too narrow for that is
// made wider (the window placement keeps it on the screen).
#pragma once

class QTreeView;

// Fits the columns of one file list to its current rows; returns the width the list would need
// to show them and a name column of a useful width.
int FitFileListColumns(QTreeView* list);

// From now on every file dialog of the tool fits its columns when it shows and whenever it has
// read a folder.
void FileDialogColumns_Install();
