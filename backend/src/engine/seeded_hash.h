#pragma once
// The engine's only tie-break: a keyed hash of the seed and a colour string, and the
// order "larger count first, equal counts by smaller hash" built on it.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ombrilane {

// SipHash-1-3 (one round per block, three in the finalisation) under the all-zero key.
std::uint64_t sip_hash_1_3(std::span<const std::uint8_t> message);

// SipHash-1-3 over the seed as 8 little-endian bytes, the bytes of `text`, then 0xFF.
std::uint64_t seeded_hash(std::uint64_t seed, std::string_view text);

struct ColourCount {
    std::string colour;
    std::uint64_t count = 0;
};

// Stable sort: larger count first; equal counts by smaller seeded_hash of the colour.
void seeded_count_order(std::vector<ColourCount>& pairs, std::uint64_t seed);

// The same order over any items, for callers that already hold each item's count and hash
// (the hot loops work on colour ids and hash every colour once).
template <class T, class CountOf, class HashOf>
void seeded_count_order(std::span<T> items, CountOf count_of, HashOf hash_of) {
    std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) {
        const std::uint64_t ca = count_of(a), cb = count_of(b);
        if (ca != cb) return ca > cb;
        return hash_of(a) < hash_of(b);
    });
}

}  // namespace ombrilane
