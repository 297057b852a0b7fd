// web_login_client.h — what a browser does on the terminal's web server, for the harnesses: a login
// with the user password (the session cookie and the page token it gives) and a request of the
// remote-control page with both, on a local address.
#pragma once
#include <string>

struct WebSession {
  std::string address = "127.0.0.1";
  int port = 0;
  std::string cookie;      // "NAME=VALUE" as the login set it
  std::string pageToken;   // the 32 hex digits of the session's pages
};

// Each returns the HTTP status (0 when no answer came within `seconds`); `body` gets the answer's body.
int Web_Login(WebSession& session, const std::string& password, int seconds, std::string* body = nullptr);
// GET PATH?QUERY&token=..., with the session's cookie.
int Web_Request(const WebSession& session, const std::string& path, const std::string& query, int seconds,
                std::string* body);
