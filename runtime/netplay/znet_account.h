// Account sign-in with the lobby server. One process-wide account record;
// each job (browser sign-in, session, name change, sign-out) runs on a
// worker thread of its own, one at a time, over plain HTTP/1.1 POSTs to the
// lobby server's host and port. A long-lived account secret is kept in a
// file only the user can read; it never leaves the machine after it was
// received: sessions are obtained by answering a challenge with an HMAC
// proof. Diagnostics start "znet_account: " and never contain the secret
// or the session token.
#pragma once

#include <stddef.h>

// States of znet_account_state().
enum {
    kAccountSignedOut = 0,
    kAccountWorking = 1,
    kAccountSignedIn = 2,
    kAccountError = 3,
};

// http_post's failures (a status 100..599 otherwise).
enum {
    kHttpResolveFailed = -1,
    kHttpConnectFailed = -2,
    kHttpSendFailed = -3,
    kHttpShortAnswer = -4,
    kHttpRequestTooLarge = -5,  // the request does not fit its 2047-byte buffer; nothing is sent
};

// Where the secret file is kept (up to 511 characters); null or empty
// restores the default, "netplay_secret" in the per-user data folder
// ("<data>/tessary/netplay_secret").
void znet_account_set_secret_path(const char* path);

// Where earlier builds kept the secret file ("netplay_secret" beside the
// program by default). A secret found there when the secret path has none
// is moved to the secret path; the old copy is deleted once the new one is
// written. Null or empty restores the default.
void znet_account_set_legacy_secret_path(const char* path);

// Takes the sign-in server's host and port from the lobby URL ("ws://host:
// port/..."; port 8765 when none is given) on every call, and loads the
// secret file on the first call. A "wss://" URL is refused with one line:
// there is no TLS, so sign-in stays off. Returns the number of secrets
// loaded by this call (0 or 1).
int znet_account_init(const char* lobby_url);

// Starts the one automatic session job of the process when a secret is
// stored. Called every launcher frame.
void znet_account_pump();

int znet_account_available();
int znet_account_login_begin();
int znet_account_sign_out();
int znet_account_set_handle(const char* handle);

int znet_account_state();
// Copies of the record's texts, each in a buffer of its own that stays valid
// until the same getter is called again.
const char* znet_account_handle();
const char* znet_account_username();
const char* znet_account_error();
const char* znet_account_session();

// Asks the user's browser to open an http:// or https:// address; 1 when
// asked, 0 for any other address (with one line) or when no browser could
// be started.
int znet_open_url(const char* url);

// Replaces how addresses are opened (xdg-open by default; null restores
// it). The opener returns 1 when the browser was asked.
void znet_account_set_url_opener(int (*opener)(const char* url));

// One HTTP/1.1 POST of a JSON body to path on the sign-in server: the
// status, or a negative failure above. The answer's body goes into out
// (cap bytes, empty when there is none).
int http_post(const char* path, const char* body, char* out, size_t cap);
