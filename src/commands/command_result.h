// What a native command gives back to the page.
#pragma once

#include <string>
#include <variant>

namespace commands {

struct Nothing {};
struct Text {
  std::string value;
};
struct Failure {
  std::string message;
};

// Nothing (the page receives null), a text, or one error text with which the
// page's call fails.
using CommandResult = std::variant<Nothing, Text, Failure>;

}  // namespace commands
