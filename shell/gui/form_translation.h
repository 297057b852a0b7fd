// form_translation.h — translating whole windows: every control's caption, every grid's column
// headings, and with Tag bit 8 its list items and hint. A control whose Tag has bit 16 (and all it
// holds) is never translated. Texts not found are shown with one leading '_' (in test mode: coloured
// or italic, and logged as dictionary rows to be filled in); a heading not found shows as it is.
#pragma once
class QObject;
class QWidget;
class QString;

constexpr int TAG_NO_TRANSLATE = 16, TAG_TRANSLATE_ITEMS = 8;

int  ComponentTag(const QObject* component);      // the "Tag" property, 0 when not set
void SetComponentTag(QObject* component, int tag);

void TranslateComponent(const QString& ownerName, QObject* component);
void TranslateForm(QWidget* form);
// Qt's own dialogs and buttons (file, colour and font dialogs, standard buttons) in the user's language
// through the translations that come with Qt; English without them (told once in the log).
void ApplyQtTranslations();
// From now on a window that shows without ever having been translated is translated from English
// first (a dialog made after the last language run). Installed after the window placement, so that
// a window is placed with its translated texts.
void FormTranslation_Install();
void TranslateAllForms();   // also applies Qt's translations for the current language
void ReportUntranslatedText(const QString& ownerName, const QObject* component);
