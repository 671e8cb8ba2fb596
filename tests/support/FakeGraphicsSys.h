#pragma once
// A graphics system that records what a client's frame asks of it: the
// texts drawn, the view lists submitted, the tile copies armed, the frames
// rendered and the videos stopped. Its screen size, capture and video state
// are set by the test.
#include <string>
#include <vector>

#include "graphics/NullGraphicsSys.h"
#include "graphics/SceneView.h"

class FakeGraphicsSys : public NullGraphicsSys {
public:
    struct Text {
        int32 x;
        int32 y;
        std::string text;
    };

    void GetScreenSize(uint32& width, uint32& height) const override {
        width = mWidth;
        height = mHeight;
    }
    void SetViewList(const std::vector<SceneView>& views) override { mViewLists.push_back(views); }
    void DrawText(int32 x, int32 y, const char* text) override { mTexts.push_back({x, y, text}); }
    bool IsCapturing() const override { return mCapturing; }
    void CaptureScreen(const ScreenCaptureTile& tile, ScreenCaptureImage& image) override {
        mTiles.push_back(tile);
        mImageWidth = image.mWidth;
        mImageHeight = image.mHeight;
    }
    void CaptureNextFrame() override { ++mFrameCaptures; }
    void Render(float, uint32) override { ++mRenders; }
    bool IsVideoPlaying() const override { return mVideoPlaying; }
    bool IsVideoSkippable() const override { return mVideoSkippable; }
    bool IsVideoPausingGame() const override { return mVideoPausing; }
    void StopVideo() override { ++mVideoStops; }
    void ReserveRenderTargetMemory() override { ++mReserves; }

    uint32 mWidth = 1280;
    uint32 mHeight = 720;
    bool mCapturing = false;
    bool mVideoPlaying = false;
    bool mVideoSkippable = false;
    bool mVideoPausing = false;
    std::vector<Text> mTexts;
    std::vector<std::vector<SceneView>> mViewLists;
    std::vector<ScreenCaptureTile> mTiles;
    uint32 mImageWidth = 0;
    uint32 mImageHeight = 0;
    int32 mFrameCaptures = 0;
    int32 mRenders = 0;
    int32 mVideoStops = 0;
    int32 mReserves = 0;
};
