// qt_dialog_service.h — the window side of DialogService (design/pages/dialog_service.h): message
// boxes through ShowMsgBox, the one-line and number questions and the list pick through the shell's
// common dialogs, files through the Qt file dialogs. The main window installs one at start.
#pragma once
#include "design/pages/dialog_service.h"

class QtDialogService : public DialogService {
public:
  int EditString(const char* caption, const char* label1, const char* label2, std::string& text, int maxLength,
                 int helpTopic = -1) override;
  int EditNumberInRange(const char* caption, const char* label1, const char* label2, int& value, int lo, int hi,
                        int helpTopic = -1) override;
  int EditNumberChecked(const char* caption, const char* label1, const char* label2, int& value,
                        const char* checkCaption, bool& checked, int helpTopic = -1, int lo = INT32_MIN,
                        int hi = INT32_MAX) override;
  int SelectFromList(const char* caption, const char* label, const std::vector<std::string>& items, int& index,
                     int helpTopic = -1) override;
  bool OpenFileName(const char* caption, const char* filter, std::string& path) override;
  bool SaveFileName(const char* caption, const char* filter, std::string& path) override;
  bool ChooseFile(FileRequest& request) override;
  int CheckList(const char* caption, const char* label, const std::vector<std::string>& items,
                std::vector<bool>& checked, int helpTopic = -1) override;
  int EditElementInDialog(const char* kind, int page, int line) override;   // text, button and icon
};
