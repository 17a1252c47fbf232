/*
 * Checks the seeded hash against a SipHash written out step by step. The reference is first pinned
 * to known SipHash-2-4 results. It is then used to check sip_hash_1_3 on messages of every length
 * from 0 to 40 bytes. Next it checks seeded_hash, whose message is the seed's eight bytes lowest
 * first, then the text, then one 0xFF byte. The ordering tests check that seeded_count_order puts
 * higher counts first, breaks count ties by ascending seeded hash, and keeps items with equal
 * count and hash in their incoming order.
 */
#include "engine/seeded_hash.h"

#include <bit>
#include <gtest/gtest.h>

namespace ombrilane {
namespace {

// The published SipHash with c compression and d finalisation rounds, written plainly
// from the paper, to check the fixed 1-3 variant against.
std::uint64_t reference_siphash(int c, int d, std::uint64_t k0, std::uint64_t k1,
                                const std::vector<std::uint8_t>& m) {
    // The two key halves seed four state words: k0 goes into v0 and v2, k1 into v1 and v3.
    std::uint64_t v0 = k0 ^ 0x736f6d6570736575ULL, v1 = k1 ^ 0x646f72616e646f6dULL;
    std::uint64_t v2 = k0 ^ 0x6c7967656e657261ULL, v3 = k1 ^ 0x7465646279746573ULL;
    // One SipRound: the pairs (v0,v1) and (v2,v3) each add, rotate and xor, then cross over. All
    // arithmetic wraps modulo 2^64 because the words are unsigned.
    auto round = [&] {
        v0 += v1; v1 = std::rotl(v1, 13); v1 ^= v0; v0 = std::rotl(v0, 32);
        v2 += v3; v3 = std::rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = std::rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = std::rotl(v1, 17); v1 ^= v2; v2 = std::rotl(v2, 32);
    };
    std::vector<std::uint8_t> padded = m;
    // Pads to the next multiple of eight and always adds at least one byte. A 7-byte message
    // becomes 8 bytes with 7 in the last byte; an 8-byte message becomes 16 bytes with 8 in byte
    // 15. The length is kept modulo 256.
    padded.resize((m.size() / 8 + 1) * 8, 0);
    padded.back() = static_cast<std::uint8_t>(m.size());
    for (std::size_t i = 0; i < padded.size(); i += 8) {
        std::uint64_t word = 0;
        // Reads each block as a little-endian word, so byte b fills bits 8b to 8b+7.
        for (int b = 0; b < 8; ++b) word |= std::uint64_t{padded[i + b]} << (8 * b);
        // Each word is xored into v3 before the c compression rounds and into v0 after them.
        v3 ^= word;
        for (int r = 0; r < c; ++r) round();
        v0 ^= word;
    }
    // Finalisation xors 0xff into v2, runs d rounds, and folds all four words into the result.
    v2 ^= 0xff;
    for (int r = 0; r < d; ++r) round();
    return v0 ^ v1 ^ v2 ^ v3;
}

// Bytes 0, 1, 2 and so on; the values wrap at 256, but no test here goes past 40 bytes.
std::vector<std::uint8_t> counting_bytes(std::size_t n) {
    std::vector<std::uint8_t> m(n);
    for (std::size_t i = 0; i < n; ++i) m[i] = static_cast<std::uint8_t>(i);
    return m;
}

// The reference is checked on its own before the 1-3 tests rely on it. Lengths 7, 8 and 15 are one
// short of a block, exactly one block, and one short of two blocks.
TEST(ReferenceSipHash, ReproducesPublishedSipHash24Vectors) {
    // Key 00..0f, message 00..n-1, from the SipHash paper's test vectors.
    const std::pair<std::size_t, std::uint64_t> vectors[] = {
        {0, 0x726fdb47dd0e0e31ULL}, {1, 0x74f839c593dc67fdULL}, {2, 0x0d6c8009d9a94f5aULL},
        {3, 0x85676696d7fb7e2dULL}, {7, 0xab0200f58b01d137ULL}, {8, 0x93f5f5799a932462ULL},
        {15, 0xa129ca6149be45e5ULL},
    };
    for (auto [n, expected] : vectors) {
        EXPECT_EQ(reference_siphash(2, 4, 0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL, counting_bytes(n)), expected)
            << n;
    }
}

TEST(SipHash13, MatchesReferenceWithOneAndThreeRounds) {
    // Lengths 0 to 40 make padding of every size from 1 to 8 bytes. Both sides use the zero key.
    for (std::size_t n = 0; n <= 40; ++n) {
        const auto m = counting_bytes(n);
        EXPECT_EQ(sip_hash_1_3(m), reference_siphash(1, 3, 0, 0, m)) << n;
    }
}

TEST(SeededHash, HashesSeedTextAndTerminator) {
    // Values of an independent SipHash-1-3 under the zero key.
    struct Case { std::uint64_t seed; const char* text; std::uint64_t expected; };
    // The all-ones seed makes every seed byte 0xFF. The empty text still hashes nine bytes: the
    // seed and the terminator.
    const Case cases[] = {
        {0, "#000000", 0x2a0ea44bc2ab06fbULL},
        {42, "#FF0000", 0x193c8479860106e5ULL},
        {0xffffffffffffffffULL, "#123ABC", 0x96b2f5ec709297f6ULL},
        {1, "", 0x82707e598a5d5779ULL},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(seeded_hash(c.seed, c.text), c.expected) << c.seed << " " << c.text;
        std::vector<std::uint8_t> m;
        // The seed's bytes go in lowest first, so seed 42 starts the message with 2A followed by
        // seven zero bytes.
        for (int i = 0; i < 8; ++i) m.push_back(static_cast<std::uint8_t>(c.seed >> (8 * i)));
        for (const char* p = c.text; *p; ++p) m.push_back(static_cast<std::uint8_t>(*p));
        // The text ends with a single 0xFF byte, not with a NUL.
        m.push_back(0xFF);
        EXPECT_EQ(seeded_hash(c.seed, c.text), reference_siphash(1, 3, 0, 0, m));
    }
}

TEST(SeededCountOrder, CountDescendingThenHashAscending) {
    const std::uint64_t seed = 7;
    // Three colours share count 3, so only the seeded hash decides their order; the count-9 colour
    // must come first.
    std::vector<ColourCount> pairs = {{"#000000", 3}, {"#242424", 9}, {"#494949", 3}, {"#6D6D6D", 3}};
    seeded_count_order(pairs, seed);
    ASSERT_EQ(pairs.size(), 4u);
    EXPECT_EQ(pairs[0].colour, "#242424");
    // Starting at 2 compares only neighbours among positions 1 to 3, which hold the count-3
    // entries.
    for (std::size_t i = 2; i < pairs.size(); ++i) {
        EXPECT_EQ(pairs[i].count, 3u);
        EXPECT_LT(seeded_hash(seed, pairs[i - 1].colour), seeded_hash(seed, pairs[i].colour));
    }
}

TEST(SeededCountOrder, EqualKeysKeepTheirOrder) {
    std::vector<std::pair<int, int>> items = {{1, 5}, {2, 5}, {3, 6}, {4, 5}};
    // This span overload takes one function for the count and another for the hash. Every hash
    // here is 0, so the count-5 items must keep their given order 1, 2, 4, which shows the sort is
    // stable.
    seeded_count_order(std::span(items), [](auto& i) { return std::uint64_t(i.second); },
                       [](auto&) { return std::uint64_t{0}; });
    EXPECT_EQ(items, (std::vector<std::pair<int, int>>{{3, 6}, {1, 5}, {2, 5}, {4, 5}}));
}

}  // namespace
}  // namespace ombrilane
