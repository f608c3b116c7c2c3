/*
 * Turns the manifest's JSON text into a Release, checking each member's type and reporting the
 * first problem as text, and builds the URL that the manifest is fetched from. The package's url
 * and signature come from the top level, or from the entry keyed by this build's platform when
 * `platforms` is present. Dates are checked by a scanner over fixed offsets. build_architecture is
 * fixed at compile time and feeds both the platform key and the `{{arch}}` placeholder.
 */
#include "shell/services/updater/update_manifest.h"

#include <array>
#include <charconv>

#include "shell/core/json_text.h"

namespace shell::update {
namespace {

using nlohmann::json;

// Reads the text member `key`; nothing when it is absent or null.
Expected<std::optional<std::string>> optional_text(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return Unexpected{std::string("`") + key + "` is not a text"};
  return std::optional<std::string>(it->get<std::string>());
}

// `where` is appended to the missing-member message, e.g. " in `platforms.linux-x86_64`"; a member
// that is present but not text fails with optional_text's message.
Expected<std::string> required_text(const json& object, const char* key, std::string_view where) {
  auto value = optional_text(object, key);
  if (!value) return Unexpected{value.error()};
  if (!*value) return Unexpected{std::string("`") + key + "` is missing" + std::string(where)};
  return **value;
}

struct Package {
  std::string url;
  std::string signature;
};

// A null `platforms` counts as absent, so the top-level url and signature are read. Once
// `platforms` is an object, any top-level ones are ignored.
Expected<Package> package_of(const json& manifest) {
  const auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || platforms->is_null()) {
    auto url = required_text(manifest, "url", "");
    if (!url) return Unexpected{url.error()};
    auto signature = required_text(manifest, "signature", "");
    if (!signature) return Unexpected{signature.error()};
    return Package{*url, *signature};
  }
  if (!platforms->is_object()) return Unexpected{"`platforms` is not an object"};
  const std::string key = platform_key();
  const auto entry = platforms->find(key);
  if (entry == platforms->end()) return Unexpected{"`platforms` has no package for " + key};
  if (!entry->is_object()) return Unexpected{"`platforms." + key + "` is not an object"};
  const std::string where = " in `platforms." + key + "`";
  auto url = required_text(*entry, "url", where);
  if (!url) return Unexpected{url.error()};
  auto signature = required_text(*entry, "signature", where);
  if (!signature) return Unexpected{signature.error()};
  return Package{*url, *signature};
}

// The number of the `count` digits at `at`, or nothing.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
  // Too short a text yields nothing rather than reading past its end; e.g. "2024-05" has no day at
  // offset 8.
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

int days_in_month(int year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

bool is_char(std::string_view text, std::size_t at, std::string_view allowed) {
  return at < text.size() && allowed.find(text[at]) != std::string_view::npos;
}

}  // namespace

std::string_view build_architecture() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return "ppc64le";
#elif defined(__s390x__)
  return "s390x";
#elif defined(__loongarch64)
  return "loongarch64";
#else
#error "name this processor architecture for the update manifest"
#endif
}

std::string platform_key() {
  return "linux-" + std::string(build_architecture());
}

bool is_rfc3339_date_time(std::string_view text) {
  // full-date "T" full-time (RFC 3339, section 5.6); "t" and a space may stand for "T".
  const auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
  const auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return false;
  if (!is_char(text, 4, "-") || !is_char(text, 7, "-") || !is_char(text, 10, "Tt ") ||
      !is_char(text, 13, ":") || !is_char(text, 16, ":")) {
    return false;
  }
  // The month is range-checked before days_in_month runs, since || stops at the first true test
  // and the table has only twelve entries.
  if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month) || *hour > 23 ||
      *minute > 59 || *second > 60) {  // 60: a leap second
    return false;
  }
  std::size_t at = 19;
  // A fraction needs at least one digit and may have any number of them: ".5" and ".000123" pass,
  // a bare "." fails.
  if (is_char(text, at, ".")) {
    const std::size_t first = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == first) return false;
  }
  // "Z" must end the text.
  if (is_char(text, at, "Zz")) return at + 1 == text.size();
  if (!is_char(text, at, "+-")) return false;
  // A numeric offset is exactly "+hh:mm" or "-hh:mm". For "2024-05-01T12:30:00.5+02:00", at is 21,
  // the hour is read at 22, the colon at 24 and the minute at 25, and the length must be 27.
  const auto offset_hour = digits(text, at + 1, 2), offset_minute = digits(text, at + 4, 2);
  return offset_hour && offset_minute && is_char(text, at + 3, ":") && *offset_hour <= 23 &&
         *offset_minute <= 59 && at + 6 == text.size();
}

Expected<Release> parse_manifest(std::string_view text) {
  auto parsed = parse_json_text(text);
  if (!parsed) return Unexpected{"it is " + parsed.error()};
  json manifest = std::move(parsed).value();
  if (!manifest.is_object()) return Unexpected{"it is not a JSON object"};

  // The version is checked first, so a manifest with several faults reports this one.
  auto version_text = required_text(manifest, "version", "");
  if (!version_text) return Unexpected{version_text.error()};
  auto version = SemanticVersion::parse(*version_text);
  if (!version) return Unexpected{"`version` \"" + *version_text + "\" is not a semantic version"};

  auto notes = optional_text(manifest, "notes");
  if (!notes) return Unexpected{notes.error()};
  auto pub_date = optional_text(manifest, "pub_date");
  if (!pub_date) return Unexpected{pub_date.error()};
  // pub_date is only checked: the Release keeps the text as the manifest gave it.
  if (*pub_date && !is_rfc3339_date_time(**pub_date)) {
    return Unexpected{"`pub_date` \"" + **pub_date + "\" is not an RFC 3339 date and time"};
  }

  auto package = package_of(manifest);
  if (!package) return Unexpected{package.error()};
  Release release;
  release.version = std::move(*version);
  release.notes = *notes;
  release.pub_date = *pub_date;
  release.url = package->url;
  release.signature = package->signature;
  // The parsed object is kept whole; UpdaterService compares it to tell one offered release from
  // another.
  release.raw = std::move(manifest);
  return release;
}

std::string endpoint_url(std::string_view endpoint, const SemanticVersion& current) {
  const std::array<std::pair<std::string_view, std::string>, 3> fills = {{
      {"{{current_version}}", current.to_string()},
      {"{{target}}", "linux"},
      {"{{arch}}", std::string(build_architecture())},
  }};
  std::string url(endpoint);
  for (const auto& [placeholder, value] : fills) {
    for (std::size_t at = url.find(placeholder); at != std::string::npos;
         at = url.find(placeholder, at + value.size())) {
      url.replace(at, placeholder.size(), value);
    }
  }
  return url;
}

}  // namespace shell::update
