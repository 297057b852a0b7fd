// rtf_document.h — reads the RTF that the tool's RTF builder writes (debug/rtf_buffer.h) into a
// QTextDocument, so that rich-text views keep their colours and styles and links become anchors.
// Understood: the header with its font and colour tables, \cfN, \highlightN, \b, \i, \ul and their
// 0 forms, \plain, \par, \tab, \uN with its one replacement character, and the escaped \\, \{, \}.
// Other control words and groups are skipped; text bytes are Windows-1252.
// Rules a caller must know: underlined runs written in link colour (\cf9) become anchors whose
// address is their text. Outside input never crashes the reader; it reads what it can.
#pragma once
#include <string>

class QTextDocument;

void RTF_ReadIntoDocument(const std::string& rtf, QTextDocument* document);
// Only the text, one "\n" per \par.
std::string RTF_PlainText(const std::string& rtf);
