// Turns the permission manifests and the capability under manifest/ into the
// constant tables of shell/acl/builtin_tables.h.
//
//   acl_codegen --output FILE --capability FILE [--define NAME=VALUE]... NAMESPACE.json...
//
// Any malformed or inconsistent input stops the build with a message naming it.

#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "tools/acl_codegen/manifest_reader.h"
#include "tools/acl_codegen/table_emitter.h"

namespace {

using acl_codegen::InputError;

// Repeated --define of one NAME keeps the last value, because each one assigns into the map.
struct Arguments {
  std::string output{};
  std::string capability{};
  std::map<std::string, std::string> defines{};
  std::vector<std::string> manifests{};
};

Arguments parse_arguments(int argc, char** argv) {
  Arguments arguments;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // Without a following value, an option falls through to the unknown-option branch, so a
    // trailing "--output" throws "unknown option --output".
    const bool has_value = i + 1 < argc;
    if (argument == "--output" && has_value) {
      arguments.output = argv[++i];
    } else if (argument == "--capability" && has_value) {
      arguments.capability = argv[++i];
    } else if (argument == "--define" && has_value) {
      const std::string define = argv[++i];
      // The split is at the first '=', so "A=b=c" defines A as "b=c".
      const auto equals = define.find('=');
      if (equals == std::string::npos) throw InputError("--define needs NAME=VALUE: " + define);
      arguments.defines[define.substr(0, equals)] = define.substr(equals + 1);
    } else if (argument.starts_with("--")) {
      throw InputError("unknown option " + argument);
    } else {
      arguments.manifests.push_back(argument);
    }
  }
  // Output, capability and at least one manifest are all required.
  if (arguments.output.empty() || arguments.capability.empty() || arguments.manifests.empty()) {
    throw InputError("usage: acl_codegen --output FILE --capability FILE [--define N=V]... FILES");
  }
  return arguments;
}

}  // namespace

int main(int argc, char** argv) {
  // Every step throws on bad input, and any std::exception becomes one prefixed line on stderr and
  // exit status 1.
  try {
    const Arguments arguments = parse_arguments(argc, argv);
    const auto manifests = acl_codegen::read_manifests(arguments.manifests);
    const auto capability = acl_codegen::read_capability(arguments.capability, arguments.defines);
    const std::string source = acl_codegen::generate(manifests, capability);
    // The output is opened only after generation succeeded, so a bad input leaves an existing
    // output file untouched.
    std::ofstream out(arguments.output, std::ios::binary | std::ios::trunc);
    out << source;
    // A stream that failed to open is already in a failed state, so this check also catches an
    // unopenable path.
    if (!out.flush()) throw InputError(arguments.output + ": cannot be written");
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "acl_codegen: " << error.what() << "\n";
    return 1;
  }
}
