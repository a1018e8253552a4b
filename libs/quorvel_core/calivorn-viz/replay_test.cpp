/*
 * Feeds small plot-command streams through the parser and the replay and checks the scene that
 * comes out, then checks the min/max reduction directly on plain vectors. Most cases go through
 * `replay_text`, which joins parsing and replay, so a failed expectation can come from either
 * stage. The replay cases lean on command order: which axes a line, title or legend lands on
 * depends on what came before it. The reduction cases pick sizes whose bucket width is easy to
 * work out by hand.
 */
#include "quorvel_core/calivorn-viz/replay.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace calivorn_viz::replay {
namespace {

// A parse failure is recorded without stopping the test, and an empty command list is replayed
// instead, so the caller's later checks still run against a usable scene.
TzfScene replay_text(std::string_view text) {
    auto commands = parse_tzf_commands(text);
    EXPECT_TRUE(commands) << (commands ? "" : commands.error().to_string());
    return replay_tzf_commands(commands ? *commands : std::vector<TzfCommand>{});
}

TEST(Replay, StartSceneAndAxesTargets) {
    // An empty stream still yields one default axes, which is why drawing commands need no "axes"
    // command before them.
    TzfScene empty = replay_text("");
    EXPECT_EQ(empty.version, "tzf-scene-v1");
    EXPECT_EQ(empty.width, 640);
    EXPECT_EQ(empty.height, 480);
    EXPECT_EQ(empty.dpi, 96);
    ASSERT_EQ(empty.axes.size(), 1u);
    EXPECT_EQ(empty.axes[0], TzfAxes{});
    EXPECT_EQ(empty.axes[0].position, (NumberQuad{{0.1, 0.1, 0.8, 0.8}}));

    // The first line and legend fall on the starting axes. The first title comes before any "axes"
    // command and becomes the scene title; the one after it names the new axes. The figure command
    // changes the width alone, leaving the height at 480 and the earlier axes in place.
    TzfScene s = replay_text(R"({"cmd":"line","x":[1],"y":[1]}
{"cmd":"title","text":"fig","font_size":20,"color":"red"}
{"cmd":"legend"}
{"cmd":"figure","width":800,"id":3}
{"cmd":"axes","xlabel":"t","box_on":true,"aspect_ratio":2,"grid":"minor","xscale":"log"}
{"cmd":"title","text":"ax","font_size":9}
{"cmd":"hold","mode":"off"}
{"cmd":"line","x":[2],"y":[2]})");
    EXPECT_EQ(s.width, 800);
    EXPECT_EQ(s.height, 480);
    ASSERT_EQ(s.axes.size(), 2u);
    EXPECT_EQ(s.axes[0].elements.size(), 1u);
    // No element of the first axes has a label, so its legend command leaves the legend unset
    // instead of storing an empty one.
    EXPECT_FALSE(s.axes[0].legend);
    EXPECT_EQ(s.title, (TextElement{"fig", Color{"red"}, 20.0}));
    const TzfAxes& a = s.axes[1];
    EXPECT_EQ(a.elements.size(), 1u);
    EXPECT_EQ(a.title, "ax");
    EXPECT_EQ(a.xlabel, "t");
    EXPECT_TRUE(a.box_on);
    EXPECT_EQ(a.aspect_ratio, AspectRatio{2});
    EXPECT_EQ(a.grid, "minor");
    EXPECT_EQ(a.xscale, TzfAxisScale::Log);
    EXPECT_EQ(a.yscale, TzfAxisScale::Linear);
}

TEST(Replay, StreamingReplayMatchesParseThenReplay) {
    const std::string text =
        "{\"cmd\":\"axes\"}\n[\"line\",[1,2],[3,4],null,null,null,null,null,null,\"a\"]\n{\"cmd\":\"legend\"}\n";
    auto streamed = replay_tzf_text(text);
    ASSERT_TRUE(streamed);
    EXPECT_EQ(*streamed, replay_text(text));
    // The added hold command lacks its required mode, so the whole call fails although the lines
    // before it are good.
    EXPECT_FALSE(replay_tzf_text(text + "{\"cmd\":\"hold\"}\n"));
}

TEST(Replay, FillsEveryDefault) {
    TzfScene s = replay_text(R"(["line",[0],[1]]
["scatter",[0],[1]]
["bar",["a"],[1]]
["surface",[0],[0],[[1]]]
{"cmd":"text","x":1,"y":2,"text":"t"}
{"cmd":"contour","x":[0],"y":[0],"z":[[1]]}
{"cmd":"image","base64_png":"AA=="})");
    const auto& e = s.axes[0].elements;
    ASSERT_EQ(e.size(), 7u);
    // Comparing whole structs checks the omitted members too: the line must come out with the
    // defaults declared in TzfLine, such as width 1.5.
    EXPECT_EQ(std::get<TzfLine>(e[0].v), (TzfLine{{0}, {1}}));
    const auto& sc = std::get<TzfScatter>(e[1].v);
    // Replay gives a scatter without a marker a circle, whereas the TzfScatter member default is
    // None, so this default must come from the replay step.
    EXPECT_EQ(sc.marker, TzfMarker::Circle);
    EXPECT_EQ(sc.alpha, 1.0);
    EXPECT_EQ(std::get<TzfBar>(e[2].v), (TzfBar{{{"a"}}, {1}}));
    EXPECT_EQ(std::get<TzfSurface>(e[3].v), (TzfSurface{{0}, {0}, {{1}}}));
    EXPECT_EQ(std::get<TzfText>(e[4].v), (TzfText{1, 2, std::nullopt, "t"}));
    const auto& c = std::get<TzfContour>(e[5].v);
    EXPECT_FALSE(c.levels);
    EXPECT_FALSE(c.filled);
    EXPECT_EQ(std::get<TzfImage>(e[6].v).data, (ImageData{ImagePng{"AA=="}}));
}

TEST(Replay, LegendIsASnapshotOfLabelledElements) {
    TzfScene s = replay_text(R"({"cmd":"axes"}
{"cmd":"line","x":[1],"y":[1],"label":"a"}
{"cmd":"line","x":[1],"y":[1]}
{"cmd":"scatter","x":[1],"y":[1],"label":""}
{"cmd":"contour","x":[0],"y":[0],"z":[[1]]}
{"cmd":"bar","x":[1],"y":[1],"label":"b"}
{"cmd":"legend","location":"north"}
{"cmd":"legend"}
{"cmd":"line","x":[1],"y":[1],"label":"late"})");
    // Index 1, because the axes command adds a second axes after the starting one.
    const auto& legend = s.axes[1].legend;
    ASSERT_TRUE(legend);
    // The second legend command replaces the first: the location returns to Best and "north" is
    // not carried over.
    EXPECT_EQ(legend->location, TzfLegendLocation::Best);
    ASSERT_EQ(legend->entries.size(), 3u);
    EXPECT_EQ(legend->entries[0], (LegendEntry{"a"}));
    // An empty label still counts as a label; what matters is that one was given. The unlabelled
    // line and the contour add no entry, and "late" is drawn after the snapshot.
    EXPECT_EQ(legend->entries[1], (LegendEntry{""}));
    EXPECT_EQ(legend->entries[2], (LegendEntry{"b"}));
}

TEST(Downsample, BucketsMinMaxAndCap) {
    // Exactly at the cap of 10,000 the input comes back unchanged.
    std::vector<double> small(10'000);
    for (std::size_t i = 0; i < small.size(); ++i) small[i] = static_cast<double>(i);
    EXPECT_EQ(downsample_min_max(small), small);

    // 10,001 values: bucket width 2.0002, so buckets start at even and odd indices in turn.
    std::vector<double> big(10'001);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<double>(i % 7);
    auto r = downsample_min_max(big);
    EXPECT_LE(r.size(), 10'000u);
    EXPECT_EQ(r[0], 0);  // bucket 0 = [0, 2): values 0, 1, even start: min then max
    EXPECT_EQ(r[1], 1);

    // Odd-starting bucket gives max then min; a NaN first stays both, later NaNs never replace.
    std::vector<double> v(30'000, 0.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    v[0] = nan;
    v[1] = 5;
    v[6] = 1;
    v[7] = 9;
    v[8] = nan;  // bucket 1 = [6, 12)
    auto red = downsample_min_max(v);
    ASSERT_EQ(red.size(), 10'000u);
    // Comparisons with NaN are false, so the 5 at index 1 cannot displace a NaN that opened the
    // bucket.
    EXPECT_TRUE(std::isnan(red[0]) && std::isnan(red[1]));
    // Bucket 1 opens with 1, but indices 9 to 11 hold 0, so the minimum is 0 and the maximum 9.
    EXPECT_EQ(red[2], 0);
    EXPECT_EQ(red[3], 9);

    std::vector<double> odd(15'003, 1.0);  // width 3.0006: bucket 1 starts at index 3
    odd[3] = 2;
    odd[4] = -2;
    auto o = downsample_min_max(odd);
    EXPECT_EQ(o[2], 2);
    EXPECT_EQ(o[3], -2);

    // Four points per bucket and two kept give 10,000 coordinates. The sizes are not reduced.
    TzfScene s = replay_text("{\"cmd\":\"scatter\",\"x\":" + JsonValue(std::vector<double>(20'000, 1.0)).dump() +
                             ",\"y\":" + JsonValue(std::vector<double>(20'000, 1.0)).dump() +
                             ",\"sizes\":" + JsonValue(std::vector<double>(20'000, 2.0)).dump() + "}");
    const auto& sc = std::get<TzfScatter>(s.axes[0].elements[0].v);
    EXPECT_EQ(sc.x.size(), 10'000u);
    EXPECT_EQ(sc.sizes->size(), 20'000u);
}

}  // namespace
}  // namespace calivorn_viz::replay
