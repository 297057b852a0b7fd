// graph_func_support_form.h — TGraphFuncSupportForm, "Supported graphic functions": the capability
// bits of the terminal constant graph_funcs_s (design/pages/graph_caps.h holds the logic).
#pragma once
#include <QDialog>

class QCheckBox;
struct GraphCapsView;

class TGraphFuncSupportForm : public QDialog {
  Q_OBJECT
public:
  explicit TGraphFuncSupportForm(QWidget* parent = nullptr);
  QCheckBox* Boxes[6];
  QCheckBox* Chk_UseWidthAndHeightInExtraColumns;
  void FormShow(const GraphCapsView& view);
  void Read(GraphCapsView* view) const;
};

// Installs the window as the dialog ExecGraphicCapabilitiesDialog opens.
void InstallGraphFuncSupportForm();
