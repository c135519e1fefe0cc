// Lobby JSON: texts from the lobby server, account answers and launch
// records are parsed whole by the JSON library and their fields read by key
// at the top level of one object only (a key inside a nested object or a
// string never stands for the outer one); texts going out are escaped for
// insertion into JSON written with format strings.
#pragma once

#include <stddef.h>

#include <nlohmann/json.hpp>

using LobbyJson = nlohmann::json;

// The deepest nesting of objects and arrays a lobby text may have.
constexpr int kLobbyJsonMaxDepth = 16;

// The whole text as one JSON value. A discarded value (is_discarded()) when
// the text is null, not well-formed or nested deeper than kLobbyJsonMaxDepth;
// why (optional) then names the reason.
LobbyJson lobby_json_parse(const char* text, const char** why = nullptr);

// The member key of obj, or null when obj is not an object or has none.
const LobbyJson* json_member(const LobbyJson& obj, const char* key);

// The member when it is an object (an array), else null.
const LobbyJson* json_get_object(const LobbyJson& obj, const char* key);
const LobbyJson* json_get_array(const LobbyJson& obj, const char* key);

// The string member key, cut to at most cap - 1 bytes without splitting a
// UTF-8 sequence. Returns out, or null: a missing key empties out; a value
// that is not a string leaves out unchanged.
char* json_get_str(const LobbyJson& obj, const char* key, char* out, size_t cap);

// The integer member key; def when it is missing or a number that is not an
// integer within int's range; 0 for a value that is not a number.
int json_get_int(const LobbyJson& obj, const char* key, int def);

// 1 for true, 0 for false, def for anything else or a missing key.
int json_get_bool(const LobbyJson& obj, const char* key, int def);

// Strict string reading for mod package fields: 1 with the value (or an
// empty value for a missing key), 0 with out emptied for anything else (not
// a string, longer than cap - 1, a control character other than newline,
// carriage return and tab).
int json_get_mod_str(const LobbyJson& obj, const char* key, char* out, size_t cap);

// Checks a whole server message: one object whose fields the client reads
// are of the right kind (texts are strings, counts, slots, ports and the
// like integers in their range) wherever they occur. 1 when it may be acted
// on; 0 with a short reason in why (cap bytes) otherwise.
int lobby_message_check(const LobbyJson& doc, char* why, size_t cap);

// Copies src into dst (cap bytes, always terminated when cap > 0) for use
// between double quotes: '"' and '\\' get a backslash, newline, carriage
// return and tab become \n \r \t, other control characters are dropped,
// everything else (UTF-8 included) is copied. Stops before an escape pair
// would reach cap - 2 characters and when cap - 2 characters are written.
void json_escape(const char* src, char* dst, size_t cap);
