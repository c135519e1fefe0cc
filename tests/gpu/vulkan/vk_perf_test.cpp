// The Vulkan frame-timing ring as JSON: which records are listed, their keys
// in order, and buffers too small for them.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gpu/vulkan/vk_perf.h"

namespace {

// Fills the timing ring by hand, without a GPU: present_frames resets it, sets fields of the
// current record and closes it once per frame. The tests then read the JSON back with plain text
// searches instead of a parser, which works because records are flat and their values unquoted.
const char *const kKeys[18] = {"f",        "qpc",     "wait_us", "acquire_us", "present_us", "alloc",
                               "alloc_kb", "oneshot", "submit",  "sync",       "pack",       "blit",
                               "upload",   "copy",    "geo",     "tex",        "wide",       "wclr"};

// The keys of one "{...}" object in the order they appear.
std::vector<std::string> keys_of(const std::string &obj) {
    std::vector<std::string> keys;
    size_t at = 0;
    while ((at = obj.find('"', at)) != std::string::npos) {
        const size_t end = obj.find('"', at + 1);
        keys.push_back(obj.substr(at + 1, end - at - 1));
        at = end + 1;
    }
    return keys;
}

// Each object ends at the first closing brace, so a nested object would be cut short.
std::vector<std::string> objects_of(const std::string &json) {
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = json.find('{', at)) != std::string::npos) {
        const size_t end = json.find('}', at);
        out.push_back(json.substr(at, end - at + 1));
        at = end + 1;
    }
    return out;
}

// The reset restarts frame numbering at 0, so geo equals the record's "f"; n = 0 leaves the ring
// empty.
void present_frames(int n) {
    vk_perf_reset();
    for (int i = 0; i < n; ++i) {
        s_perf_cur.geo = uint32_t(i);
        // Above 2147483647, so a value printed as signed would come out negative.
        s_perf_cur.wclr = 4000000000u;  // ten digits
        vk_perf_close();
    }
}

TEST(VkPerf, AfterThreeHundredFramesTheLastTenAreListedOldestFirstWithEighteenKeys) {
    present_frames(300);
    std::vector<char> buf(1 << 17);
    const int n = vk_perf_json(buf.data(), buf.size(), 10);
    const std::string json(buf.data());
    EXPECT_EQ(n, int(json.size()));
    ASSERT_EQ(json.front(), '[');
    ASSERT_EQ(json.back(), ']');
    const auto objects = objects_of(json);
    ASSERT_EQ(objects.size(), 10u);
    for (size_t i = 0; i < objects.size(); ++i) {
        const std::string &o = objects[i];
        EXPECT_EQ(o.find(' '), std::string::npos);
        EXPECT_EQ(keys_of(o), std::vector<std::string>(kKeys, kKeys + 18));
        // 300 frames are numbered 0 to 299, so the last ten start at 290. The comma keeps a longer
        // number from matching.
        EXPECT_NE(o.find("{\"f\":" + std::to_string(290 + i) + ","), std::string::npos) << o;
        EXPECT_NE(o.find("\"geo\":" + std::to_string(290 + i) + ","), std::string::npos) << o;
        EXPECT_NE(o.find("\"wclr\":4000000000}"), std::string::npos) << o;
    }
    // With "[" at index 0, the first object's closing brace sits at index size(), so this also
    // rules out padding before it.
    EXPECT_EQ(json.find("},{"), objects[0].size());

    // More asked for than the ring holds: the newest 256.
    vk_perf_json(buf.data(), buf.size(), 1000);
    const auto all = objects_of(buf.data());
    ASSERT_EQ(all.size(), 256u);
    // 300 - 256 = 44 is the oldest frame left.
    EXPECT_EQ(all.front().rfind("{\"f\":44,", 0), 0u) << all.front();
}

TEST(VkPerf, SmallBuffersAreNeverOverrun) {
    present_frames(20);
    struct Case {
        size_t size;
        int max_entries;
    };
    // Under 256 bytes, down to nothing at all; one record is over 200
    // characters with these values.
    for (const Case c : {Case{200, 10}, Case{100, 5}, Case{3, 1}, Case{2, 1}, Case{1, 1}, Case{0, 1}}) {
        // The 64 extra bytes are a guard: the call is told only c.size, so a changed '#' there is
        // an overrun.
        std::vector<char> buf(c.size + 64, '#');
        const int n = vk_perf_json(buf.data(), c.size, c.max_entries);
        for (size_t i = c.size; i < buf.size(); ++i) ASSERT_EQ(buf[i], '#') << "size " << c.size;
        // Without room for a terminator, buf can't be read as a string.
        if (c.size == 0) {
            EXPECT_EQ(n, 0);
            continue;
        }
        const std::string text(buf.data());
        EXPECT_LT(text.size(), c.size);
        EXPECT_EQ(n, int(text.size()));
        // "[]" and its terminator need 3 bytes.
        EXPECT_EQ(text, c.size >= 3 ? "[]" : "") << c.size;
    }
    // A buffer that holds two records but not three gets exactly two.
    std::vector<char> one(600);
    const int len = vk_perf_json(one.data(), one.size(), 1);
    // For records of L characters len is L + 2, so 2 * len = 2L + 4: two records, two brackets,
    // one comma and the terminator.
    std::vector<char> buf(2 * size_t(len) + 8, '#');
    vk_perf_json(buf.data(), 2 * size_t(len), 3);
    EXPECT_EQ(objects_of(buf.data()).size(), 2u);
    EXPECT_EQ(buf[2 * size_t(len)], '#');
}

TEST(VkPerf, NoEntriesOrNoFramesGiveAnEmptyList) {
    present_frames(0);
    char buf[64];
    EXPECT_EQ(vk_perf_json(buf, sizeof buf, 10), 2);
    EXPECT_STREQ(buf, "[]");
    present_frames(5);
    EXPECT_EQ(vk_perf_json(buf, sizeof buf, 0), 2);
    EXPECT_EQ(vk_perf_json(buf, sizeof buf, -3), 2);
}

}  // namespace
