#pragma once
// The cab-ride video of a route: every frame drawn from the camera's distance
// along the line (the filming profile's distance at that frame), encoded as
// MPEG-4 part 2 in AVI, 480 x 240 at 30 frames per second, a key frame every
// second and no B-frames.
#include "tools/demo-data/files.h"
#include "tools/demo-data/plan.h"

#include <filesystem>
#include <vector>

namespace rv::demo {

constexpr int kVideoW = 480, kVideoH = 240;
// The opening movie: the middle of a cab-ride picture, the size of the title
// menu's movie display.
constexpr int kMovieW = 320, kMovieH = 240;

// Draws frame f of the route's film.
class CabView {
public:
    explicit CabView(const RoutePlan& plan);
    ~CabView();
    CabView(const CabView&) = delete;
    CabView& operator=(const CabView&) = delete;
    void draw(int frame, Picture& out);

private:
    struct World;
    World* world_;
};

// Writes the whole film; returns the number of frames written.
int writeVideo(const RoutePlan& plan, const std::filesystem::path& file);

// Writes the opening movie: a stretch of the route's film under way, as long
// as the sound (samples in -1..1 at soundRate), which it carries as 16-bit mono
// PCM. Returns the number of frames written.
int writeOpeningMovie(const RoutePlan& plan, const std::vector<float>& sound, int soundRate,
                      const std::filesystem::path& file);

// Frame count, width and height of an AVI's first video stream, and the rate
// of its first audio stream, as libavformat reads them; frames is -1 when the
// file does not open.
struct VideoInfo {
    int frames = -1, width = 0, height = 0;
    double fps = 0;
    int soundRate = 0;  // of the first audio stream; 0 without one
};
VideoInfo probeVideo(const std::filesystem::path& file);

}  // namespace rv::demo
