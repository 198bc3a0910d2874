// SPDX-FileCopyrightText: 2026 northbeam maintainers
// SPDX-License-Identifier: MIT
//
// Runs the built program as the web server does, and reads the expected
// pages from the golden fragment files.
#ifndef NORTHBEAM_TEST_HARNESS_HPP
#define NORTHBEAM_TEST_HARNESS_HPP

#include <map>
#include <string>
#include <vector>

#include "funlib.hpp"

// One request: method, query, extra CGI variables and the POST body.
struct request {
  const char *method = "GET";
  const char *query = nullptr;  // unset when null
  std::vector<std::string> env; // extra NAME=VALUE entries
  std::string body;
  std::vector<std::string> args; // command-line arguments
  // Without the power to pass over file permissions, as root is when it
  // runs the program (a test as another user has none to drop).
  bool obey_permissions = false;
  // Standard output as the web server leaves it: a pipe it reads, closed
  // before the program starts, or a pipe whose reader has gone.
  enum { piped, closed, reader_gone } output = piped;
};

// What a browser sends with a save from the board's own page, served at
// 127.0.0.1:8080: the Host it asked for and the page the form came from;
// and the program's path, as the web server passes it.
inline const std::vector<std::string> own_page = {
    "HTTP_HOST=127.0.0.1:8080",
    "HTTP_REFERER=http://127.0.0.1:8080/cgi-bin/northbeam?rc=1&index_link=Wan+Lan+Setting",
    "SCRIPT_NAME=/cgi-bin/northbeam"};

struct answer {
  std::string out;
  int status = -1; // exit status, or 128+signal
};

// A started request whose answer is still to be read.
struct running {
  int pid = -1;
  int fd = -1;
};

// The program under test: NB_TEST_PROGRAM when set (another build of it,
// for the same scratch root), else the one built beside the tests.
const char *program();
// Starts the program (through the emulator named by NB_TEST_EMULATOR, if
// any) with only the request's environment.
running start(const request &r);
// Reads the whole answer and waits for the program to end.
answer finish(running p);
inline answer run(const request &r) { return finish(start(r)); }

// The golden text of name: fragments one a line, "#" comments, "@file"
// includes, "\n" for a line feed, and {KEY} filled from vars.
std::string golden(const std::string &name, const std::map<std::string, std::string> &vars = {});

// Expects observed to read as the parts in turn: "@NAME" a golden file,
// anything else as it stands. With NB_REWRITE_GOLDEN=1 (the rewrite-golden
// target) a difference is written into the golden files instead: a file's
// comments, includes and {KEY} lines stay, its lines of text follow the
// program, and a new text showing a value of vars in quotes gets its
// {KEY}.
void expect_golden(const std::string &observed, const std::vector<std::string> &parts,
                   const std::map<std::string, std::string> &vars = {});
// The parts of the whole answer that shows the golden page: the CGI header,
// the document's head, the page and, when closed, the document's end (the
// wait page's file holds its own).
std::vector<std::string> answer_parts(const std::string &page, bool closed = true);

// The document shell around body, after the CGI header (golden "header").
std::string shell(const std::string &body);
// The answer to a save that was taken: the wait page in its document, and
// after the document's closing tags the refresh home.
std::string wait_answer();
// The settings form's {KEY}s: every text field at its default from
// netconf_fields, and OPTIONS, the static option first; values named in
// vars (a field's name, or OPTIONS) replace them.
std::map<std::string, std::string> form_vars(const std::map<std::string, std::string> &vars = {});
// The settings form page (no document shell) with form_vars(vars).
std::string form_page(const std::map<std::string, std::string> &vars = {});
// The names of the settings saved as NAME="VALUE", in netconf_fields'
// order: every one but the type selection, which is saved as y or n.
std::vector<std::string> quoted_settings();

// Path below the scratch root, the build's folder that stands in for the
// board's / in the suites (NB_ROOT).
std::string scratch_root(const std::string &path);
// Writes a file of the scratch root (with mode, for stand-in commands).
void put(const std::string &path, const std::string &text, unsigned mode = 0644);
// The scratch root file's text, or "<missing>".
std::string get(const std::string &path);
// Empties the scratch root and lays out its folders.
void reset_scratch_root();
// Lays out every file below /proc and command below /sbin that the program
// under test names (as its own bytes hold them), each showing its own line
// of text, and returns that text by path: a page of a new source finds it
// laid out with no test edit.
std::map<std::string, std::string> lay_sources();

// A row's description as a test name, which CTest can select with -R:
// letters and digits kept, a space as "_", other signs by name ("%" as
// "pct"), other bytes as "x" and two hex digits.
std::string row_name(const std::string &what);

#endif
