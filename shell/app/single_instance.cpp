#include "shell/app/single_instance.h"

#include <cctype>
#include <cstdio>
#include <filesystem>

namespace shell {
namespace {

constexpr const char* kApplicationInterface = "org.freedesktop.Application";
constexpr int kDefaultTimeout = -1;

// The bus's answers to RequestName.
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kInQueue = 2;
constexpr guint32 kAlreadyOwner = 4;

constexpr const char* kIntrospection =
    "<node><interface name='org.freedesktop.Application'>"
    "<method name='Activate'><arg type='a{sv}' name='platform_data' direction='in'/></method>"
    "</interface></node>";

// Bus name elements take letters, digits, "_" and "-", and begin with no digit.
std::string bus_name_element(const std::string& text) {
  std::string element;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    element += std::isalnum(byte) || c == '_' || c == '-' ? c : '_';
  }
  if (element.empty() || std::isdigit(static_cast<unsigned char>(element.front()))) {
    element.insert(element.begin(), '_');
  }
  return element;
}

// The folder as the system finds it, so that two spellings of one folder
// (a trailing "/", a link to it) give one name.
std::string folder_key(const std::string& data_dir) {
  std::error_code error;
  auto canonical = std::filesystem::weakly_canonical(data_dir, error);
  return error ? data_dir : canonical.lexically_normal().string();
}

std::string object_path_of(const std::string& name) {
  std::string path = "/" + name;
  for (char& c : path) {
    if (c == '.') c = '/';
    if (c == '-') c = '_';
  }
  return path;
}

RefPtr<GVariant, g_variant_ref, g_variant_unref> call_bus(GDBusConnection* bus, const char* method,
                                                          GVariant* arguments,
                                                          const char* reply_type,
                                                          std::string& error_text) {
  ErrorSlot error;
  auto reply = RefPtr<GVariant, g_variant_ref, g_variant_unref>::adopt(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
      arguments, G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, kDefaultTimeout, nullptr,
      error.out()));
  if (!reply) error_text = error.message();
  return reply;
}

}  // namespace

std::string SingleInstance::bus_name(const std::string& identifier, const std::string& data_dir) {
  std::string name;
  std::size_t start = 0;
  while (start <= identifier.size()) {
    const std::size_t dot = std::min(identifier.find('.', start), identifier.size());
    if (dot > start) name += bus_name_element(identifier.substr(start, dot - start)) + ".";
    start = dot + 1;
  }
  // A bus name has two elements at least.
  if (name.empty()) name = "app.";
  OwnedString hash = OwnedString::adopt(
      g_compute_checksum_for_string(G_CHECKSUM_SHA256, folder_key(data_dir).c_str(), -1));
  // 64 bits of the hash keep the name short; folders of one user do not collide.
  return name + "instance_" + std::string(hash.get(), 16);
}

SingleInstance::SingleInstance(const std::string& identifier, const std::string& data_dir,
                               std::chrono::milliseconds answer_within)
    : name_(bus_name(identifier, data_dir)), object_path_(object_path_of(name_)) {
  ErrorSlot error;
  bus_ = RefPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!bus_) return;  // as every start did before: no bus, no name to share
  claim(answer_within);
}

SingleInstance::~SingleInstance() {
  release();
}

void SingleInstance::claim(std::chrono::milliseconds answer_within) {
  static const GDBusInterfaceVTable vtable{on_method_call, nullptr, nullptr, {}};
  auto node = Owned<GDBusNodeInfo, g_dbus_node_info_unref>::adopt(
      g_dbus_node_info_new_for_xml(kIntrospection, nullptr));
  // In place before the name is ours, so that no start that finds the name
  // finds it unanswered.
  registration_ = g_dbus_connection_register_object(
      bus_.get(), object_path_.c_str(), node.get()->interfaces[0], &vtable, this, nullptr, nullptr);
  std::string error;
  // Without "do not queue": a start that runs alongside waits in line for the
  // name, and owns it once the program before it ends.
  auto reply =
      call_bus(bus_.get(), "RequestName", g_variant_new("(su)", name_.c_str(), 0u), "(u)", error);
  if (!reply) {
    reason_ = "the session bus did not give the name " + name_ + ": " + error;
    return;
  }
  guint32 answer = 0;
  g_variant_get(reply.get(), "(u)", &answer);
  in_line_ = answer == kPrimaryOwner || answer == kInQueue || answer == kAlreadyOwner;
  if (answer == kPrimaryOwner || answer == kAlreadyOwner) {
    role_ = Role::first;
  } else {
    role_ = hand_over(answer_within);
  }
}

// Asks the program that owns the name now, by its own connection's name: if
// it ends meanwhile, the call fails at once rather than reaching this start.
SingleInstance::Role SingleInstance::hand_over(std::chrono::milliseconds answer_within) {
  std::string error;
  auto owner =
      call_bus(bus_.get(), "GetNameOwner", g_variant_new("(s)", name_.c_str()), "(s)", error);
  if (!owner) {
    reason_ = "the program that held " + name_ + " is gone: " + error;
    return Role::alongside;
  }
  const char* unique_name = nullptr;
  g_variant_get(owner.get(), "(&s)", &unique_name);
  // The program that owned the name has ended since: this start owns it now.
  if (g_strcmp0(unique_name, g_dbus_connection_get_unique_name(bus_.get())) == 0) {
    return Role::first;
  }
  GVariantBuilder platform_data;
  g_variant_builder_init(&platform_data, G_VARIANT_TYPE_VARDICT);
  ErrorSlot call_error;
  auto reply = RefPtr<GVariant, g_variant_ref, g_variant_unref>::adopt(g_dbus_connection_call_sync(
      bus_.get(), unique_name, object_path_.c_str(), kApplicationInterface, "Activate",
      g_variant_new("(a{sv})", &platform_data), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
      static_cast<int>(answer_within.count()), nullptr, call_error.out()));
  if (!reply) {
    reason_ = std::string("the program already running did not answer: ") + call_error.message();
    return Role::alongside;
  }
  return Role::handed_over;
}

void SingleInstance::on_method_call(GDBusConnection*, const char*, const char*, const char*,
                                    const char* method, GVariant*,
                                    GDBusMethodInvocation* invocation, gpointer self) {
  auto* instance = static_cast<SingleInstance*>(self);
  if (g_strcmp0(method, "Activate") != 0) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "no method %s", method);
    return;
  }
  try {
    if (instance->activate_) instance->activate_();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "showing the window for another start failed: %s\n", e.what());
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

void SingleInstance::release() {
  activate_ = nullptr;
  if (!bus_) return;
  if (registration_) g_dbus_connection_unregister_object(bus_.get(), registration_);
  registration_ = 0;
  if (in_line_) {
    std::string error;
    call_bus(bus_.get(), "ReleaseName", g_variant_new("(s)", name_.c_str()), "(u)", error);
  }
  in_line_ = false;
}

}  // namespace shell
