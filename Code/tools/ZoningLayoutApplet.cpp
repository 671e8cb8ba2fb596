#include "tools/ZoningLayoutApplet.h"

#include <cstdio>
#include <cstdlib>

#include "Base/Log.h"
#include "Base/Platform/FileSystem.h"
#include "connectivity/ConnectivityResources.h"
#include "connectivity/ZoningBsp.h"
#include "connectivity/ZoningLayout.h"
#include "types/TextFile.h"

NS_IMPLEMENT_CLASS(ZoningLayoutApplet, Applet, "/NE/Types/Framework/")

namespace {

LogChannel gLogLayout("ZoningLayout");

}  // namespace

bool WriteZoningLayout(int32 columns, int32 rows, float roomSize, const String& path, String& message) {
    if (columns < 1 || rows < 1 || columns * rows > ZoningLayoutApplet::kMaxRooms) {
        message = "the grid must hold between 1 and 4096 rooms";
        return false;
    }
    if (!(roomSize >= 1.0f && roomSize <= 1000.0f)) {
        message = "the room size must lie between 1 and 1000";
        return false;
    }
    if (path.IsEmpty()) {
        message = "no output path given";
        return false;
    }
    Array<Box> rooms;
    for (int32 r = 0; r < rows; ++r)
        for (int32 c = 0; c < columns; ++c)
            rooms.PushBack(Box(Vector(roomSize * c, 0, roomSize * r, 0),
                               Vector(roomSize * (c + 1), roomSize * 0.4f, roomSize * (r + 1), 0)));
    ZoningBsp tree;
    if (!BuildBoxRoomTree(tree, rooms)) {
        message = "the rooms could not be separated";
        return false;
    }
    LightProbeData probes;
    BuildProbeGrid(probes, tree.mBounds, roomSize * 0.5f);
    String treeText, probeText;
    tree.WriteSource(treeText);
    probes.WriteSource(probeText);
    String treePath = MakeSystemPath(path);
    String probePath = treePath;
    treePath.Append(".bsp", 4);
    probePath.Append(".lpd", 4);
    if (!WriteTextFile(treeText, treePath) || !WriteTextFile(probeText, probePath)) {
        message = "the files could not be written";
        return false;
    }
    return true;
}

void ZoningLayoutApplet::Start(const String& arguments) {
    mWritten = false;
    int columns = 0, rows = 0;
    float size = 0.0f;
    char path[512] = {};
    String message;
    if (std::sscanf(arguments.CStr(), "%d %d %f %511s", &columns, &rows, &size, path) != 4) {
        gLogLayout.Print(kLogError, "Usage: -applet ZoningLayout <columns> <rows> <room size> <path>");
        return;
    }
    if (!WriteZoningLayout(columns, rows, size, String(path), message)) {
        gLogLayout.Print(kLogError, "Zoning layout not written: %s", message.CStr());
        return;
    }
    mWritten = true;
}
