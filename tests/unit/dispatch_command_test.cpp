/*
 * Checks dispatch_command, which picks a command by its exact name, decodes the JSON payload into
 * that command's arguments and answers through the invocation's responder, or returns false for a
 * name it does not know. A failed argument is reported as "invalid args `key` for command `name`:
 * reason", and the command does not run. Keys are checked in a fixed order. The call helper
 * collects the answer and hides what the commands print.
 */
#include "src/lib/dispatch_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temporary_directory.h"

namespace lib {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  bool handled = false;
  bool answered = false;
  std::optional<std::string> error;
  nlohmann::json value;
};

// The responder captures out by reference, so only an answer given before dispatch_command returns
// is recorded.
Outcome call(const std::string& command, shell::Payload payload) {
  Outcome out;
  shell::Invocation invocation;
  invocation.command = command;
  invocation.payload = std::move(payload);
  invocation.responder = shell::Responder([&out](shell::Answer a) {
    out.answered = true;
    out.error = a.error;
    // value is filled only when the answer holds JSON; otherwise it stays null.
    if (auto* v = std::get_if<nlohmann::json>(&a.value)) out.value = *v;
  });
  // Hides the "Wrote file to" line that write_file prints.
  testing::internal::CaptureStdout();
  out.handled = dispatch_command(invocation);
  testing::internal::GetCapturedStdout();
  if (!out.handled) {
    // A name it does not know leaves the call for the bridge to answer.
    EXPECT_FALSE(invocation.responder.answered()) << command;
    invocation.responder = {};
  }
  return out;
}

TEST(DispatchCommand, ArgumentErrorsInDecodingOrder) {
  using nlohmann::json;
  struct Case {
    std::string command;
    shell::Payload payload;
    std::string error;
  };
  // Each prefix names the key being decoded. path is read before content, so a write missing both
  // reports path.
  const std::string rf = "invalid args `path` for command `read_file`: ";
  const std::string wf = "invalid args `path` for command `write_file`: ";
  const std::string wc = "invalid args `content` for command `write_file`: ";
  const Case cases[] = {
      {"read_file", json::object(), rf + "command read_file missing required key path"},
      {"read_file", json::array({"/x"}), rf + "command read_file missing required key path"},
      {"read_file", json("not an object"), rf + "command read_file missing required key path"},
      {"read_file", json{{"path", nullptr}}, rf + "invalid type: null, expected a string"},
      {"read_file", json{{"path", 5}}, rf + "invalid type: integer `5`, expected a string"},
      {"read_file", json{{"path", 1.5}},
       rf + "invalid type: floating point `1.5`, expected a string"},
      {"read_file", json{{"path", true}}, rf + "invalid type: boolean `true`, expected a string"},
      {"read_file", json{{"path", json::array()}},
       rf + "invalid type: sequence, expected a string"},
      {"read_file", json{{"path", json::object()}}, rf + "invalid type: map, expected a string"},
      {"read_file", shell::Bytes{1, 2, 3},
       rf +
           "command read_file expected a value for key path but the IPC call used a bytes payload"},
      {"write_file", json::object(), wf + "command write_file missing required key path"},
      {"write_file", json{{"content", "x"}}, wf + "command write_file missing required key path"},
      {"write_file", json{{"path", "/tmp/x"}},
       wc + "command write_file missing required key content"},
      {"write_file", json{{"path", "/tmp/x"}, {"content", 1}},
       wc + "invalid type: integer `1`, expected a string"},
      {"write_file", shell::Bytes{},
       wf + "command write_file expected a value for key path but the IPC call used a bytes "
            "payload"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // Every argument failure is still handled and answered, carrying only an error.
    const auto out = call(c.command, c.payload);
    EXPECT_TRUE(out.handled);
    EXPECT_TRUE(out.answered);
    EXPECT_EQ(out.error, c.error);
  }
}

TEST(DispatchCommand, AnArgumentErrorRunsNothing) {
  const quenby::testing::TemporaryDirectory folder;
  const fs::path target = folder / "untouched";
  call("write_file", nlohmann::json{{"path", target.string()}});
  // A missing content and a null content both fail decoding, so the file is never created.
  call("write_file", nlohmann::json{{"path", target.string()}, {"content", nullptr}});
  EXPECT_FALSE(fs::exists(target));
}

// The C library would cut such a path at the NUL and reach another file.
TEST(DispatchCommand, APathHoldingANulByteIsRefusedAndNothingIsWritten) {
  const quenby::testing::TemporaryDirectory folder;
  const fs::path target = folder / "nul";
  const std::string with_nul = target.string() + std::string(1, '\0') + ".evil";
  const auto wrote = call("write_file", nlohmann::json{{"path", with_nul}, {"content", "x"}});
  EXPECT_EQ(wrote.error, "invalid args `path` for command `write_file`: the path holds a NUL byte");
  EXPECT_FALSE(fs::exists(target));
  // A file now exists at the path before the NUL. A read of the cut path would succeed, so the
  // error proves the whole path was refused.
  std::ofstream(target) << "kept";
  const auto read = call("read_file", nlohmann::json{{"path", with_nul}});
  EXPECT_EQ(read.error, "invalid args `path` for command `read_file`: the path holds a NUL byte");
  EXPECT_TRUE(read.value.is_null());
}

TEST(DispatchCommand, RunsTheCommandsAndPassesTheirResults) {
  const quenby::testing::TemporaryDirectory folder;
  const fs::path file = folder / "show.cogs";
  auto wrote =
      call("write_file", nlohmann::json{{"path", file.string()}, {"content", "{}"}, {"extra", 1}});
  EXPECT_FALSE(wrote.error);
  EXPECT_TRUE(wrote.value.is_null());
  auto read = call("read_file", nlohmann::json{{"path", file.string()}});
  EXPECT_EQ(read.value, "{}");
  fs::remove(file);
  auto missing = call("read_file", nlohmann::json{{"path", file.string()}});
  EXPECT_EQ(missing.error, "Failed to read file: No such file or directory (os error 2)");
  // An empty path fails like a missing file, with the system's own message.
  auto empty = call("read_file", nlohmann::json{{"path", ""}});
  EXPECT_EQ(empty.error, "Failed to read file: No such file or directory (os error 2)");
}

TEST(DispatchCommand, OtherNamesAreLeftToTheBridge) {
  for (const char* name :
       {"Read_File", "READ_FILE", "read_file ", "", "plugin:fs|read_file", "nope"}) {
    EXPECT_FALSE(call(name, nlohmann::json::object()).handled) << name;
  }
}

}  // namespace
}  // namespace lib
