#include <string>

#include "Base/RunEnv.h"
#include "connectivity/ConnectivityResources.h"
#include "connectivity/ZoningBsp.h"
#include "support/TempFolder.h"
#include "tools/ZoningLayoutApplet.h"
#include "types/TextFile.h"

namespace {

TEST(ZoningLayoutAppletTest, WritesAGridTreeAndProbesOrRefusesBadValues) {
    TempFolder root;
    SetRootDirForTesting(String(root.Path().c_str()));
    String message;
    ASSERT_TRUE(WriteZoningLayout(2, 3, 10.0f, String("/Grid"), message)) << message.CStr();
    String text;
    ASSERT_TRUE(ReadTextFile(text, String((root / "Grid.bsp").c_str())));
    ZoningBsp tree;
    ASSERT_TRUE(tree.ParseSource(text.CStr(), &message)) << message.CStr();
    EXPECT_EQ(tree.GetNumClusters(), 6u);
    Array<uint32> clusters;
    // Room (column 1, row 2) is cluster 5.
    ASSERT_TRUE(tree.QueryBox(clusters, Box(Vector(15, 1, 25, 0), Vector(15, 1, 25, 0))));
    EXPECT_EQ(clusters[0], 5u);
    ASSERT_TRUE(ReadTextFile(text, String((root / "Grid.lpd").c_str())));
    LightProbeData probes;
    ASSERT_TRUE(probes.ParseSource(text.CStr()));
    EXPECT_FALSE(probes.mTree.mElements.IsEmpty());

    struct Case {
        int32 columns, rows;
        float size;
        const char* path;
    } refused[] = {{0, 3, 10, "/A"}, {65, 65, 10, "/A"}, {2, 2, 0.5f, "/A"}, {2, 2, 10, ""}};
    for (const Case& c : refused) {
        EXPECT_FALSE(WriteZoningLayout(c.columns, c.rows, c.size, String(c.path), message));
        EXPECT_FALSE(message.IsEmpty());
    }
    EXPECT_FALSE(ReadTextFile(text, String((root / "A.bsp").c_str())));
}

}  // namespace
