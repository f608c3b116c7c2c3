#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::scope {

// How a glob pattern treats path structure and letter case.
struct GlobOptions {
  // ASCII letters match regardless of case; every other character must be equal.
  bool case_insensitive_ascii = false;
  // "*", "?" and "[...]" never match "/", and "**" as a whole segment matches any
  // number of folders.
  bool literal_separator = false;
  // A "." that begins the text or a name after "/" is matched only by a literal ".".
  bool literal_leading_dot = false;
};

// Options of file-system scope patterns.
inline constexpr GlobOptions kPathGlobOptions{
    .case_insensitive_ascii = true, .literal_separator = true, .literal_leading_dot = true};

// A compiled glob pattern, always matched against the whole text.
//
// Syntax: "?" one character, "*" any run of characters, "[abc]", "[a-z]" and
// "[!abc]" one character of (or not of) a class, "**" (with literal_separator) a
// whole segment matching any number of folders. Special characters are written
// literally as a one-character class: "[*]", "[?]", "[[]", "[]]".
//
// Matching runs a set of pattern positions over the text once, so its cost is
// bounded by text length times pattern length whatever the input.
class Glob {
 public:
  // The compiled pattern, or nothing with `error` set when the pattern is malformed.
  static std::optional<Glob> parse(std::string_view pattern, GlobOptions options,
                                   std::string* error = nullptr);

  Glob(const Glob&);
  Glob(Glob&&) noexcept;
  Glob& operator=(const Glob&);
  Glob& operator=(Glob&&) noexcept;
  ~Glob();

  bool matches(std::string_view text) const;
  const std::string& pattern() const { return pattern_; }

  struct Token;  // defined in glob.cpp

 private:
  Glob(std::string pattern, GlobOptions options, std::vector<Token> tokens);

  std::string pattern_;
  GlobOptions options_;
  std::vector<Token> tokens_;
};

// The pattern that matches `literal` and nothing else (up to letter case when the
// pattern is compiled case-insensitively).
std::string escape_glob(std::string_view literal);

// The literal text of a pattern made only of plain characters and one-character
// escapes; nothing when it holds a wildcard or a malformed class.
std::optional<std::string> unescape_glob(std::string_view pattern);

}  // namespace shell::scope
