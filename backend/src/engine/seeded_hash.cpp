/*
 * Implements SipHash-1-3 with fixed initial state, and hashes a seed together with a text. It also
 * sorts colour counts by descending count, breaking ties by that hash. seeded_hash lays out seed,
 * text and a closing 0xFF byte in one buffer, then hashes it with sip_hash_1_3. seeded_count_order
 * hashes each colour once before sorting.
 */
#include "engine/seeded_hash.h"

#include <bit>

namespace ombrilane {

namespace {

struct SipState {
    // The initialisation constants XOR a key of zero, which leaves them as they are.
    std::uint64_t v0 = 0x736f6d6570736575ULL;
    std::uint64_t v1 = 0x646f72616e646f6dULL;
    std::uint64_t v2 = 0x6c7967656e657261ULL;
    std::uint64_t v3 = 0x7465646279746573ULL;

    // One SipRound of add, rotate and XOR steps on the four state words.
    void round() {
        v0 += v1; v1 = std::rotl(v1, 13); v1 ^= v0; v0 = std::rotl(v0, 32);
        v2 += v3; v3 = std::rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = std::rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = std::rotl(v1, 17); v1 ^= v2; v2 = std::rotl(v2, 32);
    }
    // Each 8-byte block gets a single round, which is the "1" of 1-3.
    void absorb(std::uint64_t m) {
        v3 ^= m;
        round();
        v0 ^= m;
    }
    std::uint64_t finish() {
        v2 ^= 0xff;
        round();
        round();
        round();
        return v0 ^ v1 ^ v2 ^ v3;
    }
};

std::uint64_t load_le(const std::uint8_t* p, std::size_t n) {
    std::uint64_t m = 0;
    for (std::size_t i = 0; i < n; ++i) m |= std::uint64_t{p[i]} << (8 * i);
    return m;
}

}  // namespace

std::uint64_t sip_hash_1_3(std::span<const std::uint8_t> message) {
    SipState s;
    // Rounds the size down to whole 8-byte blocks; for example, 17 bytes gives 16.
    const std::size_t whole = message.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8) s.absorb(load_le(message.data() + i, 8));
    // Packs the 0 to 7 leftover bytes little-endian. With none left, load_le reads nothing and
    // yields 0.
    std::uint64_t last = load_le(message.data() + whole, message.size() - whole);
    // The top byte carries the length mod 256. A 7-character colour makes a 16-byte message, so
    // `last` is 16 << 56.
    last |= std::uint64_t{message.size() & 0xff} << 56;
    s.absorb(last);
    return s.finish();
}

std::uint64_t seeded_hash(std::uint64_t seed, std::string_view text) {
    // Colour strings are 7 bytes, so the message nearly always fits on the stack.
    std::uint8_t small[64];
    std::vector<std::uint8_t> large;
    // Eight seed bytes, the text, then one marker byte. For a 7-byte colour that makes 16 bytes.
    const std::size_t length = 8 + text.size() + 1;
    std::uint8_t* message = small;
    // Only messages over 64 bytes, meaning texts over 55 bytes, use the heap.
    if (length > sizeof small) {
        large.resize(length);
        message = large.data();
    }
    for (int i = 0; i < 8; ++i) message[i] = static_cast<std::uint8_t>(seed >> (8 * i));
    for (std::size_t i = 0; i < text.size(); ++i) message[8 + i] = static_cast<std::uint8_t>(text[i]);
    message[length - 1] = 0xFF;
    return sip_hash_1_3(std::span<const std::uint8_t>(message, length));
}

void seeded_count_order(std::vector<ColourCount>& pairs, std::uint64_t seed) {
    struct Keyed {
        std::uint64_t hash;
        ColourCount pair;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(pairs.size());
    // The pairs are moved out here and stay moved-from until the loop below writes them back in
    // sorted order.
    for (auto& p : pairs) keyed.push_back({seeded_hash(seed, p.colour), std::move(p)});
    seeded_count_order(std::span<Keyed>(keyed), [](const Keyed& k) { return k.pair.count; },
                       [](const Keyed& k) { return k.hash; });
    for (std::size_t i = 0; i < pairs.size(); ++i) pairs[i] = std::move(keyed[i].pair);
}

}  // namespace ombrilane
