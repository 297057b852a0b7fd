// The colour template dialog: shown from the settings, OK parses, Cancel keeps everything.
#include <gtest/gtest.h>

#include <cstring>

#include "design/pages/gui/colour_edit.h"
#include "design/pages/graph_caps.h"
#include "design/pages/gui/graph_func_support_form.h"
#include "design/pages/gui/page_colour_form.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include "shell/gui/tests/gui_test_support.h"
#include "shell/tool_settings.h"

TEST(PageColourForm, ShowsSettingsOkStoresCancelKeeps) {
  int32_t saved[7];
  std::memcpy(saved, ToolSettings.HarmonizedColours, sizeof saved);
  ToolSettings.HarmonizedColours[1] = 12;
  {
    TPageColourForm form;
    form.FormShow();
    EXPECT_EQ(form.UpDowns[1]->Position, 12);
    form.Edits[0]->setText("#707");
    form.Edits[2]->setText("rubbish");
    // A text that is no colour is refused in a box naming the field; no colour is taken and the
    // form stays open for the user to correct it.
    QString told;
    WhenModalShows([&](QWidget* box) {
      for (QLabel* l : box->findChildren<QLabel*>()) told += l->text();
      static_cast<QDialog*>(box)->reject();
    });
    form.Btn_OkClick();
    EXPECT_TRUE(told.contains("Text colour at night: \"rubbish\" is no colour")) << told.toStdString();
    EXPECT_EQ(std::memcmp(ToolSettings.HarmonizedColours + 2, saved + 2, sizeof saved - 2 * sizeof saved[0]), 0);
    EXPECT_EQ(ToolSettings.HarmonizedColours[1], 12);
    EXPECT_EQ(ToolSettings.HarmonizedColours[0], saved[0]);
    form.Edits[2]->setText("");   // empty: the colour stays
    form.Btn_OkClick();
  }
  EXPECT_EQ(ToolSettings.HarmonizedColours[0] & 0x1000000, 0x1000000);
  EXPECT_EQ(ToolSettings.HarmonizedColours[2], saved[2]);
  const int32_t before = ToolSettings.HarmonizedColours[0];
  {
    TPageColourForm form;
    form.FormShow();
    form.Edits[0]->setText("3");
    form.reject();   // Cancel stores nothing
  }
  EXPECT_EQ(ToolSettings.HarmonizedColours[0], before);
  std::memcpy(ToolSettings.HarmonizedColours, saved, sizeof saved);
}

TEST(GraphFuncSupportForm, ShowsAndReadsTheBoxes) {
  GraphCapsView view = GraphCaps_Show(0x0210);
  TGraphFuncSupportForm form;
  form.FormShow(view);
  EXPECT_TRUE(form.Boxes[1]->isChecked());
  EXPECT_FALSE(form.Boxes[0]->isChecked());
  EXPECT_FALSE(form.Chk_UseWidthAndHeightInExtraColumns->isEnabled());
  form.Boxes[5]->setChecked(true);
  form.Read(&view);
  EXPECT_EQ(GraphCaps_Ok(view, 0x0210), 0x1210);
}
