// When one more connection is opened: the gain rule at its edges, the
// measuring windows at theirs, and the count reached against model servers.

#include "transfer/http/growth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

struct GainCase {
    const char* name;
    double before;
    double after;
    int connections;
    bool clear;
};

TEST(RaisesClearly, HalfAnAverageConnectionsShare) {
    const GainCase cases[] = {
        {"the 2nd: +50 % is clear", 100, 150, 2, true},
        {"the 2nd: just under +50 % is not", 100, 149.9, 2, false},
        {"the 2nd: doubled", 100, 200, 2, true},
        {"the 2nd: no gain", 100, 100, 2, false},
        {"the 2nd: a loss", 100, 90, 2, false},
        {"the 3rd: +25 %", 200, 250, 3, true},
        {"the 3rd: +24 %", 200, 248, 3, false},
        {"the 8th: +1/14", 700, 750, 8, true},
        {"the 8th: a whole share", 700, 800, 8, true},
        {"the 8th: +6.9 %", 700, 748, 8, false},
        {"one connection gains over nothing", 0, 100, 1, false},
    };
    for (const GainCase& c : cases)
        EXPECT_EQ(raisesClearly(c.before, c.after, c.connections), c.clear) << c.name;
}

TEST(ConnectionGrowth, TheWindowsAtTheirEdges) {
    constexpr int64_t mib = 1024 * 1024;
    // The first connection alone, 8 MiB a second from t = 5000 ms.
    ConnectionGrowth growth(5000, 0);
    EXPECT_FALSE(growth.wantsAnother(5999, 8 * mib - 8 * 1049))
        << "the first rate is measured over the whole window";
    ASSERT_TRUE(growth.wantsAnother(6000, 8 * mib));
    EXPECT_EQ(growth.connections(), 1);
    growth.opening();
    EXPECT_EQ(growth.connections(), 2) << "the one being opened counts";
    EXPECT_FALSE(growth.wantsAnother(6500, 12 * mib)) << "one at a time";
    growth.flowing(6100, 9 * mib);
    EXPECT_EQ(growth.connections(), 2);
    // Two connections at twice the rate: clear once a quarter second has
    // passed, not before.
    EXPECT_FALSE(growth.wantsAnother(6349, 13 * mib));
    EXPECT_TRUE(growth.wantsAnother(6350, 13 * mib));
    growth.opening();
    growth.flowing(6400, 14 * mib);
    // The third brings nothing: that is only the verdict after the whole
    // second.
    EXPECT_FALSE(growth.wantsAnother(6900, 18 * mib));
    EXPECT_FALSE(growth.settled());
    EXPECT_FALSE(growth.wantsAnother(7399, 22 * mib));
    EXPECT_FALSE(growth.settled());
    EXPECT_FALSE(growth.wantsAnother(7400, 22 * mib));
    EXPECT_TRUE(growth.settled());
    EXPECT_FALSE(growth.wantsAnother(9000, 100 * mib)) << "settled stays settled";
    EXPECT_EQ(growth.connections(), 3) << "the last one is kept";
    growth.closed();
    EXPECT_EQ(growth.connections(), 2);
}

TEST(ConnectionGrowth, OutOfTurnCallsChangeNothing) {
    ConnectionGrowth growth(0, 0);
    growth.flowing(10, 0);
    EXPECT_EQ(growth.connections(), 1) << "nothing was being opened";
    ASSERT_TRUE(growth.wantsAnother(1000, 1000));
    growth.opening();
    growth.opening();
    EXPECT_EQ(growth.connections(), 2);
    growth.declined();
    EXPECT_EQ(growth.connections(), 1) << "the refused one never counted";
    EXPECT_TRUE(growth.settled());
    growth.flowing(1100, 1100);
    EXPECT_EQ(growth.connections(), 1);
}

// A server seen from the client: each connection carries up to
// `perConnection` bytes a second, all of them together up to `total`,
// wobbling by `wobble` (a share) over a period of 1.3 s; a new connection
// brings `burst` bytes at once before that (nginx's limit_rate sends what
// the socket takes before it paces). The extra connection numbered
// `refused` (2 for the second) is refused.
struct ServerModel {
    const char* name;
    double perConnection;
    double total;
    double wobble;
    double burst;
    int maximum;
    int refused;
    int connections; // at the end
};

constexpr double kMiB = 1024 * 1024;
constexpr double kUnlimited = std::numeric_limits<double>::infinity();

// Drives the rule against the model for 20 s in steps of 10 ms; a
// connection delivers 20 ms after it was asked for.
int connectionsReached(const ServerModel& model, ConnectionGrowth& growth) {
    constexpr int64_t stepMs = 10;
    constexpr int64_t connectMs = 20;
    double stored = model.burst;
    int flowing = 1;
    int64_t pendingSince = -1;
    int opened = 1;
    for (int64_t now = 0; now <= 20000; now += stepMs) {
        const double wave = 1 + model.wobble * std::sin(2 * M_PI * static_cast<double>(now) / 1300);
        const double rate = std::min(model.perConnection * flowing, model.total) * wave;
        stored += rate * stepMs / 1000;
        const auto bytes = static_cast<int64_t>(stored);
        if (pendingSince >= 0 && now - pendingSince >= connectMs) {
            pendingSince = -1;
            if (opened == model.refused) {
                growth.declined();
            } else {
                ++flowing;
                stored += model.burst;
                growth.flowing(now, bytes);
            }
        }
        if (growth.wantsAnother(now, bytes)) {
            growth.opening();
            ++opened;
            pendingSince = now;
        }
    }
    EXPECT_TRUE(growth.settled()) << model.name;
    return flowing;
}

TEST(ConnectionGrowth, TheCountItReaches) {
    const ServerModel models[] = {
        {"8 MiB/s a connection: all eight", 8 * kMiB, kUnlimited, 0, 0, 8, 0, 8},
        {"capped, wobbling by 5 %", 8 * kMiB, kUnlimited, 0.05, 0, 8, 0, 8},
        {"capped, 2 MiB at once from each new connection", 8 * kMiB, kUnlimited, 0, 2 * kMiB, 8, 0,
         8},
        {"no cap: the second brings nothing and stays", kUnlimited, 900 * kMiB, 0, 0, 8, 0, 2},
        {"no cap, wobbling by 10 %", kUnlimited, 900 * kMiB, 0.10, 0, 8, 0, 2},
        {"capped, and the link carries three connections' worth", 8 * kMiB, 24 * kMiB, 0, 0, 8, 0,
         4},
        {"capped, at most three", 8 * kMiB, kUnlimited, 0, 0, 3, 0, 3},
        {"capped, at most one", 8 * kMiB, kUnlimited, 0, 0, 1, 0, 1},
        {"capped, the third refused: two go on", 8 * kMiB, kUnlimited, 0, 0, 8, 3, 2},
        {"capped, the second refused", 8 * kMiB, kUnlimited, 0, 0, 8, 2, 1},
    };
    for (const ServerModel& model : models) {
        ConnectionGrowth growth(0, 0, model.maximum);
        EXPECT_EQ(connectionsReached(model, growth), model.connections) << model.name;
        EXPECT_EQ(growth.connections(), model.connections) << model.name;
    }
}

} // namespace
