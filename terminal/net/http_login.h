// http_login.h — who may change the simulated terminal through its web server: the two login
// passwords (user and service, kept only as salted hashes), the sessions a correct password starts
// (a random cookie, ended by Logout or after a time without requests; the least recently used one
// makes room for a new one), the delays and the pace after failed logins, and the checks that a
// request comes from the server's own pages (its page token, Origin) under one of its own names (Host).
#pragma once
#include <cstdint>

struct tHttpReq;

constexpr int HTTP_SESSIONS = 4;
constexpr const char* HTTP_SESSION_COOKIE = "vistrel_session";

// Stored form of a password: "s1$" + 32 hex digits of salt + "$" + 64 hex digits of the hash.
// Returns the text length; 0 for an empty password or one above 15 characters, an output too small,
// or no random salt.
int  HttpSrv_MakePasswordHash(const char* password, char* out, int size);
// which: 0 user, 1 service. An empty or malformed stored text leaves that password unset (0).
int  HttpSrv_SetPasswordHash(int which, const char* stored);
int  HttpSrv_SetPassword(int which, const char* password);   // hashes it at once; "" unsets
int  HttpSrv_PasswordConfigured();                          // 1 when at least one is set
int  HttpSrv_CheckPassword(const char* typed);              // 1 when it matches one of them

void HttpSrv_ClearSessions();
void HttpSrv_SetSessionTimeout(uint32_t seconds);           // default 1800
uint32_t HttpSrv_Now();                                     // the server's clock (25 us ticks)
// Looks the request's session cookie up; a live one sets conn->loggedIn and counts as a use.
void HttpSrv_ApplySession(tHttpReq* conn, const char* head, int length);
int  HttpSrv_StartSession(tHttpReq* conn);                  // 1: conn->sessionToken holds the new cookie
void HttpSrv_EndSession(tHttpReq* conn);
int  HttpSrv_SessionCount();

// Failed logins and when a posted password is compared (see http_login.cpp): an address's own
// failures delay it (0.25 s after the first, doubling up to 8 s); addresses with a failure on record
// share one turn that their compared failures slow (up to 1 s between two); an address without one
// is compared at once from a small budget of first tries kept apart from them. A password held back
// is refused at once with the time to try again: the throttle costs the guessers their tries, never
// the server its records.
uint32_t HttpSrv_NoteLoginFailure(const uint8_t address[4], int compared);
void HttpSrv_NoteLoginSuccess(const uint8_t address[4]);
uint32_t HttpSrv_LoginDelayLeft(const uint8_t address[4]);   // ticks of the address's own delay left
uint32_t HttpSrv_LoginTurnLeft();                            // ticks until the repeaters' next turn
// 0 when a password of the address may be compared now (a first try is taken then); else the ticks
// to wait, which the address is told (as whole seconds), and why in *reason: 1 its own failures, 2 the
// tries of others. A new address refused a second time counts as one that failed.
uint32_t HttpSrv_LoginTurn(const uint8_t address[4], int* reason);
int  HttpSrv_PasswordComparisons();   // passwords compared so far (a figure for tests)
int  HttpSrv_LoginFailureState(const uint8_t address[4]);   // -1 after a failed login, else 0

// 0 when the request may go on, else the status to refuse it with: 403 for a POST sent by a page of
// another origin (its Origin header, or a Sec-Fetch-Site of "same-site" or "cross-site": a page of
// another port of the same host sends no Origin with an image or a no-cors request), 421 for a Host
// that is not one of the server's own names. Notes such a page in conn->foreignPage for the GETs
// that change something.
int  HttpSrv_CheckRequestSource(tHttpReq* conn, const char* head, int length);
// A GET that changes something, sent by a page of another origin: refused with 403 (returns 1).
int  HttpSrv_RefuseForeignPage(tHttpReq* conn);
// The answer to a request that needs a login and has no session (403 with a hint where the
// password is set).
int  HttpSrv_AnswerLoginRequired(tHttpReq* conn);
// The page head with the Set-Cookie line of a new or ended session.
const char* HttpSrv_SessionHead(tHttpReq* conn, const char* head);

// Every request that changes something must come from one of the server's own pages: each session
// has a random page token, which its pages put into their links and forms (the query pair
// "token=..."), and which a page of another site cannot read. `target` .. `end`: the request line
// behind the method; sets conn->pageTokenValid for a logged-in request that carries its token.
void HttpSrv_CheckPageToken(tHttpReq* conn, const char* target, const char* end);
// Without the token: answers 403 and returns 1 (nothing of the request is applied).
int  HttpSrv_RefuseWithoutPageToken(tHttpReq* conn);
// The action attribute of a form that posts to `target` ("" = the page itself) with the token.
void HttpSrv_AppendTokenAction(char** cursor, const char* end, const tHttpReq* conn, const char* target);
