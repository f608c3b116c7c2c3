// The perfect-hash scheme shared by the build-time table generator and the
// run-time look-up: keys are split into buckets by one part of a seeded 64-bit
// hash, and each bucket has a displacement pair that sends its keys to distinct
// slots. A look-up is one hash, one probe and one key comparison.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace shell {

struct Displacement {
  std::uint32_t d1;
  std::uint32_t d2;
};

struct HashParts {
  std::uint32_t bucket;
  std::uint32_t f1;
  std::uint32_t f2;
};

// FNV-1a over the seed and the key, then the splitmix64 finaliser to spread the bits.
constexpr HashParts hash_key(std::uint64_t seed, std::string_view key) {
  std::uint64_t h = 0xcbf29ce484222325ULL ^ seed;
  for (unsigned char c : key) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebULL;
  h ^= h >> 31;
  return {static_cast<std::uint32_t>(h >> 42), static_cast<std::uint32_t>((h >> 21) & 0x1fffff),
          static_cast<std::uint32_t>(h & 0x1fffff)};
}

constexpr std::size_t slot_for(const HashParts& parts, const Displacement& d, std::size_t slots) {
  return (static_cast<std::uint64_t>(parts.f1) * d.d1 + d.d2 + parts.f2) % slots;
}

// A constant map whose entries have a `key` member.
template <typename Entry>
struct PerfectHashMap {
  std::uint64_t seed = 0;
  std::span<const Displacement> displacements;
  std::span<const Entry> entries;

  const Entry* find(std::string_view key) const {
    if (entries.empty() || displacements.empty()) return nullptr;
    const auto parts = hash_key(seed, key);
    const auto& d = displacements[parts.bucket % displacements.size()];
    const Entry& candidate = entries[slot_for(parts, d, entries.size())];
    return candidate.key == key ? &candidate : nullptr;
  }
};

}  // namespace shell
