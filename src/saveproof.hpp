// SPDX-FileCopyrightText: 2026 northbeam maintainers
// SPDX-License-Identifier: MIT
//
// The save's proof: whether a save request was sent to one of the board's
// own names from the board's own page, and the error log's line when not.
#ifndef NORTHBEAM_SAVEPROOF_HPP
#define NORTHBEAM_SAVEPROOF_HPP

#include <cstddef>

// What a save request tells about where it was sent from and to, as the
// web server passes it (null where a header is absent).
struct save_context {
  const char *host;           // HTTP_HOST: the name and port the browser asked for
  const char *sec_fetch_site; // HTTP_SEC_FETCH_SITE
  const char *origin;         // HTTP_ORIGIN
  const char *referer;        // HTTP_REFERER
  const char *server_port;    // SERVER_PORT: the port when Host has none
  bool https;                 // the request came over TLS
  const char *nodename;       // the board's own name (uname)
  const char *script_name;    // SCRIPT_NAME: the path at which the server runs the program
};

// The save context of this request, from the CGI environment.
save_context request_save_context();

// What the check of a save found: taken, or why it was refused.
enum class save_verdict {
  taken,
  no_host,      // the browser sent no Host
  foreign_host, // the Host is none of the board's names or addresses
  bad_port,     // the server's SERVER_PORT is no port
  no_proof,     // nothing shows that the board's own page sent it
};

// Whether a save may change the board: its Host is one of the board's own
// (its addresses, localhost, its name alone or with a local suffix, a
// build's names, or a line of PATH_BOARD_NAMES; a name may end in one
// dot), and Sec-Fetch-Site, else Origin, else a Referer of the program's
// own page (never at the server's root) shows that it was sent from there.
// Anything unclear refuses.
save_verdict check_save(const save_context &c);

// Room for a refusal line with its NUL: the longest is well below it.
inline constexpr std::size_t REFUSAL_LINE_SIZE = 512;
// The line, ending in a line feed, that tells the server's error log why a
// save was refused ("" for a save taken). What it quotes from the request
// is cut to 80 bytes, with any control, quote, backslash or non-ASCII byte
// as "\xNN", so no request can break or forge a line of the log.
void refusal_line(char (&out)[REFUSAL_LINE_SIZE], save_verdict v, const save_context &c);

#endif
