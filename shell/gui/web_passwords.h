// web_passwords.h — the dialog that sets the web server's two login passwords (user and service).
// Only salted hashes reach the tool settings; the typed texts are dropped at once.
#pragma once

class QWidget;

void SetWebPasswords(QWidget* parent);
