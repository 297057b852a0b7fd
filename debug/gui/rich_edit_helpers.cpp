/*
 * Measures text lines and the desktop scale, and builds help addresses, each function standing
 * alone with no shared state.
 */
#include "debug/gui/rich_edit_helpers.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QScreen>

#include "debug/script_highlight.h"

int RTF_GetHeightOfLineInPixels(const QPlainTextEdit* e, int line) {
  QTextBlock b = e->document()->findBlockByNumber(line < 0 ? 0 : line);
  // Takes the first visual row only, so a wrapped line counts as one row; adding 0.5 rounds, 16.6
  // giving 17.
  if (b.isValid() && b.layout() && b.layout()->lineCount() > 0) return int(b.layout()->lineAt(0).height() + 0.5);
  return QFontMetrics(e->font()).lineSpacing();
}

int RTF_GetHeightOfLineInPixels(const QTextEdit* e, int line) {
  QTextBlock b = e->document()->findBlockByNumber(line < 0 ? 0 : line);
  if (b.isValid() && b.layout() && b.layout()->lineCount() > 0) return int(b.layout()->lineAt(0).height() + 0.5);
  return QFontMetrics(e->font()).lineSpacing();
}

double GetDesktopScaleFactor() {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->devicePixelRatio() : 1.0;
}

QUrl ScriptHelpUrl(const std::string& base, int language, const std::string& word) {
  std::string anchor = word.substr(0, 254);
  for (char& c : anchor)
    if (c == '.') c = '_';
  // Tested after the cut to 254 bytes; "a.b" becomes "a_b" and just passes.
  if (anchor.size() < 3) return QUrl();
  QUrl url(QString::fromStdString(ScriptHelpPage(base, language)));
  // DecodedMode takes the word literally, so a '%' in it is itself encoded.
  url.setFragment(QString::fromLatin1(anchor.c_str()), QUrl::DecodedMode);
  return url;
}
