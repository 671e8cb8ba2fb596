#include "App/WinRes/WinPlatform.h"

#include <map>
#include <string>
#include <vector>

#include "App/WinRes/ImageReader.h"

namespace WinPlatform {
namespace {

enum ObjectKind { kBrush, kPen, kBitmap, kIcon, kCursor, kImageList, kWindow };

struct ImageListRecord {
    int32 width = 0, height = 0;
    uint32 flags = 0;
    std::vector<WinHandle> icons;  // copies owned by the list
};

struct WindowRecord {
    uint32 style = 0, exStyle = 0;
    std::string className, title;
    WinRectI rect;
};

struct Record {
    ObjectKind kind;
    uint32 color = 0;
    DecodedImage* image = nullptr;
    ImageListRecord* list = nullptr;
    WindowRecord* window = nullptr;
};

struct State {
    std::vector<Monitor> monitors;
    int32 dpiY = 96;
    std::map<std::string, ClassInfo> classes;
    std::map<WinHandle, Record> objects;
    WinHandle next = 0x1000;

    State() { SetDefaultMonitors(); }
    void SetDefaultMonitors() {
        monitors.clear();
        Monitor m;
        m.mArea = WinRectI{0, 0, 1920, 1080};
        m.mWorkArea = WinRectI{0, 0, 1920, 1040};
        m.mPrimary = true;
        monitors.push_back(m);
    }
    WinHandle Add(const Record& r) {
        const WinHandle h = next++;
        objects.emplace(h, r);
        return h;
    }
    Record* Find(WinHandle h) {
        auto it = objects.find(h);
        return it == objects.end() ? nullptr : &it->second;
    }
    void Free(Record& r) {
        delete r.image;
        delete r.window;
        if (r.list) {
            for (WinHandle icon : r.list->icons) DestroyImage(icon);
            delete r.list;
        }
    }
};

State& S() {
    static State* sState = new State();  // lives for the whole run
    return *sState;
}

int64 OverlapArea(const WinRectI& a, const WinRectI& b) {
    const int64 w = int64(a.right < b.right ? a.right : b.right) - int64(a.left > b.left ? a.left : b.left);
    const int64 h = int64(a.bottom < b.bottom ? a.bottom : b.bottom) - int64(a.top > b.top ? a.top : b.top);
    return (w > 0 && h > 0) ? w * h : 0;
}

int64 Distance(const WinRectI& a, const WinRectI& b) {
    int64 dx = 0, dy = 0;
    if (a.right <= b.left) dx = int64(b.left) - a.right;
    else if (b.right <= a.left) dx = int64(a.left) - b.right;
    if (a.bottom <= b.top) dy = int64(b.top) - a.bottom;
    else if (b.bottom <= a.top) dy = int64(a.top) - b.bottom;
    return dx * dx + dy * dy;
}

}  // namespace

void SetMonitors(const Monitor* monitors, uint32 count) {
    if (!monitors || count == 0) {
        S().SetDefaultMonitors();
        return;
    }
    S().monitors.assign(monitors, monitors + count);
}

uint32 GetMonitorCount() { return uint32(S().monitors.size()); }

int32 FindNearestMonitor(const WinRectI& rect) {
    const auto& ms = S().monitors;
    if (ms.empty()) return -1;
    int32 best = -1;
    int64 bestOverlap = 0;
    for (size_t i = 0; i < ms.size(); ++i) {
        const int64 o = OverlapArea(rect, ms[i].mArea);
        if (o > bestOverlap) {
            bestOverlap = o;
            best = int32(i);
        }
    }
    if (best >= 0) return best;
    int64 bestDistance = -1;
    for (size_t i = 0; i < ms.size(); ++i) {
        const int64 d = Distance(rect, ms[i].mArea);
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = int32(i);
        }
    }
    return best;
}

bool GetMonitorWorkArea(int32 monitor, WinRectI& out) {
    const auto& ms = S().monitors;
    if (monitor < 0 || size_t(monitor) >= ms.size()) return false;
    out = ms[size_t(monitor)].mWorkArea;
    return true;
}

bool GetPrimaryWorkArea(WinRectI& out) {
    for (const Monitor& m : S().monitors)
        if (m.mPrimary) {
            out = m.mWorkArea;
            return true;
        }
    return GetMonitorWorkArea(0, out);
}

int32 GetScreenDpiY() { return S().dpiY; }
void SetScreenDpiY(int32 dpi) { S().dpiY = dpi > 0 ? dpi : 96; }

int32 MulDiv(int32 value, int32 numerator, int32 denominator) {
    if (denominator == 0) return -1;
    int64 product = int64(value) * numerator;
    int64 d = denominator;
    if (d < 0) {
        d = -d;
        product = -product;
    }
    const int64 result = product >= 0 ? (product + d / 2) / d : -((-product + d / 2) / d);
    if (result > 0x7FFFFFFF || result < -0x7FFFFFFF) return -1;
    return int32(result);
}

bool RegisterWindowClass(const char* name, const ClassInfo& info) {
    if (!name || !name[0] || !info.mProc) return false;
    return S().classes.emplace(name, info).second;
}

bool UnregisterWindowClass(const char* name) { return name && S().classes.erase(name) > 0; }

bool FindWindowClass(const char* name, ClassInfo* out) {
    if (!name) return false;
    auto it = S().classes.find(name);
    if (it == S().classes.end()) return false;
    if (out) *out = it->second;
    return true;
}

WinHandle CreateWindow(uint32 exStyle, const char* className, const char* title, uint32 style, const WinRectI& rect,
                       WinHandle, uint64, void*) {
    if (!FindWindowClass(className, nullptr)) return 0;
    Record r{kWindow};
    r.window = new WindowRecord{style, exStyle, className, title ? title : "", rect};
    return S().Add(r);
}

bool DestroyWindow(WinHandle window) {
    Record* r = S().Find(window);
    if (!r || r->kind != kWindow) return false;
    S().Free(*r);
    S().objects.erase(window);
    return true;
}

uint32 GetWindowStyle(WinHandle window) {
    Record* r = S().Find(window);
    return (r && r->kind == kWindow) ? r->window->style : 0;
}

uint32 GetWindowExStyle(WinHandle window) {
    Record* r = S().Find(window);
    return (r && r->kind == kWindow) ? r->window->exStyle : 0;
}

bool GetWindowRect(WinHandle window, WinRectI& out) {
    Record* r = S().Find(window);
    if (!r || r->kind != kWindow) return false;
    out = r->window->rect;
    return true;
}

WinHandle CreateSolidBrush(uint32 rgb) { return S().Add(Record{kBrush, rgb & 0xFFFFFFu}); }

WinHandle CreatePen(uint32 rgb, int32 width) { return width < 0 ? 0 : S().Add(Record{kPen, rgb & 0xFFFFFFu}); }

uint32 GetObjectColor(WinHandle object) {
    Record* r = S().Find(object);
    return (r && (r->kind == kBrush || r->kind == kPen)) ? r->color : 0;
}

bool DeleteObject(WinHandle object) {
    Record* r = S().Find(object);
    if (!r || (r->kind != kBrush && r->kind != kPen && r->kind != kBitmap)) return false;
    S().Free(*r);
    S().objects.erase(object);
    return true;
}

namespace {
WinHandle AddImage(const DecodedImage& image, ObjectKind kind) {
    if (image.IsEmpty()) return 0;
    Record r{kind};
    r.image = new DecodedImage();
    r.image->mWidth = image.mWidth;
    r.image->mHeight = image.mHeight;
    r.image->mHotSpotX = image.mHotSpotX;
    r.image->mHotSpotY = image.mHotSpotY;
    r.image->mSourceBpp = image.mSourceBpp;
    r.image->mPixels = image.mPixels;
    return S().Add(r);
}
}  // namespace

WinHandle CreateBitmapFromImage(const DecodedImage& image) { return AddImage(image, kBitmap); }

WinHandle CreateIconFromImage(const DecodedImage& image, bool cursor) {
    return AddImage(image, cursor ? kCursor : kIcon);
}

const DecodedImage* GetImage(WinHandle handle) {
    Record* r = S().Find(handle);
    return r ? r->image : nullptr;
}

bool DestroyImage(WinHandle handle) {
    Record* r = S().Find(handle);
    if (!r || !r->image) return false;
    S().Free(*r);
    S().objects.erase(handle);
    return true;
}

WinHandle CreateImageList(int32 width, int32 height, uint32 flags, int32 initial, int32 grow) {
    if (width <= 0 || height <= 0 || initial < 0 || grow < 0) return 0;
    Record r{kImageList};
    r.list = new ImageListRecord{width, height, flags, {}};
    return S().Add(r);
}

int32 ImageListReplaceIcon(WinHandle list, int32 index, WinHandle icon) {
    Record* r = S().Find(list);
    const DecodedImage* image = GetImage(icon);
    if (!r || r->kind != kImageList || !image) return -1;
    const WinHandle copy = AddImage(*image, kIcon);
    r = S().Find(list);  // the table may have moved entries
    if (index < 0) {
        r->list->icons.push_back(copy);
        return int32(r->list->icons.size() - 1);
    }
    if (size_t(index) >= r->list->icons.size()) {
        DestroyImage(copy);
        return -1;
    }
    DestroyImage(r->list->icons[size_t(index)]);
    r = S().Find(list);
    r->list->icons[size_t(index)] = copy;
    return index;
}

int32 GetImageListCount(WinHandle list) {
    Record* r = S().Find(list);
    return (r && r->kind == kImageList) ? int32(r->list->icons.size()) : -1;
}

uint32 GetImageListFlags(WinHandle list) {
    Record* r = S().Find(list);
    return (r && r->kind == kImageList) ? r->list->flags : 0;
}

bool DestroyImageList(WinHandle list) {
    Record* r = S().Find(list);
    if (!r || r->kind != kImageList) return false;
    ImageListRecord* record = r->list;
    S().objects.erase(list);
    for (WinHandle icon : record->icons) DestroyImage(icon);
    delete record;
    return true;
}

uint32 GetLiveObjectCount() {
    uint32 n = 0;
    for (const auto& entry : S().objects)
        if (entry.second.kind != kWindow) ++n;
    return n;
}

}  // namespace WinPlatform
