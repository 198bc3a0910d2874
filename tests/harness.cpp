// SPDX-FileCopyrightText: 2026 northbeam maintainers
// SPDX-License-Identifier: MIT

#include "harness.hpp"

#include <algorithm>
#include <bitset>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "funlib.hpp"

namespace {

std::vector<std::string> split_words(const char *s) {
  std::vector<std::string> words;
  std::istringstream in(s != nullptr ? s : "");
  for (std::string w; in >> w;)
    words.push_back(w);
  return words;
}

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

} // namespace

const char *program() {
  const char *other = std::getenv("NB_TEST_PROGRAM");
  return other != nullptr && *other != '\0' ? other : NB_PROGRAM;
}

running start(const request &r) {
  int out[2], in[2];
  if (::pipe(out) != 0 || ::pipe(in) != 0)
    throw std::runtime_error("pipe");
  std::vector<std::string> env = r.env;
  if (r.method != nullptr)
    env.push_back(std::string("REQUEST_METHOD=") + r.method);
  if (r.query != nullptr)
    env.push_back(std::string("QUERY_STRING=") + r.query);
  std::vector<std::string> argv = split_words(std::getenv("NB_TEST_EMULATOR"));
  argv.push_back(program());
  argv.insert(argv.end(), r.args.begin(), r.args.end());

  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[0]);
    ::close(in[1]);
    ::close(out[0]);
    ::close(out[1]);
    if (r.output == request::closed)
      ::close(1);
    // A web server starts its programs with the default SIGPIPE action.
    std::signal(SIGPIPE, SIG_DFL);
    if (r.obey_permissions)
      for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        ::prctl(PR_CAPBSET_DROP, cap); // gone from the program that exec starts

    std::vector<char *> a, e;
    for (auto &s : argv)
      a.push_back(s.data());
    a.push_back(nullptr);
    for (auto &s : env)
      e.push_back(s.data());
    e.push_back(nullptr);
    ::alarm(20); // a hung request fails its test instead of the suite
    ::execve(a[0], a.data(), e.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  if (r.output == request::reader_gone) {
    ::close(out[0]);
    out[0] = -1;
  }
  // Bodies in these tests are small enough for the pipe.
  std::signal(SIGPIPE, SIG_IGN);
  if (!r.body.empty() && ::write(in[1], r.body.data(), r.body.size()) < 0) {
    // the program may refuse the body before reading it
  }
  ::close(in[1]);
  return {pid, out[0]};
}

answer finish(running p) {
  answer a;
  char buf[65536];
  while (p.fd >= 0) {
    ssize_t n = ::read(p.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    a.out.append(buf, static_cast<std::size_t>(n));
  }
  if (p.fd >= 0)
    ::close(p.fd);
  int st = 0;
  while (::waitpid(p.pid, &st, 0) < 0 && errno == EINTR) {
  }
  a.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return a;
}

namespace {

using vars_t = std::map<std::string, std::string>;

std::string golden_path(const std::string &name) {
  return std::string(NB_GOLDEN_DIR "/") + name + ".txt";
}

std::vector<std::string> lines_of(const std::string &name) {
  std::istringstream in(slurp(golden_path(name)));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// A text or {KEY} line as the page has it: "\n" a line feed, each {KEY}
// its value.
std::string filled(const std::string &line, const vars_t &vars, const std::string &name) {
  std::string text;
  for (std::size_t i = 0; i < line.size(); ++i) {
    std::size_t end = line[i] == '{' ? line.find('}', i) : std::string::npos;
    if (line.compare(i, 2, "\\n") == 0) {
      text += '\n';
      ++i;
    } else if (end != std::string::npos) {
      auto it = vars.find(line.substr(i + 1, end - i - 1));
      if (it == vars.end())
        throw std::runtime_error("no value for " + line.substr(i, end - i + 1) + " in " + name);
      text += it->second;
      i = end;
    } else {
      text += line[i];
    }
  }
  return text;
}

// A piece of a golden text: a run of a file's lines of plain text (count
// lines from first), or text the rewrite leaves as it is (no file: a
// filled {KEY} line, or text around the files).
struct piece {
  std::string text;
  std::string file;
  std::size_t first = 0;
  std::size_t count = 0;
};

// The pieces of parts in turn: "@NAME" a golden file, with its includes in
// their place; anything else as it stands.
std::vector<piece> pieces_of(const std::vector<std::string> &parts, const vars_t &vars) {
  std::vector<piece> out;
  for (const std::string &part : parts) {
    if (part.rfind('@', 0) != 0) {
      if (!part.empty())
        out.push_back({part});
      continue;
    }
    const std::string name = part.substr(1);
    std::vector<std::string> lines = lines_of(name);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string &line = lines[i];
      std::size_t key = line.find('{');
      if (line.empty() || line[0] == '#') {
      } else if (line[0] == '@') {
        for (piece &p : pieces_of({line}, vars))
          out.push_back(std::move(p));
      } else if (key != std::string::npos && line.find('}', key) != std::string::npos) {
        if (!filled(line, vars, name).empty())
          out.push_back({filled(line, vars, name)});
      } else if (!out.empty() && out.back().file == name &&
                 out.back().first + out.back().count == i) {
        out.back().text += filled(line, vars, name);
        ++out.back().count;
      } else {
        out.push_back({filled(line, vars, name), name, i, 1});
      }
    }
  }
  return out;
}

std::string text_of(const std::vector<piece> &pieces) {
  std::string text;
  for (const piece &p : pieces)
    text += p.text;
  return text;
}

// Whether text from at reads as pieces from i on, the open ones standing
// for whatever they need (found): each as much as it can take.
bool reads_as(const std::string &text, std::size_t at, const std::vector<piece> &pieces,
              std::size_t i, const std::vector<bool> &open, std::vector<std::string> &found) {
  if (i == pieces.size())
    return at == text.size();
  if (!open[i])
    return text.compare(at, pieces[i].text.size(), pieces[i].text) == 0 &&
           reads_as(text, at + pieces[i].text.size(), pieces, i + 1, open, found);
  const std::string next = i + 1 < pieces.size() ? pieces[i + 1].text : "";
  std::size_t last = text.size() >= next.size() ? text.size() - next.size() : std::string::npos;
  for (std::size_t end = last; end != std::string::npos && end >= at; --end) {
    if (text.compare(end, next.size(), next) != 0)
      continue;
    found[i] = text.substr(at, end - at);
    if (reads_as(text, end, pieces, i + 1, open, found))
      return true;
  }
  return false;
}

// The name of the tag at text[at], such as "TD" or "/form".
std::string tag_name(const std::string &text, std::size_t at) {
  return text.substr(at + 1, std::min(text.find_first_of(" >", at + 1), text.size()) - at - 1);
}

using tag_pairs = std::set<std::pair<std::string, std::string>>;

// Where text breaks into lines: after a line feed, and before a tag (with
// the white space in front of it) that follows a tag where the file breaks
// between two such tags. The pairs are noted from the file when there is
// no file (text lines of it, in turn).
bool breaks_at(const std::string &text, std::size_t i, const tag_pairs &pairs) {
  std::size_t tag = text.find_first_not_of(" \t", i);
  return text[i - 1] == '\n' ||
         (text[i - 1] == '>' && text[i] != '\n' && tag != std::string::npos && text[tag] == '<' &&
          pairs.count({tag_name(text, text.rfind('<', i - 1)), tag_name(text, tag)}) > 0);
}

// A run's lines for its new text: the old lines it still starts and ends
// with, the new text between them broken where the file breaks, and each
// value of vars it shows in quotes as its {KEY}, as the other fields have
// it.
std::vector<std::string> relined(const std::vector<std::string> &old, const std::string &text,
                                 const vars_t &vars, const tag_pairs &pairs) {
  auto plain = [](const std::string &line) { return filled(line, vars_t{}, ""); };
  std::size_t head = 0, from = 0, tail = 0, to = text.size();
  while (head < old.size() && text.compare(from, plain(old[head]).size(), plain(old[head])) == 0)
    from += plain(old[head++]).size();
  while (head + tail < old.size()) {
    const std::string last = plain(old[old.size() - 1 - tail]);
    if (to - from < last.size() || text.compare(to - last.size(), last.size(), last) != 0)
      break;
    to -= last.size();
    ++tail;
  }
  std::vector<std::string> lines(old.begin(), old.begin() + static_cast<long>(head));
  for (std::size_t start = from, i = from + 1; i <= to; ++i) {
    if (i < to && !breaks_at(text, i, pairs))
      continue;
    std::string line;
    for (char c : text.substr(start, i - start))
      line += c == '\n' ? std::string("\\n") : std::string(1, c);
    for (const auto &[key, value] : vars) {
      const std::string quoted = "\"" + value + "\"";
      for (std::size_t at; !value.empty() && (at = line.find(quoted)) != std::string::npos;)
        line.replace(at, quoted.size(), "\"{" + key + "}\"");
    }
    lines.push_back(line);
    start = i;
  }
  lines.insert(lines.end(), old.end() - static_cast<long>(tail), old.end());
  return lines;
}

// Writes file with each of its runs among pieces as found has it.
void rewrite(const std::string &file, const std::vector<piece> &pieces,
             const std::vector<std::string> &found, const vars_t &vars) {
  std::vector<std::string> old = lines_of(file), lines;
  tag_pairs pairs;
  for (std::size_t i = 1; i < old.size(); ++i) {
    std::size_t first = old[i].find_first_not_of(" \t");
    if (!old[i - 1].empty() && std::string("#@").find(old[i - 1][0]) == std::string::npos &&
        old[i - 1].back() == '>' && first != std::string::npos && old[i][first] == '<')
      pairs.insert({tag_name(old[i - 1], old[i - 1].rfind('<')), tag_name(old[i], first)});
  }
  std::size_t next = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].file != file)
      continue;
    lines.insert(lines.end(), old.begin() + static_cast<long>(next),
                 old.begin() + static_cast<long>(pieces[i].first));
    next = pieces[i].first + pieces[i].count;
    std::vector<std::string> run(old.begin() + static_cast<long>(pieces[i].first),
                                 old.begin() + static_cast<long>(next));
    for (const std::string &line : relined(run, found[i], vars, pairs))
      lines.push_back(line);
  }
  lines.insert(lines.end(), old.begin() + static_cast<long>(next), old.end());
  std::ofstream out(golden_path(file), std::ios::binary | std::ios::trunc);
  for (const std::string &line : lines)
    out << line << '\n';
}

} // namespace

std::string golden(const std::string &name, const std::map<std::string, std::string> &vars) {
  return text_of(pieces_of({"@" + name}, vars));
}

void expect_golden(const std::string &observed, const std::vector<std::string> &parts,
                   const std::map<std::string, std::string> &vars) {
  const std::vector<piece> pieces = pieces_of(parts, vars);
  const char *rewriting = std::getenv("NB_REWRITE_GOLDEN");
  if (observed == text_of(pieces) || rewriting == nullptr || std::string(rewriting) != "1") {
    EXPECT_EQ(observed, text_of(pieces));
    return;
  }
  // The fewest of the answer's files whose text can take the difference,
  // no two side by side (which could split it anywhere).
  std::vector<std::string> files;
  for (const piece &p : pieces) {
    if (!p.file.empty() && std::find(files.begin(), files.end(), p.file) == files.end())
      files.push_back(p.file);
  }
  for (std::size_t size = 1; size <= files.size(); ++size) {
    for (unsigned set = 1; set < 1u << files.size(); ++set) {
      std::vector<bool> open(pieces.size());
      bool apart = std::bitset<32>(set).count() == size;
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        auto f = std::find(files.begin(), files.end(), pieces[i].file) - files.begin();
        open[i] = f < static_cast<long>(files.size()) && (set >> f & 1) != 0;
        apart = apart && !(i > 0 && open[i] && open[i - 1]);
      }
      std::vector<std::string> found(pieces.size());
      if (!apart || !reads_as(observed, 0, pieces, 0, open, found))
        continue;
      for (std::size_t f = 0; f < files.size(); ++f) {
        if ((set >> f & 1) != 0)
          rewrite(files[f], pieces, found, vars);
      }
      EXPECT_EQ(observed, text_of(pieces_of(parts, vars))) << "the rewrite does not read back";
      return;
    }
  }
  GTEST_SKIP() << "no set of this answer's golden files takes the change apart: rewrite again "
                  "once the others are, or change a {KEY} line by hand";
}

namespace {

// The document's head and <BODY>, after the CGI header.
std::string document_head() {
  return std::string("<HTML><HEAD><TITLE>") + PAGE_TITLE + "</TITLE></HEAD><BODY>";
}
// What every document opens with: the CGI header, the head and <BODY>.
std::string document_open() { return golden("header") + document_head(); }

} // namespace

std::string shell(const std::string &body) { return document_open() + body + "</BODY></HTML>"; }

std::string wait_answer() { return document_open() + golden("wait"); }

std::vector<std::string> answer_parts(const std::string &page, bool closed) {
  return {"@header", document_head(), "@" + page, closed ? "</BODY></HTML>" : ""};
}

std::map<std::string, std::string> form_vars(const std::map<std::string, std::string> &vars) {
  std::map<std::string, std::string> all = {
      {"OPTIONS", "<OPTION> Static IP Address<OPTION> Dynamic IP Address"}};
  for (const netconf_field &f : netconf_fields) {
    if (f.size > 0)
      all[std::string(f.name)] = std::string(f.value);
  }
  for (const auto &[key, value] : vars)
    all[key] = value;
  return all;
}

std::string form_page(const std::map<std::string, std::string> &vars) {
  return golden("wanlan", form_vars(vars));
}

std::vector<std::string> quoted_settings() {
  std::vector<std::string> names;
  for (const netconf_field &f : netconf_fields) {
    if (&f != &netconf_fields[E_WAN_STATICIP])
      names.emplace_back(f.name);
  }
  return names;
}

std::string scratch_root(const std::string &path) { return std::string(NB_ROOT) + path; }

void put(const std::string &path, const std::string &text, unsigned mode) {
  std::string p = scratch_root(path);
  std::string tmp = p + ".new";
  {
    std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
    o << text;
  }
  ::chmod(tmp.c_str(), mode);
  if (::rename(tmp.c_str(), p.c_str()) != 0)
    throw std::runtime_error("cannot write " + p);
}

std::string get(const std::string &path) {
  std::ifstream in(scratch_root(path), std::ios::binary);
  if (!in)
    return "<missing>";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

namespace {

struct sign_name {
  char sign;
  const char *name;
};

// Signs the rows' descriptions use, by name: two rows differing in a sign
// get two names.
constexpr sign_name sign_names[] = {
    {'%', "pct"},   {'+', "plus"},    {'-', "minus"},  {'&', "amp"},    {';', "semi"},
    {'|', "pipe"},  {'(', "lparen"},  {')', "rparen"}, {'<', "lt"},     {'>', "gt"},
    {'"', "quote"}, {'\'', "apos"},   {'`', "tick"},   {'$', "dollar"}, {'*', "star"},
    {'~', "tilde"}, {'\\', "bslash"}, {'/', "slash"},  {'=', "eq"},     {'.', "dot"},
    {',', "comma"}, {':', "colon"},   {'[', "lbrack"}, {']', "rbrack"}, {'?', "quest"},
    {'#', "hash"},  {'@', "at"},      {'!', "bang"},   {'{', "lbrace"}, {'}', "rbrace"},
    {'^', "caret"}, {'_', "_"},
};

// The name of one byte of a description; "" for none.
std::string byte_name(unsigned char c) {
  if (std::isalnum(c) != 0)
    return std::string(1, static_cast<char>(c));
  if (c == ' ')
    return "_";
  for (const sign_name &s : sign_names) {
    if (s.sign == static_cast<char>(c))
      return std::string("_") + s.name + "_";
  }
  char hex[8];
  std::snprintf(hex, sizeof hex, "_x%02X_", c);
  return hex;
}

} // namespace

std::string row_name(const std::string &what) {
  std::string name;
  for (char c : what) {
    for (char n : byte_name(static_cast<unsigned char>(c))) {
      // One "_" between words, none at either end.
      if (n == '_' && (name.empty() || name.back() == '_'))
        continue;
      name += n;
    }
  }
  while (!name.empty() && name.back() == '_')
    name.pop_back();
  return name;
}

void reset_scratch_root() {
  // The scratch root is a folder of the build, and only it is ever emptied.
  std::string root = NB_ROOT;
  if (root.size() < 6 || root.compare(root.size() - 5, 5, "/root") != 0)
    throw std::runtime_error("not a scratch root: " + root);
  std::string cmd = "chmod -R u+w '" + root + "' 2>/dev/null; rm -rf '" + root + "' && mkdir -p '" +
                    root + "/proc' '" + root + "/sbin' '" + root + "/tmp' '" + root + "/etc'";
  if (std::system(cmd.c_str()) != 0)
    throw std::runtime_error("cannot lay out " + root);
}

std::map<std::string, std::string> lay_sources() {
  const std::string bytes = slurp(program());
  const std::string root = NB_ROOT;
  std::map<std::string, std::string> texts;
  for (const char *folder : {"/proc/", "/sbin/"}) {
    const std::string prefix = root + folder;
    for (std::size_t at = bytes.find(prefix); at != std::string::npos;
         at = bytes.find(prefix, at + 1)) {
      std::string path = std::string(bytes.c_str() + at).substr(root.size()); // to its NUL
      texts[path] = "listed from " + path + "\n";
    }
  }
  for (const auto &[path, text] : texts) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
      ::mkdir(scratch_root(path.substr(0, slash)).c_str(), 0755);
    if (path.rfind("/sbin/", 0) == 0)
      put(path, "#!/bin/sh\necho '" + text.substr(0, text.size() - 1) + "'\n", 0755);
    else
      put(path, text);
  }
  return texts;
}
