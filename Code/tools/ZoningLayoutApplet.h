#pragma once
// ZoningLayoutApplet ("-applet ZoningLayout <columns> <rows> <room size>
// <path>"): writes the zoning tree (<path>.bsp) and a probe grid
// (<path>.lpd, two probes per room side) of a grid of box rooms, each room one
// cluster numbered row by row. Wrong or out-of-range values are refused with
// a message; nothing is written then.
#include "Base/String.h"
#include "types/Applet.h"

class ZoningLayoutApplet : public Applet {
    NS_DECLARE_CLASS(ZoningLayoutApplet, Applet)
public:
    static constexpr int32 kMaxRooms = 4096;

    void Start(const String& arguments) override;
    bool Update() override { return false; }

    // True when the last Start wrote both files.
    bool mWritten = false;
};

// The work of the applet: false (with a message) for values out of range or
// a file that could not be written.
bool WriteZoningLayout(int32 columns, int32 rows, float roomSize, const String& path, String& message);
